/*
 * Lists the stars of one constellation that pass the altitude and quadrant filter in a sortable
 * four-column table, and returns the star of the current row. The constructor places every star
 * for the given moment, keeps in shown_ the ones the filter accepts, and counts the rest. Each
 * row's name cell stores its index into shown_, so Choice still finds the right star after the
 * user sorts by any column. Selecting a row writes that star's position into the status bar. OK
 * and a double click are refused while no row is current.
 */
#include "ui/align/SelStarConstForm.h"

#include "astro/AngleText.h"
#include "i18n/TextKind.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow StarsOutsideFilter{tkStatusBar, "SBarOut",
    "Stars out of filtering parameters excluded", ""};
// RowChanged replaces the <Star>, <RA> and <Dec> placeholders, matching them without regard to
// case.
const TTextRow StarPosition{tkStatusBar, "SBarStar", "<Star>   RA  <RA>   Dec <Dec>", ""};

}  // namespace

namespace {

// A cell that sorts by its value while it shows a text: magnitude -1.46 before 0.03, an
// altitude of 9 degrees before 45 (a table's cells compare their texts otherwise).
class TValueCell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // The value comparison needs a UserRole value in both cells. If either cell has none, the
    // comparison falls back to the cells' texts.
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant mine = data(Qt::UserRole);
        const QVariant theirs = other.data(Qt::UserRole);
        if (mine.isValid() && theirs.isValid())
            return QVariant::compare(mine, theirs) == QPartialOrdering::Less;
        return QTableWidgetItem::operator<(other);
    }
};

// Every cell is selectable but not editable, and its UserRole holds the value it sorts by, which
// may differ from the text it shows.
QTableWidgetItem* Cell(const QString& text, const QVariant& sortValue)
{
    auto* item = new TValueCell(text);
    item->setData(Qt::UserRole, sortValue);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

TSelStarConstForm::TSelStarConstForm(QWidget* owner, const QList<TStarAlignRow>& stars,
                                     const QString& prompt, const TAlignFilter& filter,
                                     const TSkyMoment& moment, const TProgramSettings& settings)
    : TFormBase(settings, owner)
{
    setObjectName(QStringLiteral("SelStarConstForm"));
    setWindowTitle(QStringLiteral("Star selection"));
    TCoordConverter converter;
    const QList<TAlignStar> placed = PlaceStars(stars, converter, moment);
    for (const TAlignStar& s : placed)
        if (filter.Accepts(s.Azimut, s.Altitude))
            shown_.append(s);
    // Example: 8 stars placed and 6 accepted gives 2 excluded, which makes showEvent put the
    // exclusion notice in the status bar.
    excluded_ = int(placed.size() - shown_.size());

    prompt_ = new QLabel(prompt, this);
    prompt_->setObjectName(QStringLiteral("PanPrompt"));
    grid_ = new QTableWidget(int(shown_.size()), 4, this);
    grid_->setObjectName(QStringLiteral("DBStarConst"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Proper name"), QStringLiteral("Magnitude"),
                                      QStringLiteral("Quadrant"), QStringLiteral("Altitude")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    for (int r = 0; r < shown_.size(); ++r) {
        const TAlignStar& s = shown_[r];
        QTableWidgetItem* name = Cell(s.Star.Name, s.Star.Name);
        // UserRole+1 keeps the row's position in shown_. Sorting moves rows, so the grid's row
        // number alone would no longer index shown_.
        name->setData(Qt::UserRole + 1, r);
        grid_->setItem(r, 0, name);
        grid_->setItem(r, 1, Cell(QLocale().toString(s.Star.Magnitude, 'f', 2), s.Star.Magnitude));
        grid_->setItem(r, 2, Cell(s.Quadrante, s.Quadrante));
        // The altitude cell shows DispAltitude but sorts by the numeric Altitude.
        grid_->setItem(r, 3, Cell(s.DispAltitude, s.Altitude));
    }
    // Sorting is switched on only after every row is filled. With it on, each setItem could
    // re-sort the table and move the row still being filled.
    grid_->setSortingEnabled(true);
    grid_->sortByColumn(-1, Qt::AscendingOrder);
    connect(grid_, &QTableWidget::itemSelectionChanged, this, &TSelStarConstForm::RowChanged);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TSelStarConstForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSelStarConstForm::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(grid_, 1);
    layout->addWidget(buttons);
    resize(420, 360);
}

void TSelStarConstForm::RegisterDynTexts()
{
    AddDynText(StarsOutsideFilter);
    AddDynText(StarPosition);
}

void TSelStarConstForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    CreateStatusBar();
    // Selecting row 0 fires RowChanged, which puts that star's position in the status bar. The
    // exclusion notice is set after it, so when stars were dropped the notice replaces that text.
    if (grid_->rowCount() > 0)
        grid_->selectRow(0);
    if (excluded_ > 0)
        SetStatusText(GetDynText(StarsOutsideFilter));
}

bool TSelStarConstForm::HasChoice() const
{
    return grid_->currentRow() >= 0 && grid_->item(grid_->currentRow(), 0);
}

TStarAlignRow TSelStarConstForm::Choice() const
{
    if (!HasChoice())
        return {};
    // The index stored in the name cell maps the sorted row back to shown_. QList::value gives a
    // default star for an index out of range.
    const int index = grid_->item(grid_->currentRow(), 0)->data(Qt::UserRole + 1).toInt();
    return shown_.value(index).Star;
}

void TSelStarConstForm::RowChanged()
{
    if (!HasChoice())
        return;
    const TStarAlignRow star = Choice();
    QString text = GetDynText(StarPosition);
    text.replace(QStringLiteral("<Star>"), star.Name, Qt::CaseInsensitive);
    text.replace(QStringLiteral("<RA>"), DegToHMS(star.RA, QString(), QStringLiteral("::")),
                 Qt::CaseInsensitive);
    text.replace(QStringLiteral("<Dec>"),
                 DegToDMS(star.Dec, QString(), QStringLiteral("::"), false, false),
                 Qt::CaseInsensitive);
    SetStatusText(text);
}

void TSelStarConstForm::accept()
{
    // An empty list has nothing to choose: only Cancel closes it.
    if (!HasChoice())
        return;
    TFormBase::accept();
}
