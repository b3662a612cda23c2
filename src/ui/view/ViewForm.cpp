/*
 * Implements the image browser dialog: a solved image in an image view frame, with a fixed-width
 * control column beside it. The constructor only builds the widgets and wires them to the frame.
 * The real setup waits for the first programmatic show (FormShow). FormShow restores the overlay
 * controls from the settings, loads the image and hands the solution to the frame. The zoom
 * slider, the editable zoom box and the frame's own zoom follow each other, and zoomSource_
 * records which of them started a change. When the dialog closes, the overlay choices are written
 * to the settings store once, and only if the form was built with a store.
 */
#include "ui/view/ViewForm.h"

#include "settings/SettingsStore.h"

#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/Overlays.h"
#include "view/SkyTexts.h"
#include "view/ViewTexts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString Form = QStringLiteral("ViewForm");
constexpr int ControlColumnWidth = 270;

}  // namespace

// Works on a copy of the result, so the caller's result keeps its file name. This uses the store
// constructor, so the overlay choices are saved when the dialog closes.
int ShowImageBrowser(QWidget* parent, TSettingsStore& store, const QString& imagePath,
                     const TSolverOutput& result, const QStringList& wcsRecords)
{
    TSolverOutput shown = result;
    shown.FileName = imagePath;
    TViewForm form(parent, imagePath, shown, store, wcsRecords);
    return form.exec();
}

QString TViewForm::Text(const QString& control) const
{
    return ViewControlText(Form, control);
}

// The delegated constructor sets store_ to nullptr, so the store must be assigned afterwards.
// Without it, done() would save nothing.
TViewForm::TViewForm(QWidget* owner, const QString& imagePath, const TSolverOutput& result,
                     TSettingsStore& store, const QStringList& wcsRecords)
    : TViewForm(owner, imagePath, result, store.Values(), wcsRecords)
{
    store_ = &store;
}

TViewForm::TViewForm(QWidget* owner, const QString& imagePath, const TSolverOutput& result,
                     const TProgramSettings& settings, const QStringList& wcsRecords)
    : TFormBase(settings, owner), store_(nullptr), settings_(settings), result_(result), wcsRecords_(wcsRecords)
{
    // An empty imagePath keeps the file name already in the result.
    if (!imagePath.isEmpty())
        result_.FileName = imagePath;
    setObjectName(Form);
    setWindowTitle(Text(Form));
    // The object types, the distances and the messages the view shows come from the table.
    UseTextTable(ViewTextTable());
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);

    frame_ = new TImgViewFrame(this);

    auto* panCtrl = new QWidget(this);
    panCtrl->setObjectName(QStringLiteral("PanCtrl"));
    panCtrl->setFixedWidth(ControlColumnWidth);
    auto* column = new QVBoxLayout(panCtrl);
    column->setContentsMargins(4, 4, 4, 4);

    histogram_ = new THistogramFrame(panCtrl);
    histogram_->setFixedHeight(113);
    column->addWidget(histogram_);

    // Zoom.
    auto* zoomBox = new QGroupBox(panCtrl);
    zoomBox->setObjectName(QStringLiteral("GBZoom"));
    auto* zoomGrid = new QGridLayout(zoomBox);
    trbZoom_ = new QSlider(Qt::Horizontal, zoomBox);
    trbZoom_->setObjectName(QStringLiteral("TrbZoom"));
    // Zoom is in percent, from 10 to 400, matching the first and last entries of the zoom box.
    // Every zoom from the frame or the box ends up within this range.
    trbZoom_->setRange(10, 400);
    trbZoom_->setValue(100);
    cbZoom_ = new QComboBox(zoomBox);
    cbZoom_->setObjectName(QStringLiteral("CBZoom"));
    cbZoom_->setEditable(true);
    cbZoom_->setInsertPolicy(QComboBox::NoInsert);
    cbZoom_->setCompleter(nullptr);  // "1" stays "1" while typed, not "10%"
    cbZoom_->addItems({"10%", "25%", "50%", "75%", "100%", "150%", "200%", "300%", "400%"});
    cbZoom_->setEditText(QStringLiteral("100%"));
    // The filter is handled in eventFilter, which rewrites the box text when the box loses focus.
    cbZoom_->lineEdit()->installEventFilter(this);
    // Enter, like leaving the box, writes the zoom back with its "%".
    connect(cbZoom_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { cbZoom_->setEditText(QString::number(trbZoom_->value()) + QLatin1Char('%')); });
    cbFit_ = new QCheckBox(Text(QStringLiteral("CBFit")), zoomBox);
    cbFit_->setObjectName(QStringLiteral("CBFit"));
    centerButton_ = new QPushButton(Text(QStringLiteral("CenterButton")), zoomBox);
    centerButton_->setObjectName(QStringLiteral("CenterButton"));
    zoomGrid->addWidget(trbZoom_, 0, 0, 1, 2);
    zoomGrid->addWidget(cbZoom_, 1, 0);
    zoomGrid->addWidget(cbFit_, 1, 1);
    zoomGrid->addWidget(centerButton_, 2, 0, 1, 2);
    column->addWidget(zoomBox);

    // Overlay switches, each with its opacity.
    auto* overlayBox = new QGroupBox(panCtrl);
    overlayBox->setObjectName(QStringLiteral("GBOverlays"));
    auto* overlayGrid = new QGridLayout(overlayBox);
    // Creates a checkbox in column 0. When barName is not empty, it also creates a 0–255 opacity
    // slider in column 1. The pointers are references, so the form's members are filled in; with
    // no bar name, the bar reference is left untouched.
    auto addPair = [&](const QString& boxName, const QString& barName, QCheckBox*& box, QSlider*& bar, int row) {
        box = new QCheckBox(Text(boxName), overlayBox);
        box->setObjectName(boxName);
        overlayGrid->addWidget(box, row, 0);
        if (!barName.isEmpty()) {
            bar = new QSlider(Qt::Horizontal, overlayBox);
            bar->setObjectName(barName);
            bar->setRange(0, 255);
            bar->setTickPosition(QSlider::NoTicks);
            overlayGrid->addWidget(bar, row, 1);
        }
    };
    QSlider* none = nullptr;
    addPair(QStringLiteral("CBEqGrid"), QStringLiteral("TrbEqGrid"), cbEqGrid_, trbEqGrid_, 0);
    addPair(QStringLiteral("CBAltAzGrid"), QStringLiteral("TrbAltAzGrid"), cbAltAzGrid_, trbAltAzGrid_, 1);
    addPair(QStringLiteral("CBCrosshair"), QStringLiteral("TrbCrosshair"), cbCrosshair_, trbCrosshair_, 2);
    addPair(QStringLiteral("CBDeepSky"), QStringLiteral("TrbDeepSky"), cbDeepSky_, trbDeepSky_, 3);
    // The labels switch has no opacity bar; the local "none" only satisfies the reference
    // parameter.
    addPair(QStringLiteral("CBDeepSkyLabels"), QString(), cbDeepSkyLabels_, none, 4);
    column->addWidget(overlayBox);

    // What a click does.
    rgClick_ = new QGroupBox(Text(QStringLiteral("RGClick")), panCtrl);
    rgClick_->setObjectName(QStringLiteral("RGClick"));
    auto* clickColumn = new QVBoxLayout(rgClick_);
    const QString clickNames[3] = {QStringLiteral("RBClickNone"), QStringLiteral("RBClickDecimal"),
                                   QStringLiteral("RBClickSexagesimal")};
    // ClickModeChange stores the index of the checked button as the frame's click mode, so this
    // order sets the mode numbers.
    for (int i = 0; i < 3; ++i) {
        clickButtons_[i] = new QRadioButton(Text(clickNames[i]), rgClick_);
        clickButtons_[i]->setObjectName(clickNames[i]);
        clickColumn->addWidget(clickButtons_[i]);
    }
    // This runs before the buttons are connected, so it triggers nothing; FormShow applies the
    // mode explicitly.
    clickButtons_[0]->setChecked(true);
    column->addWidget(rgClick_);

    memoCoords_ = new QPlainTextEdit(panCtrl);
    memoCoords_->setObjectName(QStringLiteral("MemoCoords"));
    memoCoords_->setReadOnly(true);
    WidgetTexts::SetTag(memoCoords_, 1);  // copied coordinates
    column->addWidget(memoCoords_, 1);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setSizeGripEnabled(false);

    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(frame_, 1);
    top->addWidget(panCtrl);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(statusBar_);
    resize(1100, 760);

    // Handlers.
    connect(trbZoom_, &QSlider::valueChanged, this, [this] { ZoomSliderChange(); });
    connect(cbZoom_, &QComboBox::editTextChanged, this, &TViewForm::CBZoomChange);
    connect(cbFit_, &QCheckBox::toggled, this, &TViewForm::CBFitClick);
    connect(centerButton_, &QPushButton::clicked, frame_, &TImgViewFrame::CenterImage);
    // toggled fires for the button being unticked as well as the one being ticked. Filtering on
    // "on" makes ClickModeChange run once per switch.
    for (QRadioButton* b : clickButtons_)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ClickModeChange();
        });
    connect(cbCrosshair_, &QCheckBox::toggled, frame_, &TImgViewFrame::ShowCrosshair);
    connect(cbEqGrid_, &QCheckBox::toggled, frame_, &TImgViewFrame::ShowEqGrid);
    connect(cbAltAzGrid_, &QCheckBox::toggled, frame_, &TImgViewFrame::ShowAltAzGrid);
    connect(cbDeepSky_, &QCheckBox::toggled, frame_, &TImgViewFrame::ShowDeepSky);
    connect(cbDeepSkyLabels_, &QCheckBox::toggled, frame_, &TImgViewFrame::ShowDeepSkyLabels);
    // Moving a bar also ties its box to it. Example: dragging the grid bar from 0 to 40 ticks the
    // box, which shows the grid through its toggled connection; dragging back to 0 unticks it.
    connect(trbCrosshair_, &QSlider::valueChanged, this, [this](int v) {
        OverlayBarChange(trbCrosshair_, cbCrosshair_, v);
        frame_->SetCrosshairOpacity(v);
    });
    connect(trbEqGrid_, &QSlider::valueChanged, this, [this](int v) {
        OverlayBarChange(trbEqGrid_, cbEqGrid_, v);
        frame_->SetEqGridOpacity(v);
    });
    connect(trbAltAzGrid_, &QSlider::valueChanged, this, [this](int v) {
        OverlayBarChange(trbAltAzGrid_, cbAltAzGrid_, v);
        frame_->SetAltAzGridOpacity(v);
    });
    connect(trbDeepSky_, &QSlider::valueChanged, this, [this](int v) {
        OverlayBarChange(trbDeepSky_, cbDeepSky_, v);
        frame_->SetDeepSkyOpacity(v);
    });
    // Example: a frame zoom of 612.7 is truncated to 612 and clamped to 400. Under the View
    // source, ZoomSliderChange only rewrites the box text and does not send SetZoom back to the
    // frame.
    connect(frame_, &TImgViewFrame::zoomChanged, this, [this](double zoom) {
        // The view zoomed by itself: the bar follows (within its range).
        const int position = std::clamp(int(std::trunc(zoom)), trbZoom_->minimum(), trbZoom_->maximum());
        if (trbZoom_->value() != position) {
            zoomSource_ = ZoomSource::View;
            trbZoom_->setValue(position);
            zoomSource_ = ZoomSource::None;
        }
    });
    connect(frame_, &TImgViewFrame::clicked, this, &TViewForm::ImageClicked);
    connect(frame_, &TImgViewFrame::catalogueProblem, this,
            [this](const QString& reason) { statusBar_->showMessage(reason); });
}

TViewForm::~TViewForm() = default;

// Spontaneous shows, such as a restore from minimised, are skipped. shown_ limits the setup to one
// run.
void TViewForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
}

// The window title is the image's file name without its folder.
void TViewForm::FormShow()
{
    setWindowTitle(QFileInfo(result_.FileName).fileName());
    // The overlay controls as last left: each bar, then its box.
    trbEqGrid_->setValue(settings_.EqGridTransp);
    cbEqGrid_->setChecked(settings_.EqGrid);
    trbAltAzGrid_->setValue(settings_.AltAzGridTransp);
    cbAltAzGrid_->setChecked(settings_.AltAzGrid);
    trbCrosshair_->setValue(settings_.CrosshairTransp);
    cbCrosshair_->setChecked(settings_.Crosshair);
    trbDeepSky_->setValue(settings_.DeepSkyTransp);
    cbDeepSky_->setChecked(settings_.DeepSky);
    cbDeepSkyLabels_->setChecked(settings_.DeepSkyLabels);
    // Apply what the controls hold now, whether or not setting them changed anything.
    frame_->ShowCrosshair(cbCrosshair_->isChecked());
    frame_->SetCrosshairOpacity(trbCrosshair_->value());
    ZoomSliderChange();
    ClickModeChange();
    // The minimum width is scaled by screen DPI: at 144 DPI it is 600 * 144 / 96 = 900 pixels.
    setMinimumWidth(600 * logicalDpiX() / 96);

    // Loaded() reports this flag.
    loaded_ = frame_->LoadImageFile(result_.FileName);
    if (!loaded_) {
        frame_->ClearSolution();
        AppMessageBox(ViewText(QStringLiteral("FilNotFnd")), ViewCaption(QStringLiteral("FilNotFnd")),
                      MsgFlags::IconError);
        // Queued, so the dialog closes from the event loop after showEvent has returned, not while
        // it is still being shown.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    frame_->SetSolution(settings_, result_, wcsRecords_);
    if (OrientationUnknown(result_, wcsRecords_))
        statusBar_->showMessage(ViewText(QStringLiteral("OrientUnk")));
    // The rebuilt objects take the controls' state. Only the state: coupling a box to its
    // bar here would switch a grid back on that the user had switched off (its bar keeps
    // its opacity while the box is unticked).
    frame_->ShowEqGrid(cbEqGrid_->isChecked());
    frame_->SetEqGridOpacity(trbEqGrid_->value());
    frame_->ShowAltAzGrid(cbAltAzGrid_->isChecked());
    frame_->SetAltAzGridOpacity(trbAltAzGrid_->value());
    frame_->ShowDeepSkyLabels(cbDeepSkyLabels_->isChecked());
    // The histogram is attached only after a successful load, so it always has an image.
    histogram_->AttachView(this, frame_);
    frame_->CenterImage();
}

// There are three cases. A change from the View source only updates the box text. Otherwise the
// frame gets the zoom, unless fit-to-window is on and controls the zoom. When the user dragged the
// bar (None), the box text is updated under Bar so that CBZoomChange ignores it. A change from the
// Box source leaves the typed text alone, so "15" stays "15" while typing.
void TViewForm::ZoomSliderChange()
{
    if (zoomSource_ == ZoomSource::View) {
        cbZoom_->setEditText(QString::number(trbZoom_->value()) + QLatin1Char('%'));
        return;
    }
    if (!cbFit_->isChecked())
        frame_->SetZoom(trbZoom_->value());
    if (zoomSource_ == ZoomSource::None) {
        zoomSource_ = ZoomSource::Bar;
        cbZoom_->setEditText(QString::number(trbZoom_->value()) + QLatin1Char('%'));
        zoomSource_ = ZoomSource::None;
    }
}

// Text written by code (any source but None) is ignored. Text that ParseZoomText cannot read
// leaves the slider unchanged. The slider clamps a parsed value to its range, so 900 becomes 400.
void TViewForm::CBZoomChange(const QString& text)
{
    if (zoomSource_ != ZoomSource::None)
        return;
    const std::optional<int> zoom = ParseZoomText(text);
    if (!zoom)
        return;
    zoomSource_ = ZoomSource::Box;
    trbZoom_->setValue(*zoom);
    zoomSource_ = ZoomSource::None;
}

// With fit on, the frame picks its own zoom and both zoom controls are disabled. The slider then
// shows the frame's zoom under View, so the value is not sent back as SetZoom. Unticking sends the
// slider's value to the frame again.
void TViewForm::CBFitClick(bool checked)
{
    frame_->SetFitToWindow(checked);
    trbZoom_->setEnabled(!checked);
    cbZoom_->setEnabled(!checked);
    if (checked) {
        zoomSource_ = ZoomSource::View;
        trbZoom_->setValue(int(std::trunc(frame_->Zoom())));
        cbZoom_->setEditText(QString::number(trbZoom_->value()) + QLatin1Char('%'));
        zoomSource_ = ZoomSource::None;
    } else {
        frame_->SetZoom(trbZoom_->value());
    }
}

// Changing the mode empties the list of copied coordinates.
void TViewForm::ClickModeChange()
{
    for (int i = 0; i < 3; ++i)
        if (clickButtons_[i]->isChecked())
            frame_->ClickMode = i;
    memoCoords_->clear();
}

// The box's state is changed only when it differs from the position. This avoids redundant toggled
// signals and the frame calls they start. The first parameter is unused.
void TViewForm::OverlayBarChange(QSlider*, QCheckBox* box, int position)
{
    if (position > 0 && !box->isChecked())
        box->setChecked(true);
    else if (position == 0 && box->isChecked())
        box->setChecked(false);
}

// The coordinate text is read from the clipboard, not from the signal's argument. It is formatted
// with the current locale's decimal point, or '.' if the locale gives none.
void TViewForm::ImageClicked(const QString&)
{
    if (frame_->ClickMode == ClickMode::Nothing)
        return;
    const QString copied = QGuiApplication::clipboard()->text();
    const QString point = QLocale().decimalPoint();
    memoCoords_->appendPlainText(MemoLine(copied, point.isEmpty() ? QLatin1Char('.') : point.at(0)));
}

bool TViewForm::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the zoom box writes the bar's zoom back into it ("150" becomes "150%").
    if (watched == cbZoom_->lineEdit() && event->type() == QEvent::FocusOut)
        cbZoom_->setEditText(QString::number(trbZoom_->value()) + QLatin1Char('%'));
    // Every event, including the focus-out handled above, is still passed on to the base filter.
    return TFormBase::eventFilter(watched, event);
}

// With no store (the settings-only constructor), nothing is saved. Otherwise all four switches,
// the labels switch and the four opacities are written in one Change call.
void TViewForm::StoreOverlaySettings()
{
    if (!store_)
        return;
    store_->Change([this](TProgramSettings& s) {
        s.Crosshair = cbCrosshair_->isChecked();
        s.EqGrid = cbEqGrid_->isChecked();
        s.AltAzGrid = cbAltAzGrid_->isChecked();
        s.DeepSky = cbDeepSky_->isChecked();
        s.DeepSkyLabels = cbDeepSkyLabels_->isChecked();
        s.CrosshairTransp = trbCrosshair_->value();
        s.EqGridTransp = trbEqGrid_->value();
        s.AltAzGridTransp = trbAltAzGrid_->value();
        s.DeepSkyTransp = trbDeepSky_->value();
    });
}

// Runs for accept, for reject and for the queued reject after a failed load. closed_ makes sure
// the settings are saved only once, even if done is called again.
void TViewForm::done(int result)
{
    if (!closed_) {
        closed_ = true;
        StoreOverlaySettings();
    }
    TFormBase::done(result);
}
