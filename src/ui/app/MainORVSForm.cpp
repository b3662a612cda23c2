/*
 * Builds and runs the main window: file row, results group, solve and view buttons, device boxes,
 * solving and install panels and a three-field status bar, all with fixed object names. The
 * constructor wires the session and timers, then queues StartTimerTimer. Its start-up flow may
 * install the solver; StartUpChecked and StartUpHistoryShown then restore the last file, run any
 * command-line mode and start the idle timer. Solves pass through StartSolveCall, which checks
 * result paths, asks the near hint and hands a request to the session. BindSolveFlow answers the
 * flow's questions and ShowSolve shows its result. busy_ and closing_ gate re-entry throughout.
 */
#include "ui/app/MainORVSForm.h"

#include "ui/app/AboutForm.h"
#include "app/MainTexts.h"
#include "ui/app/OtherWindows.h"
#include "app/ResultDisplay.h"
#include "app/SolveFileCall.h"
#include "app/SolveFileMode.h"
#include "app/Session.h"
#include "app/StartUp.h"
#include "app/StartUpFlow.h"
#include "astro/AngleText.h"
#include "ui/app/NearSolveForm.h"
#include "db/DMGenerale.h"
#include "db/SolveLog.h"
#include "devices/Camera.h"
#include "devices/CaptureSolveJob.h"
#include "devices/Mount.h"
#include "ui/devices/MountPadForm.h"
#include "ui/devices/PointingCheckForm.h"
#include "ui/i18n/WidgetTexts.h"
#include "install/FileDownload.h"
#include "ui/install/IndexForm.h"
#include "install/IndexServer.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"
#include "view/Catalog.h"
#include "ui/view/ViewForm.h"
#include "ui/view/ViewTextForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextStream>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int LongRunMs = 60000;
// StartDelayMs is the single-shot delay of startTimer_, restarted after accepted settings. IdleMs
// paces IdleTimerTimer. SolvedColourMs is how long a user's solved result stays highlighted in the
// status bar.
constexpr int StartDelayMs = 500;
constexpr int IdleMs = 500;
constexpr int SolvedColourMs = 8000;

// Qt file-dialog filters separated by ";;": the first entry accepts FITS and JPEG extensions
// together, the others one kind each.
const QString ImageFilter = QStringLiteral(
    "File (*.fit *.fits *.fts *.jpg *.jpeg);;FITS file (*.fit *.fits *.fts);;JPEG file (*.jpg *.jpeg)");
const QString SettingsFilter = QStringLiteral("Configuration file (*.orvs)");

// Sets the Qt object name and returns the same widget, so creation and naming fit in one
// expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

// A read-only result field: data, never translated.
QLineEdit* resultEdit(QWidget* parent, const char* name, int width)
{
    auto* edit = named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    // ClickFocus keeps Tab from stopping on result fields, while a click still lets the user
    // select and copy a value.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignCenter);
    WidgetTexts::SetTag(edit, 1);
    return edit;
}

void printLine(const QString& text)
{
    // Qt::endl flushes standard error at once, so a command-line caller sees each line even if the
    // program ends right after.
    QTextStream(stderr) << text << Qt::endl;
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------

TMainORVSForm::TMainORVSForm(const QStringList& args, QWidget* parent)
    : QMainWindow(parent)
    , SettingsDialog(OpenSettingsDialog)
    , OpenWithDesktop([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , args_(args)
    , session_(std::make_unique<TSession>())
    , settings_(&session_->Settings())
    , camera_(&session_->Camera())
    , mount_(&session_->Mount())
    , queue_(&session_->Queue())
    , duties_(*this, *settings_, [this] { RegisterDynTexts(); })
{
    // settings_, camera_, mount_ and queue_ all point into session_, so they stay usable only
    // while session_ lives; the destructor still calls queue_.
    setObjectName(QStringLiteral("MainORVSForm"));
    setWindowTitle(QStringLiteral("Orvane"));

    // Widgets and menus must exist before duties_.FormShow and before SetAngleLabel and MenuItem
    // below, which use them.
    BuildWindow();
    BuildMenus();
    adjustSize();
    // Placement, translator, run-time texts, the user's language.
    duties_.FormShow();
    // MainText lookups ask the translator first. No translator, or an empty translation, counts as
    // missing, and the caller falls back to its default text. The destructor and closeEvent unset
    // this source again, since the lambda captures this.
    SetMainTextSource([this](const QString& key, QString& text) {
        if (!duties_.Translator())
            return false;
        text = duties_.Translator()->LookupText(key);
        return !text.isEmpty();
    });
    SetAngleLabel();
    // The upload item is hidden while no translation language is chosen (TrLangId 0).
    MenuItem(QStringLiteral("UploadTranslationMenu"))->setVisible(settings_->TrLangId != 0);
    // The translate button sits at the right end of the menu bar, clear of the controls.
    menuBar()->setCornerWidget(duties_.TranslateButton(), Qt::TopRightCorner);
    duties_.UpdateTranslateButton();
    // The duties object's own click handling is removed, so TranslateButtonClick runs alone; it
    // holds busy_ and refreshes the window's labels afterwards.
    disconnect(duties_.TranslateButton(), &QToolButton::clicked, nullptr, nullptr);
    connect(duties_.TranslateButton(), &QToolButton::clicked, this, &TMainORVSForm::TranslateButtonClick);

    // This window is the running Orvane: other programs reach it here.
    QString error;
    // A failure to listen is only written to standard error; the window runs on without requests
    // from other programs.
    if (!session_->Listen(error))
        printLine("Orvane: other programs cannot reach this window (" + error + ")");
    // Requests from other programs end up here: a close request goes through the queued
    // CloseLater, a raise request through RaiseWindow.
    connect(session_.get(), &TSession::CloseRequested, this, &TMainORVSForm::CloseLater);
    connect(session_.get(), &TSession::RaiseRequested, this, &TMainORVSForm::RaiseWindow);
    connect(session_.get(), &TSession::Ended, this, &TMainORVSForm::Finished);
    // Device errors are shown with the session's own text, caption and flags.
    connect(session_.get(), &TSession::DeviceError, this,
            [](const QString& text, const QString& caption, int flags) { AppMessageBox(text, caption, flags); });

    // startTimer_ is single-shot and reused: SettingsMenuClick starts it after accepted settings
    // so the start-up checks run again after the delay.
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(StartDelayMs);
    connect(startTimer_, &QTimer::timeout, this, &TMainORVSForm::StartTimerTimer);
    // idleTimer_ repeats every IdleMs, but StartUpHistoryShown starts it only once the start-up
    // has finished.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(IdleMs);
    connect(idleTimer_, &QTimer::timeout, this, &TMainORVSForm::IdleTimerTimer);
    timerSolved_ = new QTimer(this);
    timerSolved_->setSingleShot(true);
    timerSolved_->setInterval(SolvedColourMs);
    connect(timerSolved_, &QTimer::timeout, this, &TMainORVSForm::TimerSolvedTimer);
    // timerWait_ stops itself at its first timeout, so each start acts as one wait whose end shows
    // in isActive().
    timerWait_ = new QTimer(this);
    connect(timerWait_, &QTimer::timeout, timerWait_, &QTimer::stop);

    // The start-up sequence runs once the window is on the screen, so its messages and
    // dialogs have their window behind them.
    QTimer::singleShot(0, this, &TMainORVSForm::StartTimerTimer);
}

// closing_ is set before the queue stops, so any handler run during StopAll finds the window
// closing. The text source is unset first because its lambda captures this.
TMainORVSForm::~TMainORVSForm()
{
    duties_.WindowDestroyed();
    SetMainTextSource({});
    closing_ = true;
    queue_->StopAll();
}

// Lays out the central widget as a file row, then results beside the buttons, then three panels
// stacked in one place. The connection, solving and install panels are switched by
// ShowSolvingPanel, RefreshButtons, InstallSolver and InstallFinished.
void TMainORVSForm::BuildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanMain"));
    auto* layout = new QVBoxLayout(central);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(label(central, "LabFile", QStringLiteral("Image file")));
    fileEdit_ = named(new QLineEdit(central), "FileEdit");
    fileRow->addWidget(fileEdit_, 1);
    openFileButton_ = named(new QToolButton(central), "OpenFileButton");
    openFileButton_->setText(QStringLiteral("..."));
    openFileButton_->setToolTip(QStringLiteral("Choose an image file"));
    fileRow->addWidget(openFileButton_);
    layout->addLayout(fileRow);

    auto* middle = new QHBoxLayout;
    auto* results = named(new QGroupBox(QStringLiteral("Astrometry results"), central), "GBResults");
    resultsGroup_ = results;
    auto* grid = new QGridLayout(results);
    raHourEdit_ = resultEdit(results, "RaHourEdit", 36);
    raMinEdit_ = resultEdit(results, "RaMinEdit", 36);
    raSecEdit_ = resultEdit(results, "RaSecEdit", 36);
    decDegEdit_ = resultEdit(results, "DecDegEdit", 44);
    decMinEdit_ = resultEdit(results, "DecMinEdit", 36);
    decSecEdit_ = resultEdit(results, "DecSecEdit", 36);
    imageWEdit_ = resultEdit(results, "ImageWEdit", 60);
    imageHEdit_ = resultEdit(results, "ImageHEdit", 60);
    fovWEdit_ = resultEdit(results, "FovWEdit", 60);
    fovHEdit_ = resultEdit(results, "FovHEdit", 60);
    focalEdit_ = resultEdit(results, "FocalEdit", 100);
    scaleEdit_ = resultEdit(results, "ScaleEdit", 110);
    pixelEdit_ = resultEdit(results, "PixelEdit", 100);
    rotazEdit_ = resultEdit(results, "RotazEdit", 110);
    // Puts a title in column 0 and the cells from column 1 on. The R.A. row fills columns 0 to 6
    // (h, m and s each after their field), which leaves column 7 for the epoch panel.
    const auto row = [&](int r, QLabel* title, std::initializer_list<QWidget*> cells) {
        grid->addWidget(title, r, 0);
        int c = 1;
        for (QWidget* w : cells)
            grid->addWidget(w, r, c++);
    };
    row(0, label(results, "LabRA", QStringLiteral("R.A.")),
        {raHourEdit_, label(results, "LabRaH", QStringLiteral("h")), raMinEdit_,
         label(results, "LabRaM", QStringLiteral("m")), raSecEdit_, label(results, "LabRaS", QStringLiteral("s"))});
    row(1, label(results, "LabDec", QStringLiteral("Dec.")),
        {decDegEdit_, label(results, "LabDecD", QStringLiteral("\u00B0")), decMinEdit_,
         label(results, "LabDecM", QStringLiteral("'")), decSecEdit_, label(results, "LabDecS", QStringLiteral("\""))});
    panEpoch_ = named(new QLabel(QStringLiteral("J2000"), results), "PanEpoch");
    panEpoch_->setFrameShape(QFrame::StyledPanel);
    panEpoch_->setAlignment(Qt::AlignCenter);
    WidgetTexts::SetTag(panEpoch_, 1);
    // The epoch panel sits in column 7 and spans the R.A. and Dec. rows.
    grid->addWidget(panEpoch_, 0, 7, 2, 1);
    row(2, label(results, "LabImage", QStringLiteral("Image size")),
        {imageWEdit_, label(results, "LabImageX", QStringLiteral("x")), imageHEdit_,
         label(results, "LabImagePx", QStringLiteral("px"))});
    row(3, label(results, "LabFov", QStringLiteral("Field of view")),
        {fovWEdit_, label(results, "LabFovX", QStringLiteral("x")), fovHEdit_});
    auto* right = new QGridLayout;
    right->addWidget(label(results, "LabFocal", QStringLiteral("Focal length")), 0, 0);
    right->addWidget(focalEdit_, 0, 1);
    right->addWidget(label(results, "LabScale", QStringLiteral("Scale")), 1, 0);
    right->addWidget(scaleEdit_, 1, 1);
    right->addWidget(label(results, "LabPixel", QStringLiteral("Pixel size")), 2, 0);
    right->addWidget(pixelEdit_, 2, 1);
    labCameraAngle_ = label(results, "LabCameraAngle", QStringLiteral("Camera angle"));
    WidgetTexts::SetTag(labCameraAngle_, 1);  // set from a run-time text
    right->addWidget(labCameraAngle_, 3, 0);
    right->addWidget(rotazEdit_, 3, 1);
    // The focal, scale, pixel and angle block sits under the epoch in column 7, spanning rows 2 to
    // 4.
    grid->addLayout(right, 2, 7, 3, 1);
    middle->addWidget(results, 1);

    auto* buttons = new QVBoxLayout;
    plateSolveButton_ = named(new QPushButton(QStringLiteral("Plate solve"), central), "PlateSolveButton");
    // "&&" shows one literal ampersand; a single "&" would make the next letter a keyboard
    // mnemonic.
    clickAndPlateButton_ = named(new QPushButton(QStringLiteral("Click && Plate solve"), central),
                                 "ClickAndPlateButton");
    viewButton_ = named(new QPushButton(QStringLiteral("View image file"), central), "ViewButton");
    browseButton_ = named(new QPushButton(QStringLiteral("Browse solved image"), central), "BrowseButton");
    exitButton_ = named(new QPushButton(QStringLiteral("Exit"), central), "ExitButton");
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(exitButton_);
    // Browse starts hidden; ShowResultButtons later swaps it with View, depending on whether the
    // last result is solved.
    browseButton_->hide();
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);

    connectionsPanel_ = named(new QWidget(central), "PanConnections");
    auto* connections = new QHBoxLayout(connectionsPanel_);
    connections->setContentsMargins(0, 0, 0, 0);
    cbConnectCamera_ = named(new QCheckBox(QStringLiteral("Connect camera"), connectionsPanel_), "CBConnectCamera");
    cbConnectMount_ = named(new QCheckBox(QStringLiteral("Connect mount"), connectionsPanel_), "CBConnectMount");
    connections->addWidget(cbConnectCamera_);
    connections->addWidget(cbConnectMount_);
    connections->addStretch(1);
    layout->addWidget(connectionsPanel_);

    solvingPanel_ = named(new QWidget(central), "PanSolving");
    auto* solving = new QHBoxLayout(solvingPanel_);
    solving->setContentsMargins(0, 0, 0, 0);
    panProgress_ = named(new QLabel(solvingPanel_), "PanProgress");
    panProgress_->setFrameShape(QFrame::StyledPanel);
    WidgetTexts::SetTag(panProgress_, 1);
    stopButton_ = named(new QPushButton(QStringLiteral("Abort plate solving"), solvingPanel_), "StopButton");
    solving->addWidget(panProgress_, 1);
    solving->addWidget(stopButton_);
    solvingPanel_->hide();
    layout->addWidget(solvingPanel_);

    installPanel_ = named(new QWidget(central), "PanInstall");
    auto* install = new QHBoxLayout(installPanel_);
    install->setContentsMargins(0, 0, 0, 0);
    labPercent_ = label(installPanel_, "LabPercent", QStringLiteral("0%"));
    WidgetTexts::SetTag(labPercent_, 1);
    installProgress_ = named(new QProgressBar(installPanel_), "InstallProgressBar");
    installAbortButton_ = named(new QPushButton(QStringLiteral("Abort"), installPanel_), "InstallAbortButton");
    install->addWidget(labPercent_);
    install->addWidget(installProgress_, 1);
    install->addWidget(installAbortButton_);
    installPanel_->hide();
    layout->addWidget(installPanel_);
    setCentralWidget(central);

    auto* bar = named(new QStatusBar(this), "StatusBar");
    bar->setSizeGripEnabled(false);
    // Three status fields stretched 2:1:1. Field 0 shows the mount position, field 1 the camera
    // state, and field 2 solve results and messages from Say.
    for (int i = 0; i < 3; ++i) {
        panSBar_[i] = new QLabel(bar);
        panSBar_[i]->setObjectName(QStringLiteral("PanSBar%1").arg(i));
        panSBar_[i]->setAutoFillBackground(true);
        WidgetTexts::SetTag(panSBar_[i], 1);  // run-time texts only
        bar->addWidget(panSBar_[i], i == 0 ? 2 : 1);
    }
    setStatusBar(bar);

    connect(openFileButton_, &QToolButton::clicked, this, &TMainORVSForm::OpenFileButtonClick);
    connect(plateSolveButton_, &QPushButton::clicked, this, &TMainORVSForm::PlateSolveButtonClick);
    connect(clickAndPlateButton_, &QPushButton::clicked, this, &TMainORVSForm::ClickAndPlateButtonClick);
    connect(viewButton_, &QPushButton::clicked, this, &TMainORVSForm::ViewButtonClick);
    connect(browseButton_, &QPushButton::clicked, this, &TMainORVSForm::BrowseButtonClick);
    connect(exitButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(stopButton_, &QPushButton::clicked, this, &TMainORVSForm::StopButtonClick);
    // Abort reaches the running download installation, if there is one; other installations have
    // nothing to abort.
    connect(installAbortButton_, &QPushButton::clicked, this, [this] {
        if (install_)
            install_->Abort();
    });
    connect(cbConnectCamera_, &QCheckBox::clicked, this, &TMainORVSForm::ConnectCameraClick);
    connect(cbConnectMount_, &QCheckBox::clicked, this, &TMainORVSForm::ConnectMountClick);
    // Any text change, programmatic or typed, clears the shown results but not the solve log. Code
    // that must keep the results sets the text under a QSignalBlocker.
    connect(fileEdit_, &QLineEdit::textChanged, this, [this] { ClearResults(false); });
    // A finished edit refreshes the buttons for the new text, except while busy_ marks a modal
    // dialog or an idle pass.
    connect(fileEdit_, &QLineEdit::editingFinished, this, [this] {
        if (!busy_)
            RefreshButtons();
    });
    // Shift or Ctrl held on a solve button: the next solve shows its command instead.
    plateSolveButton_->installEventFilter(this);
    clickAndPlateButton_->installEventFilter(this);
}

// The caption is read as UTF-8 and the object name as Latin-1; MenuItem and OtherWindowMenuClick
// find the action by that name.
QAction* TMainORVSForm::AddMenuItem(QMenu* menu, const char* name, const char* text,
                                    void (TMainORVSForm::*slot)())
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void TMainORVSForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // Each top-level menu is kept in menus_, which MenuItem searches and EnableMenus switches as a
    // whole.
    const auto menu = [&](const char* name, const char* title) {
        QMenu* m = bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromLatin1(name));
        menus_.append(m);
        return m;
    };
    QMenu* file = menu("FileMenu", "&File");
    AddMenuItem(file, "LoadSettingsMenu", "Load settings...", &TMainORVSForm::LoadSettingsMenuClick);
    AddMenuItem(file, "SaveSettingsMenu", "Save settings as...", &TMainORVSForm::SaveSettingsMenuClick);
    file->addSeparator();
    AddMenuItem(file, "ViewLogMenu", "View log file", &TMainORVSForm::ViewLogMenuClick);
    AddMenuItem(file, "ViewWcsMenu", "View wcs file", &TMainORVSForm::ViewWcsMenuClick);
    file->addSeparator();
    // AddMenuItem accepts only void members of this class and close() returns bool, so Exit is
    // connected here directly.
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("ExitMenu"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("EditMenu", "&Edit");
    AddMenuItem(edit, "ClearResultsMenu", "Clear astrometry results", &TMainORVSForm::ClearResultsMenuClick);
    AddMenuItem(edit, "ClearHistoryMenu", "Clear astrometry plate solved history",
                &TMainORVSForm::ClearHistoryMenuClick);

    QMenu* settings = menu("SettingsMenuGroup", "&Settings");
    AddMenuItem(settings, "SettingsMenu", "Plate solver settings...", &TMainORVSForm::SettingsMenuClick);
    AddMenuItem(settings, "LocationMenu", "Location settings...", &TMainORVSForm::LocationMenuClick);
    // Several items share OtherWindowMenuClick, which tells them apart by the action's object
    // name.
    AddMenuItem(settings, "AssistantMenu", "Settings assistant...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(settings, "IndexWizardMenu", "Index installation wizard...", &TMainORVSForm::IndexWizardMenuClick);

    QMenu* tools = menu("ToolsMenu", "&Tools");
    AddMenuItem(tools, "PolarAlignMenu", "Fast Polar Alignment (beta)...", &TMainORVSForm::FastAlignMenuClick);
    AddMenuItem(tools, "PointingCheckMenu", "Pointing check...", &TMainORVSForm::PointingCheckMenuClick);
    AddMenuItem(tools, "SequenceMenu", "Sequence analysis...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(tools, "KeypadMenu", "Keypad", &TMainORVSForm::KeypadMenuClick);

    QMenu* language = menu("LanguageMenu", "&Language");
    AddMenuItem(language, "SelectLanguageMenu", "Select Language...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(language, "UploadTranslationMenu", "Upload language translation",
                &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(language, "TranslateButtonMenu", "Hide / Show translation button",
                &TMainORVSForm::TranslateButtonMenuClick);

    QMenu* help = menu("HelpMenu", "&Help");
    AddMenuItem(help, "UsingMenu", "Using Orvane...", &TMainORVSForm::UsingMenuClick);
    AddMenuItem(help, "CheckUpdatesMenu", "Check for Updates...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(help, "SupportMenu", "Support request...", &TMainORVSForm::OtherWindowMenuClick);
    help->addSeparator();
    AddMenuItem(help, "AboutMenu", "About Orvane...", &TMainORVSForm::AboutMenuClick);
}

// Linear search of every action in every menu by object name. An unknown name gives nullptr, so
// the callers below depend on the names created in BuildMenus.
QAction* TMainORVSForm::MenuItem(const QString& name) const
{
    for (QMenu* m : menus_)
        for (QAction* a : m->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

void TMainORVSForm::RegisterDynTexts()
{
    // Registers every row of the main text table with duties_: the key is converted from Latin-1,
    // the caption and the default text from UTF-8.
    for (const TMainTextRow& row : MainTextTable())
        duties_.AddDynText(row.Kind, QString::fromLatin1(row.Key), QString::fromUtf8(row.Caption),
                           QString::fromUtf8(row.Default));
}

QString TMainORVSForm::Text(const QString& key) const
{
    return MainText(key);
}

int TMainORVSForm::ShowMessage(const QString& key, int flags)
{
    return AppMessageBox(MainText(key), MainCaption(key), flags);
}

// AngleMode 1 labels the rotation field with the CamAngle text; any other value uses PosAngle.
void TMainORVSForm::SetAngleLabel()
{
    labCameraAngle_->setText(Text(settings_->AngleMode == 1 ? QStringLiteral("CamAngle")
                                                            : QStringLiteral("PosAngle")));
}

void TMainORVSForm::mousePressEvent(QMouseEvent* event)
{
    // FormMouseDown may consume the press itself; only an unconsumed press reaches the normal
    // handling.
    if (!duties_.FormMouseDown(*event))
        QMainWindow::mousePressEvent(event);
}

bool TMainORVSForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on the two solve buttons are watched. Shift or Ctrl sets debugNext_, and the
    // click handler that follows reads and clears it. The event itself goes on to the base filter.
    if (event->type() == QEvent::MouseButtonPress
        && (watched == plateSolveButton_ || watched == clickAndPlateButton_)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            debugNext_ = true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- start-up --------------------------------------------------------------------------------

bool TMainORVSForm::CommandRunRequested() const
{
    // A caller's run ("/solve", "/solvefile" with its files) never waits for a person.
    const QString mode = args_.isEmpty() ? QString() : args_.first().toLower();
    // A command already taken (commandRun_) means a later start-up, after settings, is not a
    // command run again. "/solvefile" needs at least two more arguments: "/solvefile in.fits
    // out.txt" has size 3 and passes, size 2 does not.
    return !commandRun_
        && (mode == QLatin1String("/solve") || (mode == QLatin1String("/solvefile") && args_.size() > 2));
}

void TMainORVSForm::StartTimerTimer()
{
    // The timer is stopped first because this method is also called directly at creation. It
    // returns at once while startUp_ still points to a flow, so two start-up flows never run
    // together.
    startTimer_->stop();
    if (closing_ || startUp_)
        return;
    // The window is frozen at its laid-out size, so later swaps between panels never resize it.
    setFixedSize(size());
    plateSolveButton_->setEnabled(false);
    solvingPanel_->hide();
    installPanel_->hide();
    installProgress_->hide();
    connectionsPanel_->show();
    // The log and WCS menu items stay disabled until a solve leaves a log file or WCS lines.
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    SetAngleLabel();

    auto* flow = new TStartUpFlow(*settings_, CommandRunRequested(), this);
    startUp_ = flow;
    // For a command run a notice goes to the status bar and standard error, otherwise to a message
    // box, so a command run never waits on a click.
    connect(flow, &TStartUpFlow::Notice, this, [this, flow](const QString& key) {
        if (flow->CommandRun())
            Say(Text(key));
        else
            ShowMessage(key, MsgFlags::IconInformation);
    });
    connect(flow, &TStartUpFlow::InstallWanted, this, [this, flow] {
        // The callback holds a QPointer, so an installation that ends after the flow is gone does
        // nothing.
        InstallSolver(!flow->CommandRun(), [flow = QPointer<TStartUpFlow>(flow)](bool ok, const QString& reason) {
            if (flow)
                flow->InstallDone(ok, reason);
        });
    });
    // Queued, so the modal box opens from the event loop after the flow's signal has returned; the
    // answer then goes back to the same flow.
    connect(flow, &TStartUpFlow::Question, this, [this, flow](const QString& key, int flags) {
        const int answer = ShowMessage(key, flags);
        flow->Answer(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TStartUpFlow::IndexWizardWanted, this, [this, flow] {
        IndexWizardMenuClick();
        flow->WizardDone();
    }, Qt::QueuedConnection);
    connect(flow, &TStartUpFlow::Finished, this, [this, flow](bool ok, const QString& reason) {
        // deleteLater frees the flow only when control returns to the event loop, so reading
        // CommandRun just after is still valid.
        flow->deleteLater();
        StartUpChecked(ok, reason, flow->CommandRun());
    });
    flow->Start();
}

void TMainORVSForm::StartUpChecked(bool ok, const QString& reason, bool commandRun)
{
    if (closing_)
        return;
    // A failed start-up always closes the window. For a "/solvefile" run the reason is still
    // written to the caller's output file, but only if that path passes the same refusal check as
    // a solve and its folder exists.
    if (!ok) {
        if (commandRun) {
            // The caller still gets its answer, and nobody has to click anything.
            Say(reason);
            TCommandLine command;
            if (ParseCommandLine(args_, *settings_, command, false) == ParseResult::GoOn
                && command.CommandMode == CommandMode::SolveFile
                && ResultPathRefusal(command.CommandFile, command.CommandOutput).isEmpty()
                && QFileInfo(QFileInfo(command.CommandOutput).absolutePath()).isDir())
                WriteSolveFailureFile(command.CommandOutput, reason);
        } else if (!reason.isEmpty()) {
            // An interactive failure without a reason closes silently.
            AppMessageBox(reason, MainCaption(QStringLiteral("ErrFolder")), MsgFlags::IconError);
        }
        CloseLater();
        return;
    }
    {
        // The last file is restored without textChanged firing; ClearResults is then called
        // explicitly, which resets the epoch and the buttons.
        const QSignalBlocker quiet(fileEdit_);
        fileEdit_->setText(settings_->LastFileName);
    }
    ClearResults(false);
    // Without a last file the history step is skipped. Otherwise ShowHistory may replay its logged
    // solution first, and it continues here from its callback.
    if (settings_->LastFileName.isEmpty())
        StartUpHistoryShown();
    else
        ShowHistory([this](const TSolverOutput&) { StartUpHistoryShown(); });
}

void TMainORVSForm::StartUpHistoryShown()
{
    // closing_ is tested again after RunCommandMode, since the dialogs or the solve it can start
    // run the event loop, and the window may be closed meanwhile.
    if (closing_)
        return;
    RefreshButtons();
    // Command-line modes run once: a set commandRun_ skips them when the start-up reruns after
    // settings.
    if (!commandRun_)
        RunCommandMode();
    if (closing_)
        return;
    // started_ and StartUpFinished mark the end of start-up; only from now does the idle timer
    // poll the devices.
    started_ = true;
    idleTimer_->start();
    emit StartUpFinished();
}

void TMainORVSForm::RunCommandMode()
{
    // The parser is told whether the click-and-solve button is enabled; RefreshButtons enables it
    // only while the file field has text.
    const int parsed = ParseCommandLine(args_, *settings_, command_, clickAndPlateButton_->isEnabled());
    switch (parsed) {
    case ParseResult::GoOn:
        if (command_.CommandMode == CommandMode::SolveCamera) {
            commandRun_ = true;
            StartCapture(CommandMode::SolveCamera);
        } else if (command_.CommandMode == CommandMode::SolveFile) {
            commandRun_ = true;
            {
                const QSignalBlocker quiet(fileEdit_);
                fileEdit_->setText(Text(QStringLiteral("ExtFile")));
            }
            EnableMenus(false);
            TSolveCall call;
            call.Sender = this;
            call.HasSender = true;
            call.Path = command_.CommandFile;
            call.ResultFile = command_.CommandOutput;
            call.CommandMode = CommandMode::SolveFile;
            // Whatever the result, the menus come back and the window closes through the queue
            // once the solve has ended.
            call.Then = [this](const TSolverOutput&) {
                EnableMenus(true);
                CloseLater();
            };
            StartSolveCall(call);
        } else if (args_.size() == 1 && QFileInfo(args_.first()).isFile()) {
            // "orvane photo.fits", as the desktop opens an image with the program.
            commandRun_ = true;
            ChooseFile(QFileInfo(args_.first()).absoluteFilePath());
        }
        break;
    case ParseResult::SettingsNeeded:
    case ParseResult::ShowSettings:
        // Both open the settings after this start-up returns, but only ShowSettings counts as a
        // command run.
        commandRun_ = parsed == ParseResult::ShowSettings;
        // Runs after this start-up has ended, as a click on the menu would.
        QTimer::singleShot(0, this, &TMainORVSForm::SettingsMenuClick);
        break;
    case ParseResult::ShowIndexWizard:
        commandRun_ = true;
        QTimer::singleShot(0, this, &TMainORVSForm::IndexWizardMenuClick);
        break;
    }
}

void TMainORVSForm::Say(const QString& text)
{
    // Clears any highlight left by a solved result. The text goes to field 2 and to standard error
    // with carriage returns turned into spaces: "A\rB" shows as "A B".
    panSBar_[2]->setStyleSheet(QString());
    panSBar_[2]->setText(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    printLine("Orvane: " + QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

void TMainORVSForm::InstallSolver(bool interactive, std::function<void(bool, const QString&)> done)
{
    // Swaps the connection row for the install panel and locks the menus and result buttons for
    // the whole installation; InstallFinished undoes each of these steps.
    labPercent_->setText(QStringLiteral("0%"));
    installProgress_->setValue(0);
    ShowResultButtons(false);
    EnableMenus(false);
    connectionsPanel_->hide();
    installPanel_->show();
    installProgress_->show();

    // Failures are told by the caller of the installation, once.
    const auto finish = [this, done](bool ok, const QString& reason) {
        QTimer::singleShot(0, this, [this, ok, reason, done] { InstallFinished(ok, reason, done); });
    };
    QString reason;
    const QString server = IndexServerAddress(*settings_);
    // No server configured means a local package is assembled instead. A server address that gives
    // no download URL fails at once, with the parser's reason prefixed by "IndexServer: ".
    const QUrl base = server.isEmpty() ? QUrl() : DownloadBaseUrl(server, &reason);
    if (!server.isEmpty() && base.isEmpty())
        return finish(false, "IndexServer: " + reason);
    if (server.isEmpty()) {
        // Assembled from the system's Astrometry.net: a few links and files.
        QString error;
        const bool ok = InstallSolverPackage(*settings_, error);
        return finish(ok, error);
    }
    Q_UNUSED(interactive);
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    // The download goes to Astrometry.zip in the data folder; InstallFinished deletes that file
    // whatever the outcome.
    install_ = new TDMInstallAstrometryNet(*settings_, *network_, base,
                                           settings_->DataFolder + QStringLiteral("/Astrometry.zip"), this);
    connect(install_, &TDMInstallAstrometryNet::progress, this,
            [this](int step, qint64 position, qint64 maximum, const QString&) {
                labPercent_->setText(PackageProgressLabel(step, position, maximum));
                // The percentage is computed in 64 bits before narrowing: 5,000,000 of 20,000,000
                // bytes gives 25. A maximum of 0 gives 0 rather than dividing by zero.
                installProgress_->setValue(maximum > 0 ? int(position * 100 / maximum) : 0);
            });
    // This path reports straight from the installer's finished signal rather than through finish;
    // the installer is freed later by deleteLater.
    connect(install_, &TDMInstallAstrometryNet::finished, this, [this, done](bool ok) {
        install_->deleteLater();
        InstallFinished(ok, ok ? QString() : QStringLiteral("The solver package could not be installed."), done);
    });
    install_->InstallSolverPackage();
}

void TMainORVSForm::InstallFinished(bool ok, const QString& reason,
                                    std::function<void(bool, const QString&)> done)
{
    ShowResultButtons(true);
    EnableMenus(true);
    installPanel_->hide();
    connectionsPanel_->show();
    // The archive is removed on success and failure alike; QFile::remove just returns false when
    // there is no file.
    QFile::remove(settings_->DataFolder + QStringLiteral("/Astrometry.zip"));
    done(ok, reason);
}

// ---- the solve flow ------------------------------------------------------------------------

void TMainORVSForm::SolveFile(QObject* sender, const QString& path, const QString& resultFile,
                              bool syncWithoutAsking, TThen then)
{
    // Wraps a programmatic solve in a TSolveCall. A null sender makes HasSender false, which turns
    // off FromUser in the request and the solved highlight in ShowSolve.
    TSolveCall call;
    call.Sender = sender;
    call.HasSender = sender != nullptr;
    call.Path = path;
    call.ResultFile = resultFile;
    call.SyncWithoutAsking = syncWithoutAsking;
    call.Then = std::move(then);
    StartSolveCall(call);
}

void TMainORVSForm::StartSolveCall(const TSolveCall& call)
{
    // One flow of the user at a time; a dialog that is open does not refuse it.
    if (session_->FlowRunning() || closing_)
        return;
    // The stop caption is set to the solve-abort text here because a capture sets it to the
    // image-abort text.
    stopButton_->setText(Text(QStringLiteral("AbortSolv")));
    panSBar_[2]->clear();
    if (!call.ResultFile.isEmpty()) {
        // The caller's files are protected first: nothing is written over an image or a
        // file that is not an earlier result.
        if (const QString refusal = ResultPathRefusal(call.Path, call.ResultFile); !refusal.isEmpty()) {
            Tell(refusal, QStringLiteral("Error"), call.CommandMode);
            // Each early end still goes through EndSolveCall with the previous result, so callers
            // waiting on Then or SolveFlowEnded get an answer.
            return EndSolveCall(call, lastResult_);
        }
        const QString folder = QFileInfo(call.ResultFile).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            Tell(FillPlaceholder(Text(QStringLiteral("FoldrNF")), QStringLiteral("FileName"), folder),
                 MainCaption(QStringLiteral("FoldrNF")), call.CommandMode);
            return EndSolveCall(call, lastResult_);
        }
        // An earlier result at that path is removed only after both checks pass, so a refused call
        // leaves it where it was.
        RemoveEarlierResult(call.ResultFile);
    }
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    ClearResults(false);
    ShowSolvingPanel();
    EnableMenus(false);

    TSolveFlowRequest request;
    request.Path = call.Path;
    request.ResultFile = call.ResultFile;
    request.FromUser = call.HasSender;
    request.SyncWithoutAsking = call.SyncWithoutAsking;
    // SyncHere is true exactly for calls without a Then continuation.
    request.SyncHere = !call.Then;
    request.CommandMode = call.CommandMode;
    request.DebugCommandLine = call.DebugCommandLine;
    request.ProgressText = Text(QStringLiteral("StrPrgrs"));
    // A "/solvefile" run takes pixel size, focal length and near hint from the parsed command
    // line. Other runs may ask the user for a near hint, and declining the question cancels the
    // solve.
    if (call.CommandMode == CommandMode::SolveFile) {
        request.PixelOverride = command_.CommandPixel;
        request.FocalOverride = command_.CommandFocal;
        request.Near = command_.HasNearHint();
        request.NearRA = command_.NearRA;
        request.NearDec = command_.NearDec;
        request.NearRadius = command_.NearRadius;
    } else {
        if (!AskNearHint()) {
            RefreshButtons();
            EnableMenus(true);
            return EndSolveCall(call, lastResult_);
        }
        NearHintInto(request.Near, request.NearRA, request.NearDec, request.NearRadius);
    }
    // A null flow means the session started none; buttons and menus are restored and the caller is
    // still answered.
    TSolveFlow* flow = session_->StartSolve(request);
    if (!flow) {
        RefreshButtons();
        EnableMenus(true);
        return EndSolveCall(call, lastResult_);
    }
    // Signals are bound before Start, so nothing the flow emits at once is lost.
    BindSolveFlow(flow, call);
    flow->Start();
}

bool TMainORVSForm::AskNearHint()
{
    // Asked before the work starts: nothing runs while the window is open.
    if (!mount_->IsConnected() || mount_->RA == 0 || mount_->Dec == 0)
        return true;
    TNearSolveForm form(this, *settings_, mount_->RA, mount_->Dec);
    // Cancelling the dialog cancels the solve. Accepting stores the hint in the session, where
    // NearHintInto and the keypad read it.
    if (ShowModalBusy(form) != QDialog::Accepted)
        return false;
    session_->NextSolveHint() = {form.NearRA(), form.NearDec(), form.NearRadius()};
    return true;
}

void TMainORVSForm::NearHintInto(bool& near, double& ra, double& dec, double& radius) const
{
    const TNearHint& hint = session_->NextSolveHint();
    // A hint is used only with a connected mount and a non-zero radius; otherwise near is false
    // and ra, dec and radius keep their values.
    near = mount_->IsConnected() && hint.Radius != 0;
    if (!near)
        return;
    ra = hint.RA;
    dec = hint.Dec;
    radius = hint.Radius;
}

void TMainORVSForm::Tell(const QString& text, const QString& caption, int commandMode)
{
    // Command-line modes report on the status bar and standard error, never in a box.
    if (commandMode != CommandMode::Interactive)
        Say(text);
    else
        AppMessageBox(text, caption, MsgFlags::IconError);
}

void TMainORVSForm::BindSolveFlow(TSolveFlow* flow, const TSolveCall& call)
{
    // solveFlow_ marks the current flow. The queued handlers below answer a flow only while it is
    // still current, so an answer meant for an ended flow is dropped.
    solveFlow_ = flow;
    const bool interactive = flow->Request().Interactive();
    // job_ holds the running solver job from JobStarted until the solve or the flow ends.
    connect(flow, &TSolveFlow::JobStarted, this, [this](TSolver* job) { job_ = job; });
    connect(flow, &TSolveFlow::Progress, panProgress_, &QLabel::setText);
    // Questions are shown from the event loop while the flow waits; Stop ends the wait.
    connect(flow, &TSolveFlow::FocalLengthQuestion, this, [this, flow](const QString& text) {
        const int answer = AppMessageBox(text, QStringLiteral("Warning"),
                                         MsgFlags::YesNoCancel | MsgFlags::IconQuestion);
        if (solveFlow_ == flow)
            flow->AnswerFocalLength(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::Question, this, [this, flow](const QString& key, int flags) {
        const int answer = ShowMessage(key, flags);
        if (solveFlow_ == flow)
            flow->Answer(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::IndexWizardWanted, this, [this, flow] {
        IndexWizardMenuClick();
        if (solveFlow_ == flow)
            flow->WizardDone();
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::InstallWanted, this, [this, flow, interactive] {
        // As at start-up: the QPointer drops the installation's answer if the flow is gone by
        // then.
        InstallSolver(interactive, [flow = QPointer<TSolveFlow>(flow)](bool ok, const QString& reason) {
            if (flow)
                flow->InstallDone(ok, reason);
        });
    });
    connect(flow, &TSolveFlow::SolveEnded, this, [this, flow, call](const TSolverOutput& r) {
        job_ = nullptr;
        ShowSolve(call, r, flow->LogFile, flow->WcsLines);
        // A debug run ends with its command shown instead of a solve. The dialog is posted to the
        // event loop, so the end of the solve is handled first.
        if (r.Status == SolveStatus::CommandShown && !flow->ShownCommand.isEmpty())
            QTimer::singleShot(0, this, [command = flow->ShownCommand] { MessageBoxHandler().ShowCommand(command); });
    });
    connect(flow, &TSolveFlow::FailureToShow, this, [this, interactive](const QString& text) {
        // Interactive failures get an error box without a caption; command runs only Say the text.
        if (interactive)
            AppMessageBox(text, QString(), MsgFlags::IconError);
        else
            Say(text);
    });
    connect(flow, &TSolveFlow::Notice, this, [this](const QString& key) {
        AppMessageBox(Text(key), MainCaption(key), MsgFlags::IconInformation);
    });
    connect(flow, &TSolveFlow::Finished, this, [this, call, interactive](const TSolveFlowEnd& end) {
        job_ = nullptr;
        solveFlow_ = nullptr;
        RefreshButtons();
        EnableMenus(true);
        // The settings assistant is offered only after a failed interactive solve that has no Then
        // continuation.
        if (end.Failed && interactive && !call.Then)
            AskSettingsAssistant();
        // CloseLater is queued, so EndSolveCall below still answers the caller before the window
        // closes.
        if (end.CloseProgram)
            CloseLater();
        EndSolveCall(call, end.Result);
    });
}

void TMainORVSForm::ShowSolve(const TSolveCall& call, const TSolverOutput& r, const QString& logFile,
                              const QStringList& wcsLines)
{
    lastResult_ = r;
    logFile_ = logFile;
    wcsLines_ = wcsLines;
    ShowResultButtons(true);
    RefreshButtons();
    EnableMenus(true);
    logAvailable_ = QFileInfo::exists(logFile_);
    wcsAvailable_ = !wcsLines_.isEmpty();
    UpdateStateMenus();
    // Only a solved result with non-zero RA and Dec fills the fields. Otherwise the fields stay
    // cleared, though the log and WCS menus still follow the files the solve left.
    if (r.Status != SolveStatus::Solved || r.RightAscension == 0 || r.Declination == 0)
        return;
    FillResults(r);
    // A solve with a sender is highlighted in pale yellow until timerSolved_ fires. A replay from
    // the history has no sender and is shown plain.
    if (call.HasSender) {
        panSBar_[2]->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 160);"));
        timerSolved_->start();
    } else {
        panSBar_[2]->setStyleSheet(QString());
    }
    panSBar_[2]->setText(SolvedStatusText(r, Text(QStringLiteral("SolvSecs")), Text(QStringLiteral("SolvLog"))));
}

void TMainORVSForm::EndSolveCall(const TSolveCall& call, const TSolverOutput& result)
{
    // Then runs before SolveFlowEnded, so the caller's continuation sees the result before other
    // listeners.
    if (call.Then)
        call.Then(result);
    emit SolveFlowEnded(result);
}

void TMainORVSForm::AskSettingsAssistant()
{
    bool noneSolved = false;
    // A database error silently skips the offer.
    try {
        noneSolved = TDMGenerale(settings_->DatabasePath()).NoSolvedImages();
    } catch (const TDatabaseError&) {
        return;
    }
    // The assistant is offered only while the database holds no solved image.
    if (noneSolved
        && ShowMessage(QStringLiteral("SettAss"), MsgFlags::YesNo | MsgFlags::IconInformation) == MsgResult::Yes)
        OpenSettingsAssistant(this, *settings_, *queue_, fileEdit_);
}

void TMainORVSForm::FillResults(const TSolverOutput& r)
{
    // ResultFields formats every field from the result, the settings' formats and the run-time
    // "mm" text.
    const TResultFields f = ResultFields(r, *settings_, Text(QStringLiteral("mm")));
    panEpoch_->setText(f.Epoch);
    raHourEdit_->setText(f.RaHour);
    raMinEdit_->setText(f.RaMin);
    raSecEdit_->setText(f.RaSec);
    decDegEdit_->setText(f.DecDeg);
    decMinEdit_->setText(f.DecMin);
    decSecEdit_->setText(f.DecSec);
    imageWEdit_->setText(f.ImageW);
    imageHEdit_->setText(f.ImageH);
    scaleEdit_->setText(f.Scale);
    pixelEdit_->setText(f.Pixel);
    rotazEdit_->setText(f.Rotation);
    focalEdit_->setText(f.Focal);
    fovWEdit_->setText(f.FovW);
    fovHEdit_->setText(f.FovH);
}

void TMainORVSForm::ShowHistory(TThen then)
{
    bool found = false;
    // The solve log is searched only when it is not ignored and a file is named. A hit replays the
    // solve through SolveFile without a sender, so Then runs at the end of that solve.
    if (!settings_->IgnoreSolverLog && !fileEdit_->text().isEmpty()) {
        try {
            found = TDMGenerale(settings_->DatabasePath()).FindPreviousSolution(fileEdit_->text(), nullptr);
        } catch (const TDatabaseError&) {
            found = false;
        }
    }
    if (found) {
        SolveFile(nullptr, fileEdit_->text(), QString(), false, std::move(then));
        return;
    }
    // Without a logged solution the buttons are reset, and Then runs at once with the current,
    // possibly cleared, result.
    ShowResultButtons(true);
    RefreshButtons();
    if (then)
        then(lastResult_);
}

void TMainORVSForm::ClearResults(bool forgetFile)
{
    for (QLineEdit* e : {raHourEdit_, raMinEdit_, raSecEdit_, decDegEdit_, decMinEdit_, decSecEdit_,
                         imageWEdit_, imageHEdit_, fovWEdit_, fovHEdit_, focalEdit_, scaleEdit_,
                         pixelEdit_, rotazEdit_})
        e->clear();
    // The epoch label returns to the one named by the settings' coordinate type, ready for the
    // next result.
    panEpoch_->setText(EpochText(settings_->CoordType));
    lastResult_.Reset();
    // forgetFile also deletes this file's entries from the solve log; a database error is
    // reported, and the fields stay cleared.
    if (forgetFile && !fileEdit_->text().isEmpty()) {
        try {
            TDMGenerale(settings_->DatabasePath()).ClearFileSolverLog(fileEdit_->text());
        } catch (const TDatabaseError& error) {
            AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
        }
    }
    // With lastResult_ reset, ShowResultButtons shows View instead of Browse and empties the
    // status field.
    ShowResultButtons(true);
}

void TMainORVSForm::ShowSolvingPanel()
{
    connectionsPanel_->hide();
    solvingPanel_->show();
    panProgress_->clear();
    // Nothing else may start while a solve or an exposure runs.
    for (QWidget* w : {static_cast<QWidget*>(plateSolveButton_), static_cast<QWidget*>(clickAndPlateButton_),
                       static_cast<QWidget*>(openFileButton_), static_cast<QWidget*>(fileEdit_),
                       static_cast<QWidget*>(viewButton_), static_cast<QWidget*>(browseButton_)})
        w->setEnabled(false);
}

void TMainORVSForm::RefreshButtons()
{
    solvingPanel_->hide();
    // The connection row comes back only if no installation is showing its panel.
    if (!installPanel_->isVisible())
        connectionsPanel_->show();
    fileEdit_->setEnabled(true);
    const bool haveFile = !fileEdit_->text().isEmpty();
    // Every action button needs text in the file field; focus goes to the solve button when there
    // is some, to Exit otherwise.
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        b->setEnabled(haveFile);
    (haveFile ? plateSolveButton_ : exitButton_)->setFocus();
    // The caption changes when both a camera and a mount are configured, which is also when
    // StartCapture requests a sync.
    clickAndPlateButton_->setText(Text(settings_->CameraType != 0 && !settings_->Mount.isEmpty()
                                           ? QStringLiteral("ClickPlSyn")
                                           : QStringLiteral("ClickPlate")));
    exitButton_->setEnabled(true);
    openFileButton_->setEnabled(true);
}

void TMainORVSForm::ShowResultButtons(bool show)
{
    plateSolveButton_->setVisible(show);
    clickAndPlateButton_->setVisible(show);
    exitButton_->setVisible(show);
    // A solved result offers Browse, an unsolved one View. With show false the pair is inverted:
    // after a solve, an installation hides Browse and shows View.
    if (lastResult_.Status == SolveStatus::Solved) {
        browseButton_->setVisible(show);
        viewButton_->setVisible(!show);
    } else {
        viewButton_->setVisible(show);
        browseButton_->setVisible(!show);
        panSBar_[2]->clear();
    }
    openFileButton_->setEnabled(show);
}

void TMainORVSForm::EnableMenus(bool enable)
{
    for (QMenu* m : menus_) {
        // Switches each top menu and every item in it. Re-enabling then gives the log, WCS and
        // keypad items their own conditions back.
        m->menuAction()->setEnabled(enable);
        for (QAction* a : m->actions())
            a->setEnabled(enable);
    }
    if (enable)
        UpdateStateMenus();
}

void TMainORVSForm::UpdateStateMenus()
{
    MenuItem(QStringLiteral("ViewLogMenu"))->setEnabled(logAvailable_);
    MenuItem(QStringLiteral("ViewWcsMenu"))->setEnabled(wcsAvailable_);
    // The keypad needs a configured mount, its box ticked and the mount connected, all three.
    MenuItem(QStringLiteral("KeypadMenu"))
        ->setEnabled(!settings_->Mount.isEmpty() && cbConnectMount_->isChecked() && mount_->IsConnected());
}

int TMainORVSForm::ShowModalBusy(QDialog& dialog)
{
    // busy_ is restored to its earlier value rather than to false, so a dialog opened from another
    // dialog keeps the outer one marked busy.
    const bool wasBusy = busy_;
    busy_ = true;
    const int result = dialog.exec();
    busy_ = wasBusy;
    return result;
}

void TMainORVSForm::SyncMount(double ra, double dec, std::function<void(bool)> done)
{
    mount_->SyncTo(ra, dec, [this, done](bool ok) {
        // An automatic sync is silent; a manual one confirms success with a box before done runs.
        if (ok && !settings_->AutoSyncMount)
            AppMessageBox(Text(QStringLiteral("SyncDone")), MainCaption(QStringLiteral("SyncDone")),
                          MsgFlags::IconInformation);
        if (done)
            done(ok);
    });
}

// ---- buttons ---------------------------------------------------------------------------------

void TMainORVSForm::PlateSolveButtonClick()
{
    // debugNext_ is read and cleared before any early return, so a held modifier never carries
    // over to a later click.
    const bool debug = debugNext_;
    // A command shown once is shown once, whatever this click does.
    debugNext_ = false;
    if (busy_ || session_->FlowRunning())
        return;
    // Until the first settings are done, a click opens the settings instead of solving.
    if (!settings_->FirstSettingsDone) {
        ShowMessage(QStringLiteral("NeedSets"), MsgFlags::IconInformation);
        SettingsMenuClick();
        return;
    }
    TSolveCall call;
    call.Sender = plateSolveButton_;
    call.HasSender = true;
    call.Path = fileEdit_->text();
    call.DebugCommandLine = debug;
    StartSolveCall(call);
}

void TMainORVSForm::ClickAndPlateButtonClick()
{
    // The camera's solve never shows the command (Shift or Ctrl there only clears it).
    debugNext_ = false;
    if (busy_ || session_->FlowRunning())
        return;
    if (!settings_->FirstSettingsDone) {
        ShowMessage(QStringLiteral("NeedSets"), MsgFlags::IconInformation);
        SettingsMenuClick();
        return;
    }
    // Without a camera the user may open the settings instead; answering No goes on to the capture
    // all the same.
    if (settings_->CameraType == 0
        && ShowMessage(QStringLiteral("CamNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes) {
        SettingsMenuClick();
        return;
    }
    StartCapture(CommandMode::Interactive);
}

void TMainORVSForm::StartCapture(int commandMode)
{
    TCaptureFlowRequest request;
    // Any configured mount makes the capture request a sync.
    request.Sync = !settings_->Mount.isEmpty();
    request.CommandMode = commandMode;
    request.ProgressText = Text(QStringLiteral("StrPrgrs"));
    // The near-solve question comes before the exposure, never in the middle of the run.
    if (commandMode == CommandMode::Interactive) {
        if (!AskNearHint())
            return;
        NearHintInto(request.Near, request.NearRA, request.NearDec, request.NearRadius);
    }
    TCaptureFlow* flow = session_->StartCapture(request);
    if (!flow)
        return;
    // The mode and the field's text are kept: CaptureFinished restores the text, and ExternalRun
    // reads the mode while the capture runs.
    captureCommandMode_ = commandMode;
    fileBeforeCapture_ = fileEdit_->text();
    ShowSolvingPanel();
    panProgress_->setText(Text(QStringLiteral("GetImg")));
    stopButton_->setText(Text(QStringLiteral("AbortImg")));
    {
        const QSignalBlocker quiet(fileEdit_);
        // The field shows the FilEdit run-time text during the exposure, set silently so results
        // are not cleared.
        fileEdit_->setText(Text(QStringLiteral("FilEdit")));
    }
    captureFlow_ = flow;
    // When the capture hands its image to a solve, the window shows the solve view and binds the
    // flow as its own. The empty Then keeps BindSolveFlow from offering the settings assistant.
    connect(flow, &TCaptureFlow::SolveFlowStarted, this, [this](TSolveFlow* solve) {
        logAvailable_ = wcsAvailable_ = false;
        UpdateStateMenus();
        ClearResults(false);
        ShowSolvingPanel();
        EnableMenus(false);
        stopButton_->setText(Text(QStringLiteral("AbortSolv")));
        TSolveCall call;
        call.Sender = clickAndPlateButton_;
        call.HasSender = true;
        call.Path = solve->Request().Path;
        call.CommandMode = solve->Request().CommandMode;
        call.Then = [](const TSolverOutput&) {};  // the capture flow synchronises
        BindSolveFlow(solve, call);
    });
    connect(flow, &TCaptureFlow::FailureToShow, this, [this, commandMode](const QString& text) {
        Tell(text, QStringLiteral("Camera"), commandMode);
    });
    connect(flow, &TCaptureFlow::Notice, this, [this](const QString& key) {
        AppMessageBox(Text(key), MainCaption(key), MsgFlags::IconInformation);
    }, Qt::QueuedConnection);
    connect(flow, &TCaptureFlow::Finished, this, [this](const TCaptureFlowEnd& end) {
        captureFlow_ = nullptr;
        CaptureFinished(end);
    });
    flow->Start();
}

void TMainORVSForm::CaptureFinished(const TCaptureFlowEnd& end)
{
    if (closing_)
        return;
    // The field names the image the results belong to: the exposure when one was taken,
    // otherwise the file that was there before.
    {
        const QSignalBlocker quiet(fileEdit_);
        // A camera failure, or a missing temporary FITS file, brings back the field's text from
        // before the capture.
        const bool exposed = end.Outcome != TCaptureSolveJob::Outcome::CameraFailed
                             && QFileInfo(settings_->TempFitsFile).isFile();
        fileEdit_->setText(exposed ? settings_->TempFitsFile : fileBeforeCapture_);
    }
    EnableMenus(true);
    RefreshButtons();
    if (end.CloseProgram)
        CloseLater();
    emit CaptureFlowEnded(int(end.Outcome));
}

void TMainORVSForm::StopButtonClick()
{
    // Stop goes to whichever flow the session runs, solve or capture.
    session_->StopFlow();
}

void TMainORVSForm::OpenFileButtonClick()
{
    if (busy_)
        return;
    // The dialog opens in the folder of the current field and uses Qt's own dialog, not the native
    // one; ShowModalBusy holds busy_ while it is open.
    QFileDialog dialog(this, QString(), QFileInfo(fileEdit_->text()).absolutePath(), ImageFilter);
    dialog.setObjectName(QStringLiteral("OpenImageDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        ChooseFile(dialog.selectedFiles().first());
        return;
    }
    // Cancelling still restores the result buttons and the button states.
    ShowResultButtons(true);
    RefreshButtons();
}

void TMainORVSForm::ChooseFile(const QString& path)
{
    if (busy_)
        return;
    // setText fires textChanged, which clears the results before the history lookup; the path also
    // becomes the stored last file.
    fileEdit_->setText(path);
    settings_->LastFileName = path;
    ShowHistory();
}

void TMainORVSForm::ViewButtonClick()
{
    // The file in the field is the one the user means, whatever was solved before.
    const QString file = fileEdit_->text();
    if (!QFileInfo(file).isFile()) {
        AppMessageBox("File " + file + " not found", QStringLiteral("Error"), MsgFlags::IconError);
        return;
    }
    // OpenWithDesktop defaults to QDesktopServices::openUrl; a false return means no program
    // opened the file.
    if (!OpenWithDesktop(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())))
        AppMessageBox(FillPlaceholder(Text(QStringLiteral("NoViewer")), QStringLiteral("FileName"), file),
                      MainCaption(QStringLiteral("NoViewer")), MsgFlags::IconError);
}

void TMainORVSForm::BrowseButtonClick()
{
    if (busy_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    // The file of the last result is browsed when it has one, otherwise the file in the field.
    const QString file = lastResult_.FileName.isEmpty() ? fileEdit_->text() : lastResult_.FileName;
    ShowImageBrowser(this, *settings_, file, lastResult_, wcsLines_);
    busy_ = wasBusy;
}

// ---- idle updates and devices --------------------------------------------------------------

void TMainORVSForm::IdleTimerTimer()
{
    // Skipped while a dialog or a flow runs; busy_ is held for the pass, so a dialog opened
    // meanwhile does not start another pass.
    if (Busy() || closing_)
        return;
    busy_ = true;
    if (settings_->CameraType != 0) {
        cbConnectCamera_->setEnabled(true);
        cbConnectCamera_->setText(Text(QStringLiteral("Connect")) + QLatin1Char(' ') + camera_->CameraKindName());
        panSBar_[1]->setText(camera_->IsConnected()
                                 ? camera_->CameraKindName() + QLatin1Char(' ') + Text(QStringLiteral("Connected"))
                                 : QString());
    } else {
        cbConnectCamera_->setEnabled(false);
        panSBar_[1]->clear();
    }
    if (!settings_->Mount.isEmpty()) {
        cbConnectMount_->setEnabled(true);
        if (cbConnectMount_->isChecked() && mount_->IsConnected()) {
            // At most one position read is in flight; its answer fills status field 0, and a
            // failed read leaves the field as it was.
            if (!readingMount_) {
                readingMount_ = true;
                mount_->ReadPosition([this](bool ok) {
                    readingMount_ = false;
                    if (ok && !closing_)
                        panSBar_[0]->setText(MountPositionText(Text(QStringLiteral("SBarRADec")), mount_->RA,
                                                               mount_->Dec));
                });
            }
        } else {
            panSBar_[0]->clear();
        }
    } else {
        cbConnectMount_->setEnabled(false);
        panSBar_[0]->clear();
    }
    UpdateStateMenus();
    busy_ = false;
}

void TMainORVSForm::TimerSolvedTimer()
{
    // Ends the highlight and pads the status text with one space on each side.
    timerSolved_->stop();
    panSBar_[2]->setStyleSheet(QString());
    panSBar_[2]->setText(QLatin1Char(' ') + panSBar_[2]->text() + QLatin1Char(' '));
}

void TMainORVSForm::ConnectCameraClick(bool checked)
{
    if (!checked) {
        camera_->Disconnect();
        return;
    }
    // If the settings opened here configure a camera, the connection goes ahead; otherwise the box
    // is unticked again.
    if (settings_->CameraType == 0
        && ShowMessage(QStringLiteral("CamNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        SettingsMenuClick();
    if (settings_->CameraType == 0) {
        cbConnectCamera_->setChecked(false);
        return;
    }
    // Only a failed connection unticks the box, and not once the window is closing.
    camera_->Connect([this](bool ok) {
        if (!ok && !closing_)
            cbConnectCamera_->setChecked(false);
    });
}

void TMainORVSForm::ConnectMountClick(bool checked)
{
    if (!checked) {
        mount_->Disconnect();
        return;
    }
    if (settings_->Mount.isEmpty()
        && ShowMessage(QStringLiteral("MountNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        SettingsMenuClick();
    if (settings_->Mount.isEmpty()) {
        cbConnectMount_->setChecked(false);
        return;
    }
    mount_->Connect([this](bool ok) {
        if (!ok && !closing_)
            cbConnectMount_->setChecked(false);
    });
}

// ---- menus -----------------------------------------------------------------------------------

void TMainORVSForm::SettingsMenuClick()
{
    if (busy_ || closing_)
        return;
    // The coordinate type and the settings-only mode are noted before the dialog, so its outcome
    // can be compared with them.
    const int coordType = settings_->CoordType;
    const bool settingsOnly = command_.CommandMode == CommandMode::SettingsOnly;
    busy_ = true;
    const bool accepted = SettingsDialog(this, *settings_, *camera_, *mount_, settingsOnly);
    busy_ = false;
    if (accepted) {
        settings_->SaveToRegistry();
        // The rotation field is reformatted in the possibly changed angle format, without a new
        // solve.
        if (lastResult_.Status == SolveStatus::Solved)
            rotazEdit_->setText(FormatAngle(settings_->AngleMode, settings_->AngleSexagesimal, lastResult_.Rotation));
        // A settings-only command run closes after the dialog, accepted or not.
        if (settingsOnly) {
            CloseLater();
            return;
        }
        // Accepted settings rerun the start-up checks after StartDelayMs.
        startTimer_->start();
        // Devices connected from inside the dialog get their boxes ticked.
        if (camera_->IsConnected())
            cbConnectCamera_->setChecked(true);
        if (mount_->IsConnected())
            cbConnectMount_->setChecked(true);
        SetAngleLabel();
        // The shown result is of the other epoch; the log answers in the new one.
        if (settings_->CoordType != coordType)
            ClearResults(false);
    } else if (settingsOnly) {
        CloseLater();
        return;
    }
    RefreshButtons();
}

void TMainORVSForm::LocationMenuClick()
{
    if (busy_)
        return;
    busy_ = true;
    if (OpenLocationDialog(this, *settings_, *mount_))
        settings_->SaveToRegistry();
    busy_ = false;
}

void TMainORVSForm::IndexWizardMenuClick()
{
    if (closing_)
        return;
    // The start-up and solve flows call this while busy, so busy_ is saved and restored here
    // rather than checked.
    const bool wasBusy = busy_;
    busy_ = true;
    updateRequested_ = ShowIndexWizard(*settings_, this);
    busy_ = wasBusy;
    if (updateRequested_) {
        // The program update replaces this version: nothing is saved on the way out.
        OpenUpdateCheck(this, *settings_);
        CloseLater();
        return;
    }
    // An index-wizard command run closes once the wizard is done.
    if (command_.CommandMode == CommandMode::IndexWizard)
        CloseLater();
}

void TMainORVSForm::LoadSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("LoadSettingsDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The loaded settings replace those in memory; no SaveToRegistry follows here.
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        settings_->LoadFromXml(dialog.selectedFiles().first());
}

void TMainORVSForm::SaveSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("SaveSettingsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("orvs"));
    // The dialog's own overwrite check is off; the window asks instead, with its run-time OvrWrt
    // text.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (ShowModalBusy(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (QFileInfo::exists(path)
        && AppMessageBox(FillPlaceholder(Text(QStringLiteral("OvrWrt")), QStringLiteral("FileName"), path),
                         MainCaption(QStringLiteral("OvrWrt")), MsgFlags::YesNo | MsgFlags::IconQuestion)
               != MsgResult::Yes)
        return;
    if (!settings_->SaveToXml(path))
        AppMessageBox("Cannot write " + path, QStringLiteral("Error"), MsgFlags::IconError);
}

void TMainORVSForm::ViewLogMenuClick()
{
    // The log is offered only for a result with a solve time and an existing log file.
    if (!QFileInfo::exists(logFile_) || lastResult_.SolvedTime == 0) {
        ShowMessage(QStringLiteral("LogNF"), MsgFlags::IconError);
        return;
    }
    QStringList lines;
    QFile file(logFile_);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // A final newline would leave an empty last line; it is dropped before the duration line is
    // added.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines.append(FillPlaceholder(Text(QStringLiteral("Durat")), QStringLiteral("Seconds"),
                                 SecondsText(lastResult_.SolvedTime)));
    TViewTextForm viewer(this, lines, QStringLiteral("Solver log"), *settings_);
    ShowModalBusy(viewer);
}

void TMainORVSForm::ViewWcsMenuClick()
{
    if (wcsLines_.isEmpty()) {
        AppMessageBox(Text(QStringLiteral("NoWCS")), MainCaption(QStringLiteral("NoWCS")), MsgFlags::IconError);
        return;
    }
    TViewTextForm viewer(this, wcsLines_, Text(QStringLiteral("WCS")), *settings_);
    ShowModalBusy(viewer);
}

void TMainORVSForm::ClearResultsMenuClick()
{
    // Clears the fields and also this file's entries in the solve log.
    ClearResults(true);
}

void TMainORVSForm::ClearHistoryMenuClick()
{
    if (ShowMessage(QStringLiteral("DelLog"), MsgFlags::YesNo | MsgFlags::IconQuestion) != MsgResult::Yes)
        return;
    // A database error is reported, and the fields are cleared either way.
    try {
        TDMGenerale(settings_->DatabasePath()).ClearFileSolverLog(QString());
    } catch (const TDatabaseError& error) {
        AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
    ClearResults(false);
}

void TMainORVSForm::TranslateButtonMenuClick()
{
    // Toggles the stored flag; UpdateTranslateButton then shows or hides the button to match.
    settings_->TranslateButtonHidden = !settings_->TranslateButtonHidden;
    duties_.UpdateTranslateButton();
}

void TMainORVSForm::TranslateButtonClick()
{
    const bool wasBusy = busy_;
    busy_ = true;
    // busy_ is held during translation so the idle timer leaves the window alone; labels set from
    // run-time texts are refreshed afterwards.
    duties_.TranslateButtonClick();
    busy_ = wasBusy;
    SetAngleLabel();
    RefreshButtons();
}

void TMainORVSForm::UsingMenuClick()
{
    TViewTextForm viewer(this, std::nullopt, QString(), *settings_);
    ShowModalBusy(viewer);
}

void TMainORVSForm::AboutMenuClick()
{
    TAboutForm about(this, *settings_);
    ShowModalBusy(about);
}

void TMainORVSForm::KeypadMenuClick()
{
    // Modeless: slews and syncs to typed coordinates, starting from the last solution.
    OpenMountPad(this, lastResult_, *settings_, *mount_, session_->NextSolveHint());
}

void TMainORVSForm::FastAlignMenuClick() { OpenPolarAlignment(this, *settings_, *camera_, *mount_, *queue_); }

void TMainORVSForm::PointingCheckMenuClick() { OpenPointingCheck(this, *settings_, session_->MountPointer(), *mount_); }

void TMainORVSForm::OtherWindowMenuClick()
{
    // The window table is tried first, then the service commands. A name neither handles gets a
    // not-available note, with "&" and "..." stripped from its caption: "Check for Updates..."
    // becomes "Check for Updates".
    const auto* action = qobject_cast<QAction*>(sender());
    if (action && OpenMenuWindow(this, action->objectName(), *settings_, *queue_, fileEdit_))
        return;
    if (action && OpenServiceCommand(this, action->objectName(), *settings_, duties_))
        return;
    ShowNotAvailable(action ? action->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."))
                            : QStringLiteral("This window"));
}

// ---- other programs and the end --------------------------------------------------------------

void TMainORVSForm::RaiseWindow()
{
    if (closing_)
        return;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TMainORVSForm::CloseLater()
{
    // Posting the close through the event loop lets the current handler, and any EndSolveCall
    // still due, finish before closeEvent runs.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainORVSForm::closeEvent(QCloseEvent* event)
{
    // A close event after the first is accepted at once, without running the shutdown steps again.
    if (closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    startTimer_->stop();
    idleTimer_->stop();
    if (install_)
        install_->Abort();
    if (startUp_)
        startUp_->Stop();
    // The window's own flow ends with it (its solver is told through its cancel marker);
    // requests of other programs already here are still answered before the program ends,
    // and other programs still reach it ("orvane /stop" above all) until then.
    session_->BeginClosing();
    // After an update request, neither the settings nor the form's state are saved.
    if (!updateRequested_) {
        settings_->SaveToRegistry();
        duties_.FormClose();
    }
    camera_->Disconnect();
    mount_->Disconnect();
    SetMainTextSource({});
    event->accept();
}

bool TMainORVSForm::ExternalRun() const
{
    // The command-line state is the running flow's own: it ends with the flow.
    const TSolveFlow* solve = solveFlow_;
    // True while a solve started in a non-interactive mode runs, or while a capture started with a
    // non-zero captureCommandMode_ runs.
    return (solve && !solve->Request().Interactive()) || (captureFlow_ && captureCommandMode_ != 0);
}

bool TMainORVSForm::Busy() const
{
    // Busy covers a modal dialog held through busy_ as well as any flow the session runs.
    return busy_ || session_->FlowRunning();
}
