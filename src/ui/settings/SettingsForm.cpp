/*
 * Builds and runs the settings dialog: BuildWindow lays out the optics group, the hardware group
 * and the buttons, and each program-driven show (ShowSteps) fills them from the store's settings.
 * The camera box drives a chain: GetImageToggled asks for the kind, and ContinueCameraChoice
 * stores it and fills exposure, binning, filter and subframe. A cancelled choice starts a
 * single-shot timer whose CameraUncheckAction clears the box again. loading_ marks a show, so the
 * stored kind is taken without asking; inProgress_ marks a running choice, so late callbacks and
 * the timer leave it alone. Kind, devices and mount reach the store at once, typed values only at
 * OK.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/controls/FilteredEdit.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "i18n/TextKind.h"
#include "ui/install/IndexForm.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/i18n/FormWidgets.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SelCameraTypeForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow IsMaximDlOn{tkMessage, "MsgMaxImOn", "Is MaxIm/DL Camera switched on?", "Warning"};
const TTextRow FocalLengthUnreadable{tkMessage, "ErrGetFLen",
    "Error getting focal length numeric value", "Error"};
const TTextRow PixelSizeUnreadable{tkMessage, "ErrGetPix",
    "Error getting pixel size numeric value", "Error"};
const TTextRow SelectDeviceCamera{tkMessage, "SelAscomCam",
    "Select the INDI or Alpaca camera", "Error"};
const TTextRow CaptureWithMaximDl{tkCheck, "GetImgMaxIm",
    "Get image with MaxIm/DL main camera", ""};
const TTextRow CaptureWithDeviceCamera{tkCheck, "GetImgAscom",
    "Get image with INDI or Alpaca camera", ""};
const TTextRow CaptureWithApt{tkCheck, "GetImgApt",
    "Get image with Astro Photography Tool camera", ""};
const TTextRow CaptureWithAnyCamera{tkCheck, "GetImgAscMxm",
    "Get image with INDI, Alpaca or MaxIm/DL camera", ""};
// <FileName> is replaced with the chosen path through FillPlaceholder in the load and save
// handlers; \r starts the second line.
const TTextRow ConfirmOverwrite{tkMessage, "OvrWrt",
    "<FileName> already exists.\rDo you want to replace it?", "Warning"};
const TTextRow SettingsFileUnreadable{tkMessage, "ErrLoadSet",
    "<FileName> could not be read completely: the settings read "
    "before the error are kept.", "Error"};
const TTextRow SettingsFileUnwritable{tkMessage, "ErrSaveSet",
    "The settings could not be written to <FileName>.", "Error"};

}  // namespace

// restricted only disables the hardware group and the auto-sync box at each show; serviceOptions
// is passed on to the index wizard and nowhere else.
TSettingsForm::TSettingsForm(QWidget* owner, bool restricted, bool serviceOptions, TMount& mount,
                             TCamera& camera, TSettingsStore& store)
    : TFormBase(store.Values(), owner)
    , store_(store)
    , mount_(mount)
    , camera_(camera)
    , restricted_(restricted)
    , serviceOptions_(serviceOptions)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Orvane settings"));
    BuildWindow();
    // The timer defers the unchecking to the event loop, after the handler that started it has
    // returned; it waits UncheckMs each time it is started.
    cameraUncheck_ = new QTimer(this);
    cameraUncheck_->setSingleShot(true);
    connect(cameraUncheck_, &QTimer::timeout, this, &TSettingsForm::CameraUncheckAction);
}

void TSettingsForm::BuildWindow()
{
    QGroupBox* general = FormWidgets::Group("GBGeneral", QStringLiteral("Plate solving"), this);
    focalEdit_ = new TFilteredEdit(general);
    focalEdit_->setObjectName(QStringLiteral("FocalLengthEdit"));
    // chNumber suits the whole millimetres that Validate reads with toInt; the pixel size has a
    // fractional part, so it gets chDecimal and is read through the locale.
    focalEdit_->SetCharFilter(chNumber);
    focalEdit_->setToolTip(QStringLiteral("Telescope focal length"));
    pixelEdit_ = new TFilteredEdit(general);
    pixelEdit_->setObjectName(QStringLiteral("PixelSizeEdit"));
    pixelEdit_->SetCharFilter(chDecimal);
    pixelEdit_->setToolTip(QStringLiteral("Camera pixel size"));
    ignorePixel_ = FormWidgets::Check("CBIgnoreFitsPixel", QStringLiteral("Ignore FITS header camera pixel size"), general);
    ignoreFocal_ = FormWidgets::Check("CBIgnoreFitsFocal", QStringLiteral("Ignore FITS header telescope focal length"), general);
    autoSync_ = FormWidgets::Check("CBAutoSync", QStringLiteral("On successful Click && Plate solve, execute Sync mount"), general);
    auto* g = new QGridLayout(general);
    g->addWidget(FormWidgets::Label("LabFocalLength", QStringLiteral("Focal length (mm)"), general), 0, 0);
    g->addWidget(focalEdit_, 0, 1);
    g->addWidget(FormWidgets::Label("LabPixelSize", QStringLiteral("Pixel size (\u00B5m)"), general), 1, 0);
    g->addWidget(pixelEdit_, 1, 1);
    g->addWidget(ignorePixel_, 2, 0, 1, 3);
    g->addWidget(ignoreFocal_, 3, 0, 1, 3);
    g->addWidget(autoSync_, 4, 0, 1, 3);
    // Column 2 holds no widget and takes the spare width, which keeps the two edits narrow while
    // the check boxes span all three columns.
    g->setColumnStretch(2, 1);

    hardware_ = FormWidgets::Group("GBHardware", QStringLiteral("Camera and mount"), this);
    getImage_ = FormWidgets::Check("CBGetImage", QStringLiteral("Get image with INDI, Alpaca or MaxIm/DL camera"), hardware_);
    cameraEdit_ = FormWidgets::DataEdit("AscomCameraEdit", hardware_);
    cameraButton_ = FormWidgets::Button("AscomCameraButton", QStringLiteral("Choose..."), hardware_);
    exposure_ = new QSpinBox(hardware_);
    exposure_->setObjectName(QStringLiteral("ExposureUpDown"));
    // A stored exposure or binning outside these ranges is clamped by QSpinBox::setValue when
    // FillCameraControls shows it.
    exposure_->setRange(1, 60);
    binning_ = new QSpinBox(hardware_);
    binning_->setObjectName(QStringLiteral("BinningUpDown"));
    binning_->setRange(1, 2);
    filter_ = new QComboBox(hardware_);
    filter_->setObjectName(QStringLiteral("CBFilter"));
    WidgetTexts::SetTag(filter_, 1);  // the filter wheel's own names
    subframe_ = new QComboBox(hardware_);
    subframe_->setObjectName(QStringLiteral("CBSubframe"));
    // Three fixed items, so a stored SubframeIndex of 0 to 2 selects one and any larger value
    // shows no selection.
    subframe_->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%")});
    mountCheck_ = FormWidgets::Check("CBMount", QStringLiteral("Synchronize INDI or Alpaca mount"), hardware_);
    mountEdit_ = FormWidgets::DataEdit("MountEdit", hardware_);
    mountButton_ = FormWidgets::Button("MountButton", QStringLiteral("Choose..."), hardware_);
    auto* h = new QGridLayout(hardware_);
    h->addWidget(getImage_, 0, 0, 1, 4);
    h->addWidget(cameraEdit_, 1, 0, 1, 3);
    h->addWidget(cameraButton_, 1, 3);
    h->addWidget(FormWidgets::Label("LabExposure", QStringLiteral("Exposure (s)"), hardware_), 2, 0);
    h->addWidget(exposure_, 2, 1);
    h->addWidget(FormWidgets::Label("LabBinning", QStringLiteral("Binning"), hardware_), 2, 2);
    h->addWidget(binning_, 2, 3);
    h->addWidget(FormWidgets::Label("LabFilter", QStringLiteral("Filter"), hardware_), 3, 0);
    h->addWidget(filter_, 3, 1);
    h->addWidget(FormWidgets::Label("LabSubframe", QStringLiteral("Subframe"), hardware_), 3, 2);
    h->addWidget(subframe_, 3, 3);
    h->addWidget(mountCheck_, 4, 0, 1, 4);
    h->addWidget(mountEdit_, 5, 0, 1, 3);
    h->addWidget(mountButton_, 5, 3);
    h->setColumnStretch(1, 1);

    okButton_ = FormWidgets::Button("OkButton", QStringLiteral("OK"), this);
    okButton_->setDefault(true);
    cancelButton_ = FormWidgets::Button("CancelButton", QStringLiteral("Cancel"), this);
    advancedButton_ = FormWidgets::Button("AdvancedButton", QStringLiteral("Advanced"), this);
    indexButton_ = FormWidgets::Button("IndexButton", QStringLiteral("Index installation wizard"), this);
    loadButton_ = FormWidgets::Button("LoadButton", QStringLiteral("Load settings"), this);
    saveButton_ = FormWidgets::Button("SaveButton", QStringLiteral("Save settings"), this);
    auto* files = new QHBoxLayout;
    files->addWidget(loadButton_);
    files->addWidget(saveButton_);
    files->addWidget(indexButton_);
    files->addWidget(advancedButton_);
    files->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(general);
    layout->addWidget(hardware_);
    layout->addLayout(files);
    layout->addLayout(buttons);

    // toggled, unlike clicked, also fires when the code calls setChecked, which ShowSteps and the
    // uncheck timer rely on; the mount box uses clicked, so MountUncheckAction's setChecked(false)
    // does not re-enter MountCheckClick.
    connect(getImage_, &QCheckBox::toggled, this, &TSettingsForm::GetImageToggled);
    connect(cameraButton_, &QPushButton::clicked, this, &TSettingsForm::AscomCameraButtonClick);
    connect(mountCheck_, &QCheckBox::clicked, this, &TSettingsForm::MountCheckClick);
    connect(mountButton_, &QPushButton::clicked, this, &TSettingsForm::MountButtonClick);
    connect(okButton_, &QPushButton::clicked, this, &TSettingsForm::OkButtonClick);
    // Cancel only rejects: the kind, camera and mount already written to the store stay.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(loadButton_, &QPushButton::clicked, this, &TSettingsForm::LoadSettingsClick);
    connect(saveButton_, &QPushButton::clicked, this, &TSettingsForm::SaveSettingsClick);
    connect(indexButton_, &QPushButton::clicked, this,
            [this] { ShowIndexWizard(Settings(), this, serviceOptions_); });
    // Accepting the advanced options also presses OK here; if Validate or the camera test refuses,
    // this dialog stays open.
    connect(advancedButton_, &QPushButton::clicked, this, [this] {
        if (OpenAdvanced && OpenAdvanced(this))
            OkButtonClick();
    });
}

// Every row passed to GetDynText and ShowDynMessage below is registered here.
void TSettingsForm::RegisterDynTexts()
{
    AddDynText(IsMaximDlOn);
    AddDynText(FocalLengthUnreadable);
    AddDynText(PixelSizeUnreadable);
    AddDynText(SelectDeviceCamera);
    AddDynText(CaptureWithMaximDl);
    AddDynText(CaptureWithDeviceCamera);
    AddDynText(CaptureWithApt);
    AddDynText(CaptureWithAnyCamera);
    AddDynText(ConfirmOverwrite);
    AddDynText(SettingsFileUnreadable);
    AddDynText(SettingsFileUnwritable);
}

QString TSettingsForm::PixelSizeText(double pixelSize, const QLocale& locale)
{
    // Example: 0.5 formats as "0.50", loses its trailing zero to "0.5", and with a comma locale
    // becomes "0,5", the form Validate parses back through QLocale.
    QString text = QString::asprintf("%3.2lf", pixelSize).trimmed();
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text.trimmed();
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // Shows from the window system, such as a restore from minimised, keep what the user has
    // typed; only shows the program asks for refill the controls.
    if (event->spontaneous())
        return;
    ShowSteps();
}

void TSettingsForm::ShowSteps()
{
    const TProgramSettings& s = Settings();
    // Clearing inProgress_ lets the filter callback and the uncheck timer act again.
    inProgress_ = false;
    // A show displays the stored camera; it never asks for a new one.
    loading_ = true;
    advancedButton_->setVisible(bool(OpenAdvanced));
    // The controls are only disabled: the stored hardware is still shown in them.
    if (restricted_) {
        hardware_->setEnabled(false);
        autoSync_->setEnabled(false);
    }
    focalEdit_->setText(QString::number(s.FocalLength));
    pixelEdit_->setText(PixelSizeText(s.PixelSize));
    ignorePixel_->setChecked(s.IgnoreFitsPixel);
    ignoreFocal_->setChecked(s.IgnoreFitsFocalLength);
    autoSync_->setChecked(s.AutoSyncMount);
    // Hidden and empty until the camera kind is known; ContinueCameraChoice fills them again.
    ClearHardwareFields();
    // A device-camera kind without a device is not kept: the kind drops to none, so the box below
    // is left unchecked.
    if (s.CameraType == 2 && s.AscomCamera.isEmpty())
        store_.Change([](TProgramSettings& settings) { settings.CameraType = 0; });
    // Changing the box runs the camera handler; a box left as it was is handled below.
    getImage_->setChecked(s.CameraType != 0);
    mountCheck_->setChecked(!s.Mount.isEmpty());
    mountEdit_->setVisible(!s.Mount.isEmpty());
    mountButton_->setVisible(!s.Mount.isEmpty());
    // Trace: stored kind 1 and the box unchecked before, setChecked(true) fires toggled, and
    // GetImageToggled sees loading_, clears it and goes straight to ContinueCameraChoice(1); had
    // the box already been checked, nothing fires, loading_ is still true and this call does the
    // same work.
    if (loading_)
        GetImageToggled();
    SetCameraCaption();
    ShowDeviceTexts();
    cancelButton_->setFocus();
}

void TSettingsForm::ShowDeviceTexts()
{
    const TProgramSettings& s = Settings();
    // The description is shown when there is one; otherwise the bare device id, which may itself
    // be empty.
    cameraEdit_->setText(s.AscomCameraDescription.isEmpty() ? s.AscomCamera : s.AscomCameraDescription);
    mountEdit_->setText(s.MountDescription.isEmpty() ? s.Mount : s.MountDescription);
}

void TSettingsForm::ClearHardwareFields()
{
    exposure_->clear();
    binning_->clear();
    cameraEdit_->clear();
    // -1 leaves both combo boxes with no item selected.
    filter_->setCurrentIndex(-1);
    subframe_->setCurrentIndex(-1);
    cameraEdit_->hide();
    cameraButton_->hide();
}

void TSettingsForm::GetImageToggled()
{
    // loading_ is read and reset at once, so only the first call of a show skips the kind dialog;
    // every later toggle asks again.
    const bool loading = loading_;
    loading_ = false;
    inProgress_ = true;
    // The camera controls stay disabled until ContinueCameraChoice fills them, so nothing can be
    // picked mid-choice.
    filter_->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{filter_, subframe_, exposure_, binning_})
        w->setEnabled(false);
    if (!getImage_->isChecked()) {
        store_.Change([](TProgramSettings& s) { s.CameraType = 0; });
        ClearHardwareFields();
        inProgress_ = false;
        return;
    }
    if (loading) {
        ContinueCameraChoice(Settings().CameraType);
        return;
    }
    // Every way out without a camera ends here: the timer unchecks the box after UncheckMs, and
    // clearing inProgress_ first lets CameraUncheckAction do so.
    auto cancelled = [this] {
        cameraUncheck_->start(UncheckMs);
        ClearHardwareFields();
        inProgress_ = false;
    };
    int type = 0;
    {
        TSelCameraTypeForm select(this, type, Settings());
        // Only kind 1 or 2 goes on; a closed dialog or any other value left in type counts as
        // cancelled.
        if (select.exec() != QDialog::Accepted || (type != 1 && type != 2))
            return cancelled();
    }
    if (type == 1) {
        if (ShowDynMessage(IsMaximDlOn, MsgFlags::YesNo | MsgFlags::IconQuestion)
            != MsgResult::Yes)
            return cancelled();
        // MaxIm DL is linked before CameraType says so; it fills the filter names.
        getImage_->setEnabled(false);
        // Connect reports back through the callback, possibly after the form is gone: the QPointer
        // is null once the form is deleted, and the box stays disabled meanwhile so no second
        // choice can start.
        QPointer<TSettingsForm> self(this);
        camera_.MaxIm().Connect([self, cancelled](bool ok) {
            if (!self)
                return;
            self->getImage_->setEnabled(true);
            if (!ok)
                return cancelled();
            self->ContinueCameraChoice(1);
        });
        return;
    }
    // The chooser writes the chosen device, if any, into the store; AscomCamera empty afterwards
    // means none.
    ChooseAscomCamera(store_, this, ChooserOptions);
    const bool chosen = !Settings().AscomCamera.isEmpty();
    if (!chosen) {
        // The kind is taken all the same; the timer then unchecks the box, which sets it
        // back to none.
        cameraUncheck_->start(UncheckMs);
        ClearHardwareFields();
    }
    ContinueCameraChoice(2);
    // Filter names are only asked for when a device is actually chosen.
    if (chosen)
        ReadCameraFilters();
}

void TSettingsForm::ContinueCameraChoice(int type)
{
    // SetCameraCaption reads the kind back from the settings, so it is stored before the controls
    // and captions are refreshed.
    store_.Change([type](TProgramSettings& s) { s.CameraType = type; });
    FillCameraControls();
    ShowDeviceTexts();
    SetCameraCaption();
    inProgress_ = false;
}

void TSettingsForm::FillCameraControls()
{
    // Negative stored indices are raised to 0 in the store itself; a value past the end stays
    // stored but shows as no selection. Example: FilterIndex 3 with two filter names gives -1 in
    // the box, while SubframeIndex 1 selects 50%.
    if (Settings().FilterIndex < 0 || Settings().SubframeIndex < 0)
        store_.Change([](TProgramSettings& s) {
            s.FilterIndex = qMax(s.FilterIndex, 0);
            s.SubframeIndex = qMax(s.SubframeIndex, 0);
        });
    const TProgramSettings& s = Settings();
    filter_->clear();
    filter_->addItems(s.Filters);
    filter_->setCurrentIndex(s.FilterIndex < filter_->count() ? s.FilterIndex : -1);
    subframe_->setCurrentIndex(s.SubframeIndex < subframe_->count() ? s.SubframeIndex : -1);
    exposure_->setValue(s.Seconds);
    binning_->setValue(s.Binning);
    subframe_->setEnabled(true);
    exposure_->setEnabled(true);
    binning_->setEnabled(true);
    // With no filter names the list stays disabled.
    filter_->setEnabled(filter_->count() > 0);
}

// A newly chosen camera is asked for its filter wheel's names, as MaxIm DL is when it is
// chosen: the filter list then offers them.
void TSettingsForm::ReadCameraFilters()
{
    camera_.Disconnect();  // the camera may have been linked to the device chosen before
    QPointer<TSettingsForm> self(this);
    camera_.Connect([self](bool) {
        // The result is dropped when the form is gone, a new choice is running, the box was
        // unchecked or the kind is no longer a device camera; the connect flag is not looked at.
        if (!self || self->inProgress_ || !self->getImage_->isChecked()
            || self->Settings().CameraType != 2)
            return;
        const int index = self->filter_->currentIndex();
        self->filter_->clear();
        self->filter_->addItems(self->Settings().Filters);
        // The user's current pick wins over the stored index; either is checked against the new
        // list's length.
        const int wanted = index >= 0 ? index : self->Settings().FilterIndex;
        self->filter_->setCurrentIndex(wanted < self->filter_->count() ? wanted : -1);
        self->filter_->setEnabled(self->filter_->count() > 0);
    });
}

void TSettingsForm::SetCameraCaption()
{
    const TProgramSettings& s = Settings();
    // The captions map kind 1 to MaxIm DL, 2 to an INDI or Alpaca device and 3 to Astro
    // Photography Tool; any other kind gets the general caption.
    switch (s.CameraType) {
    case 1:
        getImage_->setText(GetDynText(CaptureWithMaximDl));
        cameraEdit_->hide();
        cameraButton_->hide();
        break;
    case 2:
        getImage_->setText(GetDynText(CaptureWithDeviceCamera));
        cameraEdit_->setVisible(!s.AscomCamera.isEmpty());
        cameraButton_->setVisible(!s.AscomCamera.isEmpty());
        break;
    case 3:
        getImage_->setText(GetDynText(CaptureWithApt));
        cameraEdit_->hide();
        cameraButton_->hide();
        // Kind 3 offers no filter list.
        filter_->clear();
        filter_->setEnabled(false);
        break;
    default:
        getImage_->setText(GetDynText(CaptureWithAnyCamera));
        break;
    }
}

void TSettingsForm::CameraUncheckAction()
{
    // Stopping covers the direct call from AscomCameraButtonClick while a timer run is still
    // pending.
    cameraUncheck_->stop();
    // Unchecking fires toggled, so GetImageToggled sets the kind to none; while a choice runs, the
    // box is left alone.
    if (!inProgress_)
        getImage_->setChecked(false);
    if (Settings().AscomCamera.isEmpty()) {
        // The description goes with the device, so ShowDeviceTexts finds no stale text afterwards.
        store_.Change([](TProgramSettings& s) { s.AscomCameraDescription.clear(); });
        cameraEdit_->hide();
        cameraButton_->hide();
    }
}

void TSettingsForm::AscomCameraButtonClick()
{
    // Kept to tell whether the chooser picked a different device, the only case that rereads the
    // filter names.
    const QString before = Settings().AscomCamera;
    ChooseAscomCamera(store_, this, ChooserOptions);
    ShowDeviceTexts();
    if (Settings().AscomCamera.isEmpty()) {
        // No device after the chooser: the same cleanup as a cancelled choice, done at once.
        CameraUncheckAction();
        return;
    }
    if (Settings().AscomCamera != before && Settings().CameraType == 2)
        ReadCameraFilters();
}

void TSettingsForm::ReconnectMount(bool wasConnected, const QString& before)
{
    // A connected mount goes on with the device just chosen.
    if (wasConnected && Settings().Mount != before) {
        mount_.Disconnect();
        mount_.Connect();
    }
}

void TSettingsForm::MountCheckClick(bool checked)
{
    const TProgramSettings& s = Settings();
    // Both are read before the chooser runs, so ReconnectMount can tell whether the device changed
    // under a connected mount.
    const bool wasConnected = mount_.IsConnected();
    const QString before = s.Mount;
    if (checked) {
        if (s.Mount.isEmpty())
            ChooseMountDriver(store_, this, ChooserOptions);
        // Still no mount after the chooser: the box goes back off and the edit and button hide.
        if (s.Mount.isEmpty()) {
            store_.Change([](TProgramSettings& settings) { settings.MountDescription.clear(); });
            mountEdit_->clear();
            MountUncheckAction();
            return;
        }
        ShowDeviceTexts();
        mountEdit_->show();
        mountButton_->show();
        ReconnectMount(wasConnected, before);
        return;
    }
    // Turning the box off drops the link and forgets the device and its description.
    mount_.Disconnect();
    store_.Change([](TProgramSettings& settings) {
        settings.Mount.clear();
        settings.MountDescription.clear();
    });
    mountEdit_->clear();
    MountUncheckAction();
}

void TSettingsForm::MountUncheckAction()
{
    mountCheck_->setChecked(false);
    // The edit and button hide only when no mount is stored.
    if (Settings().Mount.isEmpty()) {
        mountEdit_->hide();
        mountButton_->hide();
    }
}

void TSettingsForm::MountButtonClick()
{
    const bool wasConnected = mount_.IsConnected();
    const QString before = Settings().Mount;
    ChooseMountDriver(store_, this, ChooserOptions);
    ShowDeviceTexts();
    // The chooser left no mount: the link is dropped and the box unchecked.
    if (Settings().Mount.isEmpty()) {
        mount_.Disconnect();
        MountUncheckAction();
        return;
    }
    mountEdit_->show();
    mountButton_->show();
    ReconnectMount(wasConnected, before);
}

bool TSettingsForm::Validate(int& focal, double& pixel)
{
    bool ok = false;
    // toInt fails on decimals or empty text, so "1000.5" and "" both give the focal-length
    // message; the failing field takes the focus.
    focal = focalEdit_->text().trimmed().toInt(&ok);
    if (!ok || !ValidFocalLength(focal)) {
        ShowDynMessage(FocalLengthUnreadable, MsgFlags::IconError);
        focalEdit_->setFocus();
        return false;
    }
    // The default QLocale is the one PixelSizeText uses by default, so a value shown by the dialog
    // parses back.
    pixel = QLocale().toDouble(pixelEdit_->text().trimmed(), &ok);
    if (!ok || !ValidPixelSize(pixel)) {
        ShowDynMessage(PixelSizeUnreadable, MsgFlags::IconError);
        pixelEdit_->setFocus();
        return false;
    }
    return true;
}

void TSettingsForm::CopyControls(TProgramSettings& s) const
{
    bool ok = false;
    const int focal = focalEdit_->text().trimmed().toInt(&ok);
    if (ok && ValidFocalLength(focal))
        s.FocalLength = focal;
    const double pixel = QLocale().toDouble(pixelEdit_->text().trimmed(), &ok);
    if (ok && ValidPixelSize(pixel))
        s.PixelSize = pixel;
    s.IgnoreFitsPixel = ignorePixel_->isChecked();
    s.IgnoreFitsFocalLength = ignoreFocal_->isChecked();
    s.AutoSyncMount = autoSync_->isChecked();
    // The camera fields are copied only when a kind is set; with none, the stored values stay for
    // the next choice. A box with nothing selected stores -1, which FillCameraControls raises to 0
    // later.
    if (s.CameraType != 0) {
        s.Seconds = exposure_->value();
        s.Binning = binning_->value();
        s.FilterIndex = filter_->currentIndex();
        s.SubframeIndex = subframe_->currentIndex();
    }
}

void TSettingsForm::OkButtonClick()
{
    int focal = 0;
    double pixel = 0;
    // Nothing is copied until every value is good: a Cancel after a refused OK leaves the
    // settings as they were.
    if (!Validate(focal, pixel))
        return;
    // An empty camera edit means no device name or id to show, so none is chosen.
    if (Settings().CameraType == 2 && cameraEdit_->text().isEmpty()) {
        ShowDynMessage(SelectDeviceCamera, MsgFlags::IconError);
        // The chooser opens straight after the message; the dialog stays open whatever is picked.
        AscomCameraButtonClick();
        return;
    }
    // The controls and the FirstSettingsDone mark reach the store in one change.
    store_.Change([this](TProgramSettings& s) {
        CopyControls(s);
        s.FirstSettingsDone = true;
    });
    accept();
}

void TSettingsForm::LoadSettingsClick()
{
    // A set LoadFileChooser replaces the platform dialog.
    const QString path = LoadFileChooser
        ? LoadFileChooser()
        : QFileDialog::getOpenFileName(this, loadButton_->text(), QString(),
                                       QStringLiteral("Orvane settings (*.orvs)"));
    // Also skips directories and paths that no longer exist.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    bool loaded = false;
    // loaded is set inside the change; settings read before a failure stay in the store.
    store_.Change([&path, &loaded](TProgramSettings& s) { loaded = s.LoadFromXml(path); });
    if (!loaded) {
        QString text, caption;
        Translator()->LookupMessage(SettingsFileUnreadable.KeyText(), text, caption);
        AppMessageBox(FillPlaceholder(text, QStringLiteral("FileName"), path), caption,
                      MsgFlags::IconError);
    }
    // Runs after success and failure alike, so the controls show what was loaded, even partly;
    // values typed but not yet confirmed are replaced.
    ShowSteps();
}

void TSettingsForm::SaveSettingsClick()
{
    QString path;
    if (SaveFileChooser) {
        path = SaveFileChooser();
    } else {
        QFileDialog dialog(this, saveButton_->text(), QString(),
                           QStringLiteral("Orvane settings (*.orvs)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("orvs"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked below
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    // Applies to SaveFileChooser paths too: "dir/mine" becomes "dir/mine.orvs", while a name with
    // another suffix, such as ".xml", is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".orvs");
    // What the dialog shows is what is saved; the settings themselves change only at OK.
    TProgramSettings shown = Settings();
    CopyControls(shown);
    // The question comes after the suffix is added, so it names the file actually written.
    if (QFileInfo::exists(path)) {
        QString text, caption;
        Translator()->LookupMessage(ConfirmOverwrite.KeyText(), text, caption);
        if (AppMessageBox(FillPlaceholder(text, QStringLiteral("FileName"), path), caption,
                          MsgFlags::YesNo | MsgFlags::IconQuestion)
            != MsgResult::Yes)
            return;
    }
    // A failed save leaves the store as it was; only the copy was written from.
    if (!shown.SaveToXml(path)) {
        QString text, caption;
        Translator()->LookupMessage(SettingsFileUnwritable.KeyText(), text, caption);
        AppMessageBox(FillPlaceholder(text, QStringLiteral("FileName"), path), caption,
                      MsgFlags::IconError);
    }
}

bool ShowSettingsDialog(TSettingsStore& store, TMount& mount, TCamera& camera, QWidget* parent,
                        bool restricted, const TSettingsDialogParts& parts)
{
    // The form lives on the stack for the modal run; OpenAdvanced is set before exec so the first
    // show can decide the Advanced button's visibility.
    TSettingsForm form(parent, restricted, parts.ServiceOptions, mount, camera, store);
    form.OpenAdvanced = parts.OpenAdvanced;
    return form.exec() == QDialog::Accepted;
}
