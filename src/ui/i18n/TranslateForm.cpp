/*
 * Builds the translation editor: a grid over the filtered model of the translation table, two
 * memos below it for the chosen row's design text and its translation, and a box of text-kind
 * check boxes that filter the grid. Choosing a row calls ShowRow, which fills the memos while
 * loading_ is set, so their textChanged signal does not write back. Typing in the translation memo
 * goes straight into the table row behind the grid row, through SetLanguageText. Toggling a kind
 * box rebuilds the filter, except while CheckAll sets bulk_ and applies one filter at the end. OK
 * first stores the memo once more and switches filtering off, then closes.
 */
#include "ui/i18n/TranslateForm.h"

#include "ui/controls/DataGrid.h"
#include "i18n/TextKind.h"
#include "i18n/TranslationStore.h"
#include "i18n/TranslationTable.h"
#include "settings/ProgramSettings.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// One kind check box: Kind is its key in kindBoxes_, Name its object name, Caption its visible
// text.
struct TKindBox {
    int Kind;
    const char* Name;
    const char* Caption;
};

// In the order the boxes stand in the window.
const TKindBox KindBoxes[] = {
    {tkText, "CBText", "Text edits"},      {tkLabel, "CBLabel", "Labels"},
    {tkHint, "CBHint", "Hints"},           {tkColumn, "CBColumn", "Grid Columns"},
    {tkButton, "CBButton", "Buttons"},     {tkPanel, "CBPanel", "Panels"},
    {tkCheck, "CBCheck", "Checks"},        {tkSelection, "CBSelection", "Selections"},
    {tkMenu, "CBMenu", "Menus"},           {tkMessage, "CBMessage", "Messages"},
    {tkStatusBar, "CBSBar", "Status bar"},
};

// setAutoDefault(false) keeps the button from becoming the dialog's default button when it gets
// focus, so pressing Enter does not click it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The guide is a child of the memo, so the memo clips it. Mouse events pass through it to the
// memo. It starts hidden; PlaceGuide positions and shows it.
QFrame* MakeGuide(QPlainTextEdit* memo, const char* name, const QColor& colour)
{
    auto* line = new QFrame(memo);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->hide();
    return line;
}

// "\r\n" comes first in the pattern so that a CRLF gives one break, not two. For example,
// "a\r\nb\rc" becomes "a\nb\nc".
QString MemoCopy(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r"));
    QString copy = text;
    return copy.replace(breaks, QStringLiteral("\n"));
}

}  // namespace

// Lays the dialog out from top to bottom: grid, memos, then kind boxes and buttons. It then
// connects the signals, enables the kind boxes that the table uses and shows the first row.
TTranslateForm::TTranslateForm(QWidget* owner, TTranslationTable& table,
                               const TProgramSettings& settings)
    : QDialog(owner)
    , table_(table)
    , settings_(settings)
{
    setObjectName(QStringLiteral("TranslateForm"));
    setWindowTitle(QStringLiteral("Translation table"));
    resize(780, 580);

    auto* layout = new QVBoxLayout(this);

    grid_ = new TDataGrid(this);
    grid_->setObjectName(QStringLiteral("DBTabText"));
    grid_->CanExport = true;
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setModel(&table_.FilteredModel());
    // Hides every column except the three that the editor shows.
    for (int c = 0; c < TTranslationTable::ColumnCount; ++c)
        grid_->setColumnHidden(c, c != TTranslationTable::ColDesDefaultText
                                      && c != TTranslationTable::ColDesLanguageText
                                      && c != TTranslationTable::ColDesType);
    QHeaderView* header = grid_->horizontalHeader();
    const int order[] = {TTranslationTable::ColDesDefaultText,
                         TTranslationTable::ColDesLanguageText, TTranslationTable::ColDesType};
    // Moves the shown columns into visual positions 0, 1 and 2 in the order of the array. It reads
    // each visual index again on every pass, because each move shifts the others.
    for (int visual = 0; visual < 3; ++visual)
        header->moveSection(header->visualIndex(order[visual]), visual);
    // The translation column takes its title from the name of the chosen language in the store.
    // When that name is empty, it falls back to "Translation".
    QString language = TTranslationStore(TranslationDatabasePath(settings_))
                           .LanguageName(settings_.TrLangId);
    // The titles are set on the table, not on the grid's header, so every view of the table shows
    // them.
    table_.setHeaderData(TTranslationTable::ColDesDefaultText, Qt::Horizontal,
                         QStringLiteral("Source"), Qt::DisplayRole);
    table_.setHeaderData(TTranslationTable::ColDesLanguageText, Qt::Horizontal,
                         language.isEmpty() ? QStringLiteral("Translation") : language,
                         Qt::DisplayRole);
    table_.setHeaderData(TTranslationTable::ColDesType, Qt::Horizontal, QStringLiteral("Type"),
                         Qt::DisplayRole);
    grid_->setColumnWidth(TTranslationTable::ColDesDefaultText, 320);
    grid_->setColumnWidth(TTranslationTable::ColDesLanguageText, 320);
    grid_->setColumnWidth(TTranslationTable::ColDesType, 80);
    // Stretch 3 against the memos' 2 gives the grid three fifths of the spare height.
    layout->addWidget(grid_, 3);

    auto* memos = new QHBoxLayout;
    defaultText_ = new QPlainTextEdit(this);
    defaultText_->setObjectName(QStringLiteral("DBDefaultText"));
    defaultText_->setReadOnly(true);
    languageText_ = new QPlainTextEdit(this);
    languageText_->setObjectName(QStringLiteral("DBLanguageText"));
    memos->addWidget(defaultText_);
    memos->addWidget(languageText_);
    layout->addLayout(memos, 2);
    defaultLine_ = MakeGuide(defaultText_, "DefaultVertLine", Qt::red);
    languageLine_ = MakeGuide(languageText_, "LanguageVertLine", Qt::red);

    auto* bottom = new QHBoxLayout;
    auto* kinds = new QGroupBox(this);
    auto* kindGrid = new QGridLayout(kinds);
    int at = 0;
    for (const TKindBox& k : KindBoxes) {
        auto* box = new QCheckBox(QString::fromLatin1(k.Caption), kinds);
        box->setObjectName(QString::fromLatin1(k.Name));
        box->setChecked(true);
        kindBoxes_.insert(k.Kind, box);
        // Four boxes per column: the row is at % 4 and the column is at / 4. The sixth box (at =
        // 5) lands in row 1, column 1, and the eleven boxes fill columns of 4, 4 and 3.
        kindGrid->addWidget(box, at % 4, at / 4);
        ++at;
        // While CheckAll is working, bulk_ suppresses this handler, so toggling many boxes does
        // not filter once per box.
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!bulk_)
                ApplyKindFilter();
        });
    }
    bottom->addWidget(kinds, 1);

    auto* buttons = new QGridLayout;
    QPushButton* checkAll = MakeButton(this, "CheckAllButton", QStringLiteral("Check all types"));
    QPushButton* uncheckAll =
        MakeButton(this, "UncheckAllButton", QStringLiteral("Uncheck all types"));
    QPushButton* up = MakeButton(this, "UpButton", QStringLiteral("Up"));
    QPushButton* down = MakeButton(this, "DownButton", QStringLiteral("Down"));
    QPushButton* ok = MakeButton(this, "OkButton", QStringLiteral("OK"));
    QPushButton* cancel = MakeButton(this, "CancelButton", QStringLiteral("Cancel"));
    buttons->addWidget(checkAll, 0, 0);
    buttons->addWidget(uncheckAll, 1, 0);
    buttons->addWidget(up, 0, 1);
    buttons->addWidget(down, 1, 1);
    buttons->addWidget(ok, 0, 2);
    buttons->addWidget(cancel, 1, 2);
    bottom->addLayout(buttons);
    layout->addLayout(bottom);

    connect(checkAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
    connect(up, &QPushButton::clicked, this, [this] { MoveRow(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveRow(1); });
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(grid_, &QAbstractItemView::doubleClicked, this,
            [this] { languageText_->setFocus(Qt::OtherFocusReason); });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowRow(current); });
    connect(languageText_, &QPlainTextEdit::textChanged, this, [this] { LanguageTextEdited(); });

    // Only the kinds the window has can be chosen.
    for (QCheckBox* box : std::as_const(kindBoxes_))
        box->setEnabled(false);
    // Enables only the kinds that appear in the table's rows. A row type with no box gives a null
    // pointer from value() and is skipped.
    for (const TTranslationRow& row : table_.Rows())
        if (QCheckBox* box = kindBoxes_.value(row.Type))
            box->setEnabled(true);

    // No row is current yet, so this selects the first grid row. When the filter leaves no rows,
    // it clears the memos instead.
    MoveRow(0);
}

// Maps the grid's current index through the filtered model to the table's own row number. Returns
// -1 when no row is current.
int TTranslateForm::CurrentSourceRow() const
{
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid())
        return -1;
    return table_.FilteredModel().mapToSource(current).row();
}

// Collects the kinds whose boxes are checked and hands that set to the filter. MoveRow(0) then
// keeps the current row if the filter left it, or else takes the first row. When nothing is left,
// it clears the memos.
void TTranslateForm::ApplyKindFilter()
{
    QSet<int> kinds;
    for (auto it = kindBoxes_.cbegin(); it != kindBoxes_.cend(); ++it)
        if (it.value()->isChecked())
            kinds.insert(it.key());
    table_.FilteredModel().SetKinds(kinds);
    MoveRow(0);
}

// Unchecking reaches every box. Checking reaches only enabled boxes, so after "Uncheck all"
// followed by "Check all", the kinds that the table lacks stay unchecked.
void TTranslateForm::CheckAll(bool check)
{
    bulk_ = true;
    for (QCheckBox* box : std::as_const(kindBoxes_))
        if (!check || box->isEnabled())
            box->setChecked(check);
    bulk_ = false;
    ApplyKindFilter();
}

// step 0 keeps the current row when there is one, else takes the first.
void TTranslateForm::MoveRow(int step)
{
    // Moves the current row by step and clamps the result to the grid. For example, at row 0 a
    // step of -1 gives -1, which is bounded back to 0.
    QAbstractItemModel* model = grid_->model();
    const int rows = model->rowCount();
    // An empty grid has no row to select, so the memos are cleared and disabled.
    if (rows == 0) {
        ShowRow(QModelIndex());
        return;
    }
    const QModelIndex current = grid_->currentIndex();
    int row = current.isValid() ? current.row() + step : 0;
    row = qBound(0, row, rows - 1);
    const QModelIndex target = model->index(row, TTranslationTable::ColDesDefaultText);
    // When the target is already current, setCurrentIndex would not emit currentRowChanged, so
    // ShowRow is called directly to refresh the memos.
    if (target == current.siblingAtColumn(TTranslationTable::ColDesDefaultText)) {
        ShowRow(target);
        return;
    }
    // A real change of row emits currentRowChanged, which leads to ShowRow.
    grid_->selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TTranslateForm::PlaceGuide(QFrame* line, int width)
{
    // A width of 0 means the text has no room limit, so no guide is shown.
    if (width == 0) {
        line->hide();
        return;
    }
    // Taller than any memo: the memo clips it.
    line->setGeometry(width + GuideOffset, 0, 1, 4096);
    line->show();
    // raise() keeps the guide above the memo's viewport, which is also a child of the memo.
    line->raise();
}

void TTranslateForm::ShowRow(const QModelIndex& current)
{
    // setPlainText emits textChanged. With loading_ set, LanguageTextEdited ignores that signal,
    // so showing a row never writes into the table.
    loading_ = true;
    if (!current.isValid()) {
        defaultText_->clear();
        languageText_->clear();
        languageText_->setEnabled(false);
        PlaceGuide(defaultLine_, 0);
        PlaceGuide(languageLine_, 0);
        loading_ = false;
        return;
    }
    // Maps the grid index back to the table's row before reading it.
    const TTranslationRow& row = table_.Row(table_.FilteredModel().mapToSource(current).row());
    defaultText_->setPlainText(row.DesDefaultText());
    languageText_->setEnabled(true);
    // Line breaks are shown as plain LF: a text stored with CRLF appears with single line breaks.
    languageText_->setPlainText(MemoCopy(row.LanguageText));
    PlaceGuide(defaultLine_, row.Width);
    PlaceGuide(languageLine_, row.Width);
    loading_ = false;
}

void TTranslateForm::LanguageTextEdited()
{
    // Ignores changes made by ShowRow. A real edit is written to the table row behind the current
    // grid row. With no current row, the edit goes nowhere.
    if (loading_)
        return;
    const int row = CurrentSourceRow();
    if (row >= 0)
        table_.SetLanguageText(row, languageText_->toPlainText());
}

void TTranslateForm::Accept()
{
    // Stores the memo's text once more before closing.
    LanguageTextEdited();
    // Switches filtering off so the table holds all its rows again once the dialog has closed.
    table_.FilteredModel().SetFiltering(false);
    accept();
}
