/*
 * Runs a polar-alignment wizard in one window with three stacked pages. The start page lists the
 * constellations of the star database, filtered by altitude and quadrant, and the user picks two
 * of them. The log page follows the TAlignFlow while it slews and solves. The image page shows
 * each new image, the azimuth, altitude and polar errors, a hint panel and an optional log
 * overlay. The form only drives the flow and redraws on its signals; slew and star questions come
 * back queued and are checked against the flow's state. The filter, auto-solve and histogram
 * choices are written to the settings store as they change or on close.
 */
#include "ui/align/AlignForm.h"

#include "align/AlignOverlay.h"
#include "align/AlignTexts.h"
#include "db/AlignmentStars.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "i18n/TextKind.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "view/Histogram.h"
#include "ui/align/SelStarConstForm.h"
#include "ui/view/HistogramForm.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow NoConstellationInRange{tkMessage, "NoConst",
    "No constellation is listed between the minimum and the maximum "
    "altitude in the quadrants chosen.\nPlease widen the filter.", "Error"};
// These keys are also looked up by their literal strings in FitErrorGrid, so renaming one means
// changing both places.
const TTextRow TurnEast{tkColumn, "TurnE", "E", ""};
const TTextRow TurnWest{tkColumn, "TurnW", "W", ""};
const TTextRow TurnUp{tkColumn, "TurnUp", "up", ""};
const TTextRow TurnDown{tkColumn, "TurnDown", "down", ""};

}  // namespace

namespace {

// The values follow the order in which the constructor adds the pages to pages_, and they are
// compared with pages_->currentIndex().
enum Page { StartPage, LogPage, ImagePage };

// The error grid's values: right-aligned 14 pixels from the cell's edge; "<...>" centred.
constexpr int ValueInset = 14;

// Value cells (column 1, rows 1 to 3) that are right-aligned are painted into a rect narrowed on
// the right by ValueInset. Centred "<...>" cells and the title row keep the full cell.
class TErrorCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        if (index.column() == 1 && index.row() > 0
            && (index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight))
            o.rect.adjust(0, 0, -ValueInset, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
};

QCheckBox* makeCheck(const char* name, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Not auto-default, so in a dialog a button that takes focus does not become the one Enter
// presses.
QPushButton* makeButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// The role a list cell sorts by: the name as shown, the altitude as a number (a table's
// cells compare their texts otherwise, and "9°" sorts after "45°").
constexpr int SortRole = Qt::UserRole + 2;

// Compares by SortRole when both cells carry it, falling back to text comparison otherwise. A 9°
// row therefore sorts before a 45° row, because the numbers 9 and 45 are compared rather than the
// strings.
class TSortCell : public QTableWidgetItem {
public:
    TSortCell(const QString& text, const QVariant& sortValue) : QTableWidgetItem(text)
    {
        setData(SortRole, sortValue);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant mine = data(SortRole);
        const QVariant theirs = other.data(SortRole);
        if (mine.isValid() && theirs.isValid())
            return QVariant::compare(mine, theirs) == QPartialOrdering::Less;
        return QTableWidgetItem::operator<(other);
    }
};

// Three read-only columns: name, quadrant and altitude. Selection covers one whole row, which
// Current and FillList rely on through currentRow.
QTableWidget* makeConstGrid(const char* name, const QString& title, QWidget* parent)
{
    auto* grid = new QTableWidget(0, 3, parent);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalHeaderLabels({title, QStringLiteral("Quadrant"), QStringLiteral("Altitude")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    // A to Z by name until the user clicks another title (the header's own default is Z to A).
    grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    grid->setSortingEnabled(true);
    return grid;
}

}  // namespace

TAlignForm::TAlignForm(QWidget* owner, TSettingsStore& store, TParts parts)
    : TFormBase(store.Values(), owner), parts_(std::move(parts)), store_(store)
{
    const TProgramSettings& settings = store.Values();
    setObjectName(QStringLiteral("AlignForm"));
    setWindowTitle(QStringLiteral("Fast Polar Alignment wizard"));
    // Closing only hides the window. The lists, the flow and the histogram window survive a close
    // and are reused when the window is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The flow is created before any connection to its signals. Each later connect uses
    // flow_.get(), so flow_ must not be replaced afterwards.
    flow_ = std::make_unique<TAlignFlow>(settings, *parts_.Camera, *parts_.Mount, parts_.Solve);
    // The flow gets its translated texts through the form, so it sees the same strings as the
    // window.
    flow_->Text = [this](const QString& key) { return GetDynText(key); };

    pages_ = new QStackedWidget(this);

    // Start page: the two lists, the filter, the help and Start.
    auto* start = new QWidget(pages_);
    auto* title = new QLabel(QStringLiteral("Visible constellations"), start);
    title->setObjectName(QStringLiteral("PanTitolo"));
    const1_ = makeConstGrid("DBConst1", QStringLiteral("Constellation  1"), start);
    const2_ = makeConstGrid("DBConst2", QStringLiteral("Constellation  2"), start);
    auto* filterBox = new QGroupBox(QStringLiteral("Filter"), start);
    filterBox->setObjectName(QStringLiteral("GBFilter"));
    minAlt_ = new QSpinBox(filterBox);
    minAlt_->setObjectName(QStringLiteral("MinAltEdit"));
    // The minimum box starts with a floor of 25 and the maximum box with a floor of 10. The block
    // below then ties each box's range to the other's value.
    minAlt_->setRange(25, 90);
    minAlt_->setSingleStep(5);
    minAlt_->setValue(25);
    maxAlt_ = new QSpinBox(filterBox);
    maxAlt_->setObjectName(QStringLiteral("MaxAltEdit"));
    maxAlt_->setRange(10, 90);
    maxAlt_->setSingleStep(5);
    maxAlt_->setValue(90);
    const char* qn[4] = {"CBNE", "CBSE", "CBSW", "CBNW"};
    const char* qt[4] = {"NE", "SE", "SW", "NW"};
    auto* fl = new QGridLayout(filterBox);
    fl->addWidget(new QLabel(QStringLiteral("Min. altitude"), filterBox), 0, 0);
    fl->addWidget(minAlt_, 0, 1);
    fl->addWidget(new QLabel(QStringLiteral("Max. altitude"), filterBox), 1, 0);
    fl->addWidget(maxAlt_, 1, 1);
    // Quadrant i is bit i of AlignQuadrants, in the order NE, SE, SW, NW. The boxes fill a 2×2
    // block in layout rows 2 and 3.
    for (int i = 0; i < 4; ++i) {
        quadrant_[i] = makeCheck(qn[i], QString::fromLatin1(qt[i]), filterBox);
        quadrant_[i]->setChecked(true);
        fl->addWidget(quadrant_[i], 2 + i / 2, i % 2);
        connect(quadrant_[i], &QCheckBox::clicked, this, &TAlignForm::ApplyFilter);
    }
    // The filter of the last time; the minimum never above the maximum (both lists would
    // go empty), each box bounded by the other.
    {
        const TProgramSettings& s = Settings();
        // Stored values are clamped before use. For example, a stored minimum of 60 with a maximum
        // of 40 sets the maximum to 60. A stored minimum of 10 becomes 25. The maximum is set
        // first, and the mutual limits only after both values are in place.
        const int low = std::clamp(s.AlignMinAltitude, minAlt_->minimum(), 90);
        maxAlt_->setValue(std::clamp(s.AlignMaxAltitude, low, 90));
        minAlt_->setValue(low);
        for (int i = 0; i < 4; ++i)
            quadrant_[i]->setChecked((s.AlignQuadrants >> i) & 1);
        // From here the two lambdas below keep the ranges linked, so a user can never drag the
        // minimum past the maximum.
        minAlt_->setMaximum(maxAlt_->value());
        maxAlt_->setMinimum(minAlt_->value());
    }
    // Every change refilters both lists, and ApplyFilter also stores the new filter in the
    // settings.
    connect(minAlt_, &QSpinBox::valueChanged, this, [this](int v) {
        maxAlt_->setMinimum(v);
        ApplyFilter();
    });
    connect(maxAlt_, &QSpinBox::valueChanged, this, [this](int v) {
        minAlt_->setMaximum(v);
        ApplyFilter();
    });
    memoHelp_ = new QPlainTextEdit(start);
    memoHelp_->setObjectName(QStringLiteral("MemoHelp"));
    memoHelp_->setReadOnly(true);
    memoHelp_->setPlainText(QStringLiteral(
        "The Fast Polar Alignment wizard points and takes two \n"
        "images of two different zones of sky.\n"
        "Select the first and second constellation, then press 'Start'.\n"
        "Before executing the procedure, make sure that Orvane is well configured\n"
        "(index files, focal length, pixel size, camera and mount)\n"
        "so that it can perform plate solving."));
    // The box is six text lines high, plus 10 pixels and the frame on both sides, which is enough
    // for the help without a scroll bar.
    memoHelp_->setFixedHeight(QFontMetrics(memoHelp_->font()).height() * 6 + 10
                              + 2 * memoHelp_->frameWidth());
    startButton_ = makeButton("StartButton", QStringLiteral("Start Polar Alignment"), start);
    connect(startButton_, &QPushButton::clicked, this, &TAlignForm::StartButtonClick);
    auto* sl = new QGridLayout(start);
    sl->addWidget(title, 0, 0, 1, 3);
    sl->addWidget(const1_, 1, 0);
    sl->addWidget(const2_, 1, 1);
    sl->addWidget(filterBox, 1, 2);
    sl->addWidget(memoHelp_, 2, 0, 1, 2);
    sl->addWidget(startButton_, 2, 2);
    pages_->addWidget(start);
    // The status line follows a list only while that list has focus. Selections made by FillList
    // in an unfocused list leave it alone, and ApplyFilter sets the status itself.
    for (QTableWidget* g : {const1_, const2_})
        connect(g, &QTableWidget::itemSelectionChanged, this, [this, g] {
            const TConstellationRow* row = Current(g == const1_ ? 1 : 2);
            if (row && g->hasFocus())
                SetStatusText(ConstellationStatusText(*row));
        });

    // Log page.
    auto* logPage = new QWidget(pages_);
    memoLog_ = new QPlainTextEdit(logPage);
    memoLog_->setObjectName(QStringLiteral("MemoLog"));
    memoLog_->setReadOnly(true);
    startAbortButton_ = makeButton("StartAbortButton", QStringLiteral("Abort "), logPage);
    connect(startAbortButton_, &QPushButton::clicked, this, &TAlignForm::StartAbortClick);
    auto* ll = new QVBoxLayout(logPage);
    ll->addWidget(memoLog_, 1);
    ll->addWidget(startAbortButton_, 0, Qt::AlignRight);
    pages_->addWidget(logPage);

    // Image page: the frame and the button column.
    auto* imagePage = new QWidget(pages_);
    frame_ = new TImgViewFrame(imagePage);
    frame_->setObjectName(QStringLiteral("ImgFrame"));
    buttons_ = new QWidget(imagePage);
    buttons_->setObjectName(QStringLiteral("PanButtons"));
    imageButton_ = makeButton("ImageButton", QStringLiteral("Get image"), buttons_);
    abortButton_ = makeButton("AbortButton", QStringLiteral("Abort"), buttons_);
    abortButton_->hide();
    connect(imageButton_, &QPushButton::clicked, this, &TAlignForm::ImageButtonClick);
    connect(abortButton_, &QPushButton::clicked, this, &TAlignForm::AbortClick);
    autoSolve_ = makeCheck("CBAutoSolve", QStringLiteral("Auto-solve"), buttons_);
    // Row 0 holds the titles. Rows 1 to 3 hold azimuth, altitude and polar error. Column 0 holds
    // the labels and column 1 the values written by SetErrorCell.
    gridErr_ = new QTableWidget(4, 2, buttons_);
    gridErr_->setObjectName(QStringLiteral("GridErr"));
    gridErr_->horizontalHeader()->hide();
    gridErr_->verticalHeader()->hide();
    gridErr_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridErr_->setSelectionMode(QAbstractItemView::NoSelection);
    gridErr_->setFocusPolicy(Qt::NoFocus);
    gridErr_->setItemDelegate(new TErrorCellDelegate(gridErr_));
    // Each cell gets an item up front, so item(r, c) is never null in showEvent, FitErrorGrid,
    // SetErrorCell or the accessors.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            gridErr_->setItem(r, c, new QTableWidgetItem());
    histogram_ = makeCheck("CBHistogram", QStringLiteral("Histogram"), buttons_);
    hint_ = makeCheck("CBHint", QStringLiteral("Show Hint"), buttons_);
    showLog_ = makeCheck("CBLog", QStringLiteral("Show Log"), buttons_);
    // The slider's range matches the combo's first and last entries.
    zoom_ = new QSlider(Qt::Horizontal, buttons_);
    zoom_->setObjectName(QStringLiteral("TrbZoom"));
    zoom_->setRange(10, 400);
    zoom_->setValue(100);
    zoomCombo_ = new QComboBox(buttons_);
    zoomCombo_->setObjectName(QStringLiteral("CBZoom"));
    for (int z : {10, 25, 50, 75, 100, 150, 200, 300, 400})
        zoomCombo_->addItem(QStringLiteral("%1%").arg(z), z);
    // Index 4 is the 100% entry, which matches the slider's starting value.
    zoomCombo_->setCurrentIndex(4);
    // The view may not take the exact value asked for, so the controls are refreshed from
    // frame_->Zoom() rather than from v.
    connect(zoom_, &QSlider::valueChanged, frame_, [this](int v) {
        frame_->SetZoom(v);
        ShowZoom(frame_->Zoom());
    });
    // The slider and the box say the zoom the view has, whoever changed it.
    connect(frame_, &TImgViewFrame::zoomChanged, this, &TAlignForm::ShowZoom);
    // activated fires only on a user choice, not on setCurrentIndex, so ShowZoom's updates to the
    // combo do not call back into the slider.
    connect(zoomCombo_, &QComboBox::activated, this,
            [this](int i) { zoom_->setValue(zoomCombo_->itemData(i).toInt()); });
    auto* bl = new QVBoxLayout(buttons_);
    auto* stack = new QGridLayout;
    stack->addWidget(imageButton_, 0, 0);
    // Both buttons share one cell, and SetBusyButtons shows exactly one of them.
    stack->addWidget(abortButton_, 0, 0);  // exactly over the image button
    bl->addLayout(stack);
    bl->addWidget(autoSolve_);
    bl->addWidget(gridErr_);
    bl->addWidget(histogram_);
    bl->addWidget(hint_);
    bl->addWidget(showLog_);
    bl->addStretch(1);
    bl->addWidget(zoom_);
    bl->addWidget(zoomCombo_);
    auto* il = new QHBoxLayout(imagePage);
    il->setContentsMargins(0, 0, 0, 0);
    il->addWidget(frame_, 1);
    il->addWidget(buttons_);
    pages_->addWidget(imagePage);

    // The hint panel is a child of the frame, so it floats over the image at the position
    // EnterAdjustment gives it.
    hintPanel_ = new QLabel(frame_);
    hintPanel_->setObjectName(QStringLiteral("PanHint"));
    hintPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    hintPanel_->setStyleSheet(QStringLiteral("QLabel { color: yellow; background: rgba(0,0,0,160); }"));
    hintPanel_->setWordWrap(true);
    hintPanel_->hide();
    // The overlay log sits on the frame as well, and PlaceOverlays sizes it to the log's lines
    // whenever it is visible.
    memoLogImg_ = new QPlainTextEdit(frame_);
    memoLogImg_->setObjectName(QStringLiteral("MemoLogImg"));
    memoLogImg_->setReadOnly(true);
    memoLogImg_->hide();
    connect(hint_, &QCheckBox::toggled, hintPanel_, &QWidget::setVisible);
    connect(showLog_, &QCheckBox::toggled, this, [this](bool on) {
        memoLogImg_->setVisible(on);
        PlaceOverlays();
    });
    // The histogram window for the image, made once, along this window's bottom.
    connect(histogram_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            if (histogramForm_)
                histogramForm_->hide();
            return;
        }
        if (!histogramForm_) {
            const QPoint corner = mapToGlobal(QPoint(0, height()));
            histogramForm_ = new THistogramForm(this, histogram_, corner.x(), corner.y(), frame_,
                                                Settings());
        }
        histogramForm_->show();
    });
    // clicked fires only on user clicks. When EnterAdjustment restores the box with setChecked,
    // the setting is therefore not rewritten and no solve is started.
    connect(autoSolve_, &QCheckBox::clicked, this, [this](bool on) {
        store_.Change([on](TProgramSettings& s) { s.AlignAutoSolve = on; });
        flow_->AutoSolve = on;
        if (on)
            flow_->SolveLastImage();
        else if (flow_->IsSolving())
            flow_->Abort();
    });

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->addWidget(pages_);

    // The flow's reports.
    connect(flow_.get(), &TAlignFlow::logChanged, this, &TAlignForm::ShowLog);
    connect(flow_.get(), &TAlignFlow::statusText, this, [this](const QString& t) { SetStatusText(t); });
    connect(flow_.get(), &TAlignFlow::messageRequested, this,
            [this](const QString& key) { ShowDynMessage(key, MsgFlags::IconError); });
    // Queued, so the question runs after the flow's emit has returned. The state check drops the
    // question if the flow moved on in between.
    connect(flow_.get(), &TAlignFlow::slewConfirmationNeeded, this, [this](const QString& target) {
        // Asked later on the event loop: an Abort in between leaves nothing to ask.
        if (flow_->CurrentState() != TAlignFlow::State::AskSlew)
            return;
        QString text = GetDynText(AlignmentTexts::ConfirmSlewToTarget);
        text.replace(QStringLiteral("<Target>"), target, Qt::CaseInsensitive);
        bool yes;
        // When the parts supply a ConfirmSlew hook, it answers instead of the message box.
        if (parts_.ConfirmSlew)
            yes = parts_.ConfirmSlew(text);
        else
            yes = AppMessageBox(text, GetDynText(QStringLiteral("NowPointCapt")),
                                MsgFlags::IconQuestion | MsgFlags::YesNo) == MsgResult::Yes;
        flow_->AnswerSlew(yes);
    }, Qt::QueuedConnection);
    connect(flow_.get(), &TAlignFlow::starChoiceNeeded, this, &TAlignForm::AskStar,
            Qt::QueuedConnection);
    connect(flow_.get(), &TAlignFlow::adjustmentStarted, this, &TAlignForm::EnterAdjustment);
    // Images taken before the adjustment phase are ignored here. EnterAdjustment loads the last
    // one itself.
    connect(flow_.get(), &TAlignFlow::imageTaken, this, [this](const QString& path) {
        if (pages_->currentIndex() == ImagePage)
            LoadImage(path);
    });
    connect(flow_.get(), &TAlignFlow::imageSolved, this, &TAlignForm::ImageSolved);
    connect(flow_.get(), &TAlignFlow::errorShown, this, &TAlignForm::ShowErrors);
    connect(flow_.get(), &TAlignFlow::busyChanged, this, &TAlignForm::SetBusyButtons);
    // Passing false still leaves Abort shown if the flow reports itself busy, because
    // SetBusyButtons merges in IsBusy.
    connect(flow_.get(), &TAlignFlow::roundFinished, this, [this] { SetBusyButtons(false); });
    // Phases 1 to 3 ended short of the series (failed, stopped, refused): the log's button
    // starts again.
    connect(flow_.get(), &TAlignFlow::procedureEnded, this,
            [this] { startAbortButton_->setText(QStringLiteral("Start")); });

    // The size is fixed and scaled by DPI, for example 1170×645 at 144 dpi. EnterAdjustment lifts
    // the maximum later.
    const int w = 780 * logicalDpiX() / 96, h = 430 * logicalDpiY() / 96;
    setMinimumSize(w, h);
    setMaximumSize(w, h);
    resize(w, h);
}

// flow_ is still alive here because unique_ptr members are destroyed after the destructor body.
TAlignForm::~TAlignForm()
{
    // Whatever still runs is told to stop; its callbacks find the flow gone.
    if (flow_->IsBusy())
        flow_->Abort();
}

// All the form's run-time texts are registered here, including those shared through AlignTexts and
// the four turn words used in the error grid.
void TAlignForm::RegisterDynTexts()
{
    for (const TTextRow& t : AlignTexts())
        AddDynText(t);
    AddDynText(NoConstellationInRange);
    // Which way to turn each knob: the direction that brings the star to the crosshair.
    AddDynText(TurnEast);
    AddDynText(TurnWest);
    AddDynText(TurnUp);
    AddDynText(TurnDown);
}

// Runs only on the first show. The grid titles need the registered texts, and CreateStatusBar must
// run before any SetStatusText below.
void TAlignForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    CreateStatusBar();
    gridErr_->item(0, 0)->setText(GetDynText(AlignmentTexts::AxisColumn));
    gridErr_->item(1, 0)->setText(GetDynText(AlignmentTexts::AzimuthRow));
    gridErr_->item(2, 0)->setText(GetDynText(AlignmentTexts::AltitudeRow));
    gridErr_->item(3, 0)->setText(GetDynText(AlignmentTexts::PolarRow));
    // The leading spaces indent the title within the value column.
    gridErr_->item(0, 1)->setText(QStringLiteral("  ") + GetDynText(AlignmentTexts::ErrorColumn));
    // Runs after the titles are set, because it measures them.
    FitErrorGrid();
    frame_->ShowRaDecPanel(false);
    if (!CheckSetup()) {
        // Closed right after being shown.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    BuildLists();
    const1_->setFocus();
    if (const TConstellationRow* row = Current(1))
        SetStatusText(ConstellationStatusText(*row));
}

// Camera, mount and site must be set before anything else; false closes the window.
bool TAlignForm::CheckSetup()
{
    const TProgramSettings& s = Settings();
    const auto ask = [this](const char* key, const char* sorry, auto missing) {
        if (!missing())
            return true;
        if (ShowDynMessage(QLatin1String(key), MsgFlags::IconQuestion | MsgFlags::YesNo)
            != MsgResult::Yes)
            return false;
        if (parts_.OpenSettings && parts_.OpenSettings(this) && !missing())
            return true;
        ShowDynMessage(QLatin1String(sorry), MsgFlags::IconInformation);
        return false;
    };
    if (!ask("NoCCD", "SorryCCD", [&s] { return s.CameraType == 0; }))
        return false;
    if (!ask("NoMount", "SorryMount", [&s] { return s.Mount.isEmpty(); }))
        return false;
    // A latitude or longitude of exactly 0 counts as unset. The site dialog is offered again until
    // both are non-zero, or until no site dialog is given or it returns false.
    while (s.Latitude == 0 || s.Longitude == 0)
        if (!parts_.OpenSite || !parts_.OpenSite(this))
            return false;
    return true;
}

// On a database error the full list is emptied. ApplyFilter still runs, so both grids and the
// status line clear instead of showing stale rows.
void TAlignForm::BuildLists()
{
    const TAlignmentStars stars(Settings().DatabasePath());
    try {
        TCoordConverter converter;
        const TSkyMoment moment{Settings().Latitude, Settings().Longitude, Now()};
        // The altitudes are computed for the current moment at the configured site, so the lists
        // hold only until the next BuildLists.
        all_ = BuildConstellationLists(stars.All(), converter, moment);
    } catch (const TDatabaseError& e) {
        AppMessageBox(e.Text, QStringLiteral("Error"), MsgFlags::IconError);
        all_.clear();
    }
    ApplyFilter();
}

// Reads the controls directly, so the result is the current filter even before ApplyFilter has
// stored it in filter_.
TAlignFilter TAlignForm::Filter() const
{
    TAlignFilter f;
    f.MinAltitude = minAlt_->value();
    f.MaxAltitude = maxAlt_->value();
    f.NE = quadrant_[0]->isChecked();
    f.SE = quadrant_[1]->isChecked();
    f.SW = quadrant_[2]->isChecked();
    f.NW = quadrant_[3]->isChecked();
    return f;
}

void TAlignForm::ApplyFilter()
{
    filter_ = Filter();
    // Both grids get the same rows. The two choices are told apart only later, in
    // StartButtonClick.
    QList<TConstellationRow> shown;
    for (const TConstellationRow& row : all_)
        if (filter_.Accepts(row.Azimut, row.Altitude))
            shown.append(row);
    FillList(const1_, shown);
    FillList(const2_, shown);
    // The status line names a constellation still listed, or none.
    const TConstellationRow* row = Current(const2_->hasFocus() ? 2 : 1);
    SetStatusText(row ? ConstellationStatusText(*row) : QString());
    // Kept for the next time, at once.
    const TProgramSettings& s = store_.Values();
    // Example: NE and SW checked give 1 | 4 = 5. This is the same bit order that the constructor
    // reads back.
    const int quadrants = int(filter_.NE) | int(filter_.SE) << 1 | int(filter_.SW) << 2 | int(filter_.NW) << 3;
    const int minAltitude = minAlt_->value();
    const int maxAltitude = maxAlt_->value();
    // The store is written only when something actually changed.
    if (s.AlignMinAltitude != minAltitude || s.AlignMaxAltitude != maxAltitude || s.AlignQuadrants != quadrants)
        store_.Change([=](TProgramSettings& settings) {
            settings.AlignMinAltitude = minAltitude;
            settings.AlignMaxAltitude = maxAltitude;
            settings.AlignQuadrants = quadrants;
        });
}

// The Id selected before refilling is kept so that the same constellation can be reselected if it
// is still listed. If it is gone, row 0 is selected.
void TAlignForm::FillList(QTableWidget* grid, const QList<TConstellationRow>& rows)
{
    const QString keep = Current(grid == const1_ ? 1 : 2) ? Current(grid == const1_ ? 1 : 2)->Id
                                                           : QString();
    // Sorting is off while the cells are set. Otherwise a row could be re-sorted before its other
    // cells arrive. Turning sorting back on orders the rows by the header's indicator.
    grid->setSortingEnabled(false);
    grid->clearContents();
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // The Id goes into the name cell's UserRole. Current, ShownConstellations,
        // SelectConstellation and the reselection below all find rows by it.
        auto* name = new TSortCell(rows[r].Constellation, rows[r].Constellation);
        name->setData(Qt::UserRole, rows[r].Id);
        grid->setItem(r, 0, name);
        grid->setItem(r, 1, new TSortCell(rows[r].Quadrante, rows[r].Quadrante));
        auto* alt = new TSortCell(rows[r].DispAltitude, rows[r].Altitude);
        alt->setData(Qt::UserRole, rows[r].Altitude);
        grid->setItem(r, 2, alt);
    }
    grid->setSortingEnabled(true);
    // The search runs after sorting, because the kept row may have moved.
    int select = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->data(Qt::UserRole).toString() == keep)
            select = r;
    // The list opens at its top and left edge: the titles in full, the first rows shown.
    grid->scrollToTop();
    grid->horizontalScrollBar()->setValue(0);
    if (grid->rowCount() > 0) {
        grid->selectRow(std::max(select, 0));
        // Row 0 is already in view after scrollToTop, so only a lower row needs scrolling to.
        if (select > 0)
            grid->scrollToItem(grid->item(select, 0), QAbstractItemView::EnsureVisible);
        // Reset again, because scrollToItem may also scroll sideways.
        grid->horizontalScrollBar()->setValue(0);
    }
}

// Maps the grid's current row back to all_ through the Id in column 0. The pointer points into
// all_ and holds only until BuildLists replaces it. It is null when nothing is current or the Id
// is not found.
const TConstellationRow* TAlignForm::Current(int list) const
{
    const QTableWidget* grid = list == 1 ? const1_ : const2_;
    const int r = grid->currentRow();
    if (r < 0 || !grid->item(r, 0))
        return nullptr;
    const QString id = grid->item(r, 0)->data(Qt::UserRole).toString();
    for (const TConstellationRow& row : all_)
        if (row.Id == id)
            return &row;
    return nullptr;
}

// Rows come in the grid's displayed order, that is, after sorting.
QList<TConstellationRow> TAlignForm::ShownConstellations(int list) const
{
    const QTableWidget* grid = list == 1 ? const1_ : const2_;
    QList<TConstellationRow> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (const TConstellationRow& row : all_)
            if (row.Id == grid->item(r, 0)->data(Qt::UserRole).toString())
                rows.append(row);
    return rows;
}

// Every matching row is selected in turn. With single selection, the last match stays selected.
void TAlignForm::SelectConstellation(int list, const QString& id)
{
    QTableWidget* grid = list == 1 ? const1_ : const2_;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->data(Qt::UserRole).toString() == id)
            grid->selectRow(r);
}

void TAlignForm::StartButtonClick()
{
    const TConstellationRow* first = Current(1);
    const TConstellationRow* second = Current(2);
    // The same constellation twice, or both lists empty.
    if (!first || !second) {
        ShowDynMessage(NoConstellationInRange, MsgFlags::IconError);
        return;
    }
    if (first->Id == second->Id) {
        ShowDynMessage(AlignmentTexts::SameConstellation, MsgFlags::IconError);
        return;
    }
    // One east, the other west of the meridian: the mount may have to flip.
    if (first->Quadrante.mid(1, 1) != second->Quadrante.mid(1, 1)
        && ShowDynMessage(AlignmentTexts::ConfirmMeridianFlip, MsgFlags::IconQuestion | MsgFlags::YesNo)
               != MsgResult::Yes)
        return;
    // The page switches before the flow starts, so its first log lines and signals already find
    // the log page.
    pages_->setCurrentIndex(LogPage);
    startAbortButton_->setText(QStringLiteral("Abort "));
    flow_->Start(*first, *second);
}

// The log page's button serves as Abort while the flow is busy and as Start once it has ended,
// whatever text it shows.
void TAlignForm::StartAbortClick()
{
    if (flow_->IsBusy())
        AbortClick();
    else
        StartButtonClick();
}

void TAlignForm::AbortClick()
{
    flow_->Abort();
    // On the image page the buttons are put back right away. SetBusyButtons still keeps Abort
    // shown if the flow reports itself busy.
    if (pages_->currentIndex() == ImagePage)
        SetBusyButtons(false);
}

// The star list for the constellation is read from the database. A database error or a cancelled
// choice calls CancelStar, so the flow always gets exactly one answer.
void TAlignForm::AskStar(const QString& code, const QString& name, int list)
{
    // Asked later on the event loop: an Abort in between leaves nothing to ask.
    if (flow_->CurrentState() != TAlignFlow::State::AskStar)
        return;
    QList<TStarAlignRow> stars;
    try {
        stars = TAlignmentStars(Settings().DatabasePath()).OfConstellation(code);
    } catch (const TDatabaseError& e) {
        AppMessageBox(e.Text, QStringLiteral("Error"), MsgFlags::IconError);
        flow_->CancelStar();
        return;
    }
    // The prompt is the SelectStar text followed by the list number and the constellation name in
    // parentheses, for example "… 2  (name)".
    const QString prompt = GetDynText(AlignmentTexts::SelectStar) + QStringLiteral(" %1  (").arg(list)
                           + name + QStringLiteral(")");
    TStarAlignRow chosen;
    bool ok;
    // A PickStar hook, when supplied, replaces the dialog.
    if (parts_.PickStar) {
        ok = parts_.PickStar(this, stars, prompt, chosen);
    } else {
        TSelStarConstForm picker(this, stars, prompt, Filter(),
                                 {Settings().Latitude, Settings().Longitude, Now()}, Settings());
        // Accepting the dialog without a chosen star counts as cancelling.
        ok = picker.exec() == QDialog::Accepted && picker.HasChoice();
        if (ok)
            chosen = picker.Choice();
    }
    if (ok)
        flow_->ChooseStar(chosen);
    else
        flow_->CancelStar();
}

// Both log views get the full text and are scrolled to the end, so the newest line is visible.
void TAlignForm::ShowLog()
{
    const QString text = flow_->Log().Text();
    for (QPlainTextEdit* memo : {memoLog_, memoLogImg_}) {
        memo->setPlainText(text);
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    }
    PlaceOverlays();
}

// This switches to the image page first. ImageSolved, SetBusyButtons and the imageTaken handler do
// nothing on other pages.
void TAlignForm::EnterAdjustment()
{
    // The window may now be resized.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pages_->setCurrentIndex(ImagePage);
    const QStringList lines = HintLines(
        {GetDynText(AlignmentTexts::StarToCenter), GetDynText(AlignmentTexts::AdjustKnobs),
         GetDynText(AlignmentTexts::AlignmentDone), GetDynText(AlignmentTexts::NoRaDecMoves)},
        flow_->TargetText());
    const QFontMetrics fm(hintPanel_->font());
    const QString panel2 = AlignmentTexts::AdjustKnobs.DefaultText();
    // The panel is wrapped to a width computed from the first hint line and from the part of the
    // default knob text starting at "the Az/Alt".
    const int width = HintWrapWidth(fm.horizontalAdvance(lines.value(0)),
                                    fm.horizontalAdvance(panel2.mid(panel2.indexOf("the Az/Alt"))));
    hintPanel_->setText(lines.join(u'\n'));
    hintPanel_->setFixedWidth(width + 12);
    hintPanel_->adjustSize();
    hintPanel_->move(1, 1);
    // Checking the box also shows the panel through the toggled connection. The explicit show
    // covers a box that was already checked.
    hint_->setChecked(true);
    hintPanel_->show();
    showLog_->setChecked(false);
    autoSolve_->setChecked(Settings().AlignAutoSolve);
    // The flow takes the restored value here, because setChecked does not emit clicked.
    flow_->AutoSolve = autoSolve_->isChecked();
    histogram_->setChecked(Settings().AlignHistogram);
    LoadImage(flow_->LastImage());
    frame_->CenterImage();
    frame_->ShowCrosshair(true);
    frame_->SetCrosshairOpacity(255);
    // The current solution, errors and log are redrawn so the page opens with the state the flow
    // already has.
    ImageSolved(flow_->AlignmentResult());
    ShowErrors(int(flow_->AlignmentResult().Status), flow_->LastError);
    ShowLog();
}

// The image in the frame, stretched so that the stars show (a camera frame is mostly dark
// sky); the histogram window, once opened, takes each new image's histogram and chooses
// the stretch, which the user can then change there.
void TAlignForm::LoadImage(const QString& path)
{
    // The minimum width is raised to 600 pixels scaled by DPI, so the frame and the button column
    // both fit once an image is shown.
    setMinimumWidth(600 * logicalDpiX() / 96);
    if (frame_->LoadImageFile(path)) {
        if (histogramForm_)
            histogramForm_->Frame()->AttachView(histogramForm_, frame_);
        else
            frame_->SetStretch(AutoStretch(frame_->Display().Counts()));
    }
    // Activating the layout applies the new minimum width now instead of on the next event.
    layout()->activate();
}

// The previous solution is cleared first, so a failed solve leaves no stale overlay on the new
// image.
void TAlignForm::ImageSolved(const TSolverOutput& result)
{
    if (pages_->currentIndex() != ImagePage)
        return;
    frame_->ClearSolution();
    if (result.Status != SolveStatus::Solved)
        return;
    frame_->SetSolution(Settings(), result);
    frame_->ShowEqGrid(false);
    frame_->ShowAltAzGrid(true);
    frame_->SetAltAzGridOpacity(150);
}

// Each column gets the widest of its texts plus two average character widths, but never less than
// the given least width.
void TAlignForm::FitErrorGrid()
{
    // 35 and 52 pixels at the least, wider where the font or a translation needs it, so a
    // title or an error never wraps or is cut.
    const QFontMetrics metrics(gridErr_->font());
    const auto fit = [&metrics](int least, const QStringList& texts) {
        int width = least;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth());
        return width;
    };
    QStringList titles;
    for (int r = 0; r < 4; ++r)
        titles.append(gridErr_->item(r, 0)->text());
    const int first = fit(35, titles);
    // The widest values: minutes and seconds up to 299' 59", then degrees up to 180.00°;
    // a value also keeps its inset from the right edge.
    QStringList widest;
    // 299' 59" is (299 + 59/60) / 60 ≈ 4.9997 degrees, and 180.00 is the other extreme. Each value
    // is measured with each of the four turn words.
    for (const QString& value : {AlignErrorText((299 + 59 / 60.0) / 60.0), AlignErrorText(180.0)})
        for (const char* key : {"TurnE", "TurnW", "TurnUp", "TurnDown"})
            widest.append(value + QStringLiteral("  ") + GetDynText(QLatin1String(key)));
    // The value column must hold both its title and the widest value plus the delegate's inset.
    const int second = std::max(fit(52, {gridErr_->item(0, 1)->text()}), fit(0, widest) + ValueInset);
    gridErr_->setColumnWidth(0, first);
    gridErr_->setColumnWidth(1, second);
    // The 4 extra pixels in each direction make room for the table's frame, so no scroll bar
    // appears.
    gridErr_->setFixedSize(first + second + 4, gridErr_->verticalHeader()->defaultSectionSize() * 4 + 4);
}

// Half an arcsecond is 0.5/3600 ≈ 0.000139°. For example, 0.0001° (0.36") is shown without a
// direction.
QString TAlignForm::ErrorWithTurn(double degrees, const QString& positiveKey,
                                  const QString& negativeKey) const
{
    const QString text = AlignErrorText(degrees);
    if (std::abs(degrees) < 0.5 / 3600)  // shows as 0' 00": nothing to turn
        return text;
    return text + QStringLiteral("  ") + GetDynText(degrees > 0 ? positiveKey : negativeKey);
}

// The alignment set here is what TErrorCellDelegate checks when it applies the inset.
void TAlignForm::SetErrorCell(int row, const QString& text)
{
    QTableWidgetItem* item = gridErr_->item(row, 1);
    item->setText(text);
    item->setTextAlignment(text.startsWith(u'<') ? Qt::AlignCenter
                                                 : Qt::AlignRight | Qt::AlignVCenter);
}

// When the image is solved and the error is valid, the three values and an offset line are shown.
// Otherwise, status 0 shows the wait word in angle brackets. Cancelled and -1 leave the cells
// empty, and any other status shows the error word.
void TAlignForm::ShowErrors(int status, const TAlignError& error)
{
    frame_->ClearSkyLines();
    if (status == int(SolveStatus::Solved) && error.Valid) {
        // The camera looks at the solved position, the star is where the mount points: the
        // knobs move the view from the one to the other, so a positive ErrAz (the view east
        // of the star) asks for a turn to the west, a positive ErrAlt for one down.
        SetErrorCell(1, ErrorWithTurn(error.ErrAz, TurnWest.KeyText(), TurnEast.KeyText()));
        SetErrorCell(2, ErrorWithTurn(error.ErrAlt, TurnDown.KeyText(), TurnUp.KeyText()));
        SetErrorCell(3, AlignErrorText(error.ErrAltAz));
        // From the field's centre to where the mount points, in the frame's epoch.
        const bool ofDate = flow_->AlignmentResult().CoordType == 2;
        const double ra = ofDate ? parts_.Mount->RA : flow_->MountRaJ2000;
        const double dec = ofDate ? parts_.Mount->Dec : flow_->MountDecJ2000;
        frame_->AddSkyLine(QStringLiteral("Offset"), QColor(255, 0, 0), dec, ra,
                           frame_->Sky().CentreDec, frame_->Sky().CentreRa);
        frame_->ZoomToShow(150, 10, 5, ra, dec);
        return;
    }
    QString text;
    if (status == 0)
        text = u'<' + GetDynText(AlignmentTexts::WaitWord) + u'>';
    else if (status != int(SolveStatus::Cancelled) && status != -1)
        text = u'<' + GetDynText(AlignmentTexts::ErrorWord) + u'>';
    for (int row = 1; row <= 3; ++row)
        SetErrorCell(row, text);
}

// Both controls are updated under signal blockers, so the slider does not call SetZoom again and
// the combo does not feed back into the slider. A zoom missing from the list is inserted in
// ascending order and flagged in UserRole + 1. An earlier flagged entry is removed first. For
// example, 120 goes at index 5, between 100% and 150%.
void TAlignForm::ShowZoom(double percent)
{
    const int zoom = int(std::lround(percent));
    {
        const QSignalBlocker quiet(zoom_);
        zoom_->setValue(zoom);
    }
    int index = zoomCombo_->findData(zoom);
    if (index < 0) {
        // A zoom between the listed ones is listed where it belongs while it is the view's.
        for (int i = zoomCombo_->count() - 1; i >= 0; --i)
            if (zoomCombo_->itemData(i, Qt::UserRole + 1).toBool())
                zoomCombo_->removeItem(i);
        index = 0;
        while (index < zoomCombo_->count() && zoomCombo_->itemData(index).toInt() < zoom)
            ++index;
        zoomCombo_->insertItem(index, QStringLiteral("%1%").arg(zoom), zoom);
        zoomCombo_->setItemData(index, true, Qt::UserRole + 1);
    }
    const QSignalBlocker quiet(zoomCombo_);
    zoomCombo_->setCurrentIndex(index);
}

// Returns the value column's text so that callers can read what the grid shows.
QString TAlignForm::ErrorCell(int row) const
{
    return gridErr_->item(row, 1)->text();
}

Qt::Alignment TAlignForm::ErrorCellAlignment(int row) const
{
    return Qt::Alignment(gridErr_->item(row, 1)->textAlignment());
}

// The buttons switch before the image is requested, and old sky lines are removed. The flow uses
// the checkbox's current auto-solve state for this image.
void TAlignForm::ImageButtonClick()
{
    SetBusyButtons(true);
    frame_->ClearSkyLines();
    flow_->AutoSolve = autoSolve_->isChecked();
    flow_->TakeImage();
}

// Abort stays shown while the flow is busy, even when false is passed.
void TAlignForm::SetBusyButtons(bool busy)
{
    if (pages_->currentIndex() != ImagePage)
        return;
    busy = busy || flow_->IsBusy();
    abortButton_->setVisible(busy);
    imageButton_->setVisible(!busy);
}

// The overlay is sized to the longest log line and to the line count plus one. Its top is placed
// just below the "Show Log" box, converted into frame coordinates. LogOverlayRect then fits it
// into the frame.
void TAlignForm::PlaceOverlays()
{
    if (!memoLogImg_->isVisible())
        return;
    const QFontMetrics fm(memoLogImg_->font());
    int widest = 0;
    for (const QString& line : flow_->Log().Lines())
        widest = std::max(widest, fm.horizontalAdvance(line));
    // The log and the empty line after it, with the memo's frame and the document's margin
    // (a height from the font alone cut the first line of a short log).
    const int textHeight = fm.lineSpacing() * int(flow_->Log().Lines().size() + 1)
                           + 2 * int(std::ceil(memoLogImg_->document()->documentMargin()))
                           + 2 * memoLogImg_->frameWidth() + 2;
    // The first row below "Show Log", in the frame's coordinates.
    const int top = showLog_->mapTo(this, QPoint(0, showLog_->height())).y()
                    - frame_->mapTo(this, QPoint(0, 0)).y();
    memoLogImg_->setGeometry(LogOverlayRect(frame_->size(), widest, textHeight, top));
}

void TAlignForm::resizeEvent(QResizeEvent* event)
{
    TFormBase::resizeEvent(event);
    // The log overlay is placed again, because its position depends on the frame's new size.
    PlaceOverlays();
}

void TAlignForm::closeEvent(QCloseEvent* event)
{
    // The values are read before the store changes. Auto-solve is saved only when closing from the
    // image page, where EnterAdjustment loaded it from the settings.
    const bool histogram = histogram_->isChecked();
    const bool imagePage = pages_->currentIndex() == ImagePage;
    const bool autoSolve = autoSolve_->isChecked();
    store_.Change([=](TProgramSettings& s) {
        s.AlignHistogram = histogram;
        if (imagePage)
            s.AlignAutoSolve = autoSolve;
    });
    if (histogramForm_)
        histogramForm_->close();
    // A running procedure is stopped on close, because the window stays alive and could otherwise
    // keep receiving the flow's signals unseen.
    if (flow_->IsBusy())
        flow_->Abort();
    TFormBase::closeEvent(event);
}
