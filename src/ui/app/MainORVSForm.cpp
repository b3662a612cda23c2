#include "ui/app/MainORVSForm.h"

#include "ui/app/AboutForm.h"
#include "app/MainTexts.h"
#include "ui/app/OtherWindows.h"
#include "app/ResultDisplay.h"
#include "app/SolveFileCall.h"
#include "app/SolveFileMode.h"
#include "app/StartUp.h"
#include "astro/AngleText.h"
#include "ui/app/NearSolveForm.h"
#include "db/DMGenerale.h"
#include "db/SolveLog.h"
#include "devices/Camera.h"
#include "devices/CaptureSolveJob.h"
#include "devices/Mount.h"
#include "ui/devices/MountPadForm.h"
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
constexpr int StartDelayMs = 500;
constexpr int IdleMs = 500;
constexpr int SolvedColourMs = 8000;

const QString ImageFilter = QStringLiteral(
    "File (*.fit *.fits *.fts *.jpg *.jpeg);;FITS file (*.fit *.fits *.fts);;JPEG file (*.jpg *.jpeg)");
const QString SettingsFilter = QStringLiteral("Configuration file (*.orvs)");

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
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignCenter);
    WidgetTexts::SetTag(edit, 1);
    return edit;
}

void printLine(const QString& text)
{
    QTextStream(stderr) << text << Qt::endl;
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------

TMainORVSForm::TMainORVSForm(const QStringList& args, QWidget* parent)
    : QMainWindow(parent)
    , SettingsDialog(OpenSettingsDialog)
    , args_(args)
    , settings_(std::make_unique<TProgramSettings>())
    , duties_(*this, *settings_, [this] { RegisterDynTexts(); })
{
    setObjectName(QStringLiteral("MainORVSForm"));
    setWindowTitle(QStringLiteral("Orvane"));
    camera_ = std::make_unique<TCamera>(*settings_);
    mount_ = std::make_unique<TMount>(*settings_);
    UpgradeDatabase(*settings_);
    log_ = std::make_unique<TDatabaseSolveLog>(settings_->DatabasePath());
    queue_ = std::make_unique<TSolveQueue>(*settings_, log_.get());

    BuildWindow();
    BuildMenus();
    adjustSize();
    // Placement, translator, run-time texts, the user's language.
    duties_.FormShow();
    SetMainTextSource([this](const QString& key, QString& text) {
        if (!duties_.Translator())
            return false;
        text = duties_.Translator()->LookupText(key);
        return !text.isEmpty();
    });
    SetAngleLabel();
    MenuItem(QStringLiteral("UploadTranslationMenu"))->setVisible(settings_->TrLangId != 0);
    // The translate button sits at the right end of the menu bar, clear of the controls.
    menuBar()->setCornerWidget(duties_.TranslateButton(), Qt::TopRightCorner);
    duties_.UpdateTranslateButton();
    disconnect(duties_.TranslateButton(), &QToolButton::clicked, nullptr, nullptr);
    connect(duties_.TranslateButton(), &QToolButton::clicked, this, &TMainORVSForm::TranslateButtonClick);

    // This window is the running Orvane: other programs reach it here.
    server_ = new TInstanceServer(this);
    QString error;
    if (!server_->Listen(error))
        printLine("Orvane: other programs cannot reach this window (" + error + ")");
    connect(server_, &TInstanceServer::CallReceived, this, &TMainORVSForm::OnInstanceCall);

    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(StartDelayMs);
    connect(startTimer_, &QTimer::timeout, this, &TMainORVSForm::StartTimerTimer);
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(IdleMs);
    connect(idleTimer_, &QTimer::timeout, this, &TMainORVSForm::IdleTimerTimer);
    timerSolved_ = new QTimer(this);
    timerSolved_->setSingleShot(true);
    timerSolved_->setInterval(SolvedColourMs);
    connect(timerSolved_, &QTimer::timeout, this, &TMainORVSForm::TimerSolvedTimer);
    timerWait_ = new QTimer(this);
    connect(timerWait_, &QTimer::timeout, timerWait_, &QTimer::stop);

    // The start-up sequence runs once the window is on the screen, so its messages and
    // dialogs have their window behind them.
    QTimer::singleShot(0, this, &TMainORVSForm::StartTimerTimer);
}

TMainORVSForm::~TMainORVSForm()
{
    duties_.WindowDestroyed();
    SetMainTextSource({});
    closing_ = true;
    if (queue_)
        queue_->StopAll();
}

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
    grid->addLayout(right, 2, 7, 3, 1);
    middle->addWidget(results, 1);

    auto* buttons = new QVBoxLayout;
    plateSolveButton_ = named(new QPushButton(QStringLiteral("Plate solve"), central), "PlateSolveButton");
    clickAndPlateButton_ = named(new QPushButton(QStringLiteral("Click && Plate solve"), central),
                                 "ClickAndPlateButton");
    viewButton_ = named(new QPushButton(QStringLiteral("View image file"), central), "ViewButton");
    browseButton_ = named(new QPushButton(QStringLiteral("Browse solved image"), central), "BrowseButton");
    exitButton_ = named(new QPushButton(QStringLiteral("Exit"), central), "ExitButton");
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(exitButton_);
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
    connect(installAbortButton_, &QPushButton::clicked, this, [this] {
        if (install_)
            install_->Abort();
    });
    connect(cbConnectCamera_, &QCheckBox::clicked, this, &TMainORVSForm::ConnectCameraClick);
    connect(cbConnectMount_, &QCheckBox::clicked, this, &TMainORVSForm::ConnectMountClick);
    connect(fileEdit_, &QLineEdit::textChanged, this, [this] { ClearResults(false); });
    connect(fileEdit_, &QLineEdit::editingFinished, this, [this] {
        if (!busy_)
            RefreshButtons();
    });
    // Shift or Ctrl held on a solve button: the next solve shows its command instead.
    plateSolveButton_->installEventFilter(this);
    clickAndPlateButton_->installEventFilter(this);
}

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
    AddMenuItem(settings, "AssistantMenu", "Settings assistant...", &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(settings, "IndexWizardMenu", "Index installation wizard...", &TMainORVSForm::IndexWizardMenuClick);

    QMenu* tools = menu("ToolsMenu", "&Tools");
    AddMenuItem(tools, "PolarAlignMenu", "Fast Polar Alignment (beta)...", &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(tools, "SequenceMenu", "Sequence analysis...", &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(tools, "KeypadMenu", "Keypad", &TMainORVSForm::KeypadMenuClick);

    QMenu* language = menu("LanguageMenu", "&Language");
    AddMenuItem(language, "SelectLanguageMenu", "Select Language...", &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(language, "UploadTranslationMenu", "Updload language translation",
                &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(language, "TranslateButtonMenu", "Hide / Show translation button",
                &TMainORVSForm::TranslateButtonMenuClick);

    QMenu* help = menu("HelpMenu", "&Help");
    AddMenuItem(help, "UsingMenu", "Using Orvane...", &TMainORVSForm::UsingMenuClick);
    AddMenuItem(help, "CheckUpdatesMenu", "Check for Updates...", &TMainORVSForm::NotAvailableMenuClick);
    AddMenuItem(help, "SupportMenu", "Support request...", &TMainORVSForm::NotAvailableMenuClick);
    help->addSeparator();
    AddMenuItem(help, "AboutMenu", "About Orvane...", &TMainORVSForm::AboutMenuClick);
}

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

void TMainORVSForm::SetAngleLabel()
{
    labCameraAngle_->setText(Text(settings_->AngleMode == 1 ? QStringLiteral("CamAngle")
                                                            : QStringLiteral("PosAngle")));
}

void TMainORVSForm::mousePressEvent(QMouseEvent* event)
{
    if (!duties_.FormMouseDown(*event))
        QMainWindow::mousePressEvent(event);
}

bool TMainORVSForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress
        && (watched == plateSolveButton_ || watched == clickAndPlateButton_)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            settings_->DebugCommandLine = true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- start-up --------------------------------------------------------------------------------

void TMainORVSForm::StartTimerTimer()
{
    startTimer_->stop();
    if (closing_)
        return;
    setFixedSize(size());
    plateSolveButton_->setEnabled(false);
    solvingPanel_->hide();
    installPanel_->hide();
    installProgress_->hide();
    connectionsPanel_->show();
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    SetAngleLabel();
    settings_->ProgressText = Text(QStringLiteral("StrPrgrs"));
    // The solver folder may have changed in the settings.
    settings_->ComputeFolders();

    if (!PrepareFolders(*settings_)) {
        CloseLater();
        return;
    }
    QString error;
    if (!InstallDeepSkyCatalogue(*settings_, error))
        printLine("Orvane: " + error);
    if (IsSolverInstalled(*settings_)) {
        RefreshSolverLauncher(*settings_);
        StartUpInstalled();
        return;
    }
    ShowMessage(QStringLiteral("Thanks"), MsgFlags::IconInformation);
    InstallSolver([this](bool ok) {
        if (!ok || !IsSolverInstalled(*settings_)) {
            CloseLater();
            return;
        }
        StartUpInstalled();
    });
}

void TMainORVSForm::StartUpInstalled()
{
    if (closing_)
        return;
    if (!FindIndexFiles(*settings_)
        && ShowMessage(QStringLiteral("InstIdx"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        IndexWizardMenuClick();
    if (closing_)
        return;
    {
        const QSignalBlocker quiet(fileEdit_);
        fileEdit_->setText(settings_->LastFileName);
    }
    ClearResults(false);
    if (settings_->LastFileName.isEmpty())
        StartUpHistoryShown();
    else
        ShowHistory([this](const TSolverOutput&) { StartUpHistoryShown(); });
}

void TMainORVSForm::StartUpHistoryShown()
{
    if (closing_)
        return;
    RefreshButtons();
    externalRun_ = false;
    if (!commandRun_)
        RunCommandMode();
    if (closing_)
        return;
    started_ = true;
    idleTimer_->start();
    emit StartUpFinished();
}

void TMainORVSForm::RunCommandMode()
{
    const int parsed = ParseCommandLine(args_, *settings_, command_, clickAndPlateButton_->isEnabled());
    switch (parsed) {
    case ParseResult::GoOn:
        if (command_.CommandMode == CommandMode::SolveCamera) {
            commandRun_ = true;
            externalRun_ = true;
            ClickAndPlateButtonClick();
        } else if (command_.CommandMode == CommandMode::SolveFile) {
            commandRun_ = true;
            externalRun_ = true;
            {
                const QSignalBlocker quiet(fileEdit_);
                fileEdit_->setText(Text(QStringLiteral("ExtFile")));
            }
            EnableMenus(false);
            SolveFile(this, command_.CommandFile, command_.CommandOutput, false,
                      [this](const TSolverOutput&) {
                          EnableMenus(true);
                          settings_->DebugCommandLine = false;
                          CloseLater();
                      });
        } else if (args_.size() == 1 && QFileInfo(args_.first()).isFile()) {
            // "orvane photo.fits", as the desktop opens an image with the program.
            commandRun_ = true;
            ChooseFile(QFileInfo(args_.first()).absoluteFilePath());
        }
        break;
    case ParseResult::SettingsNeeded:
    case ParseResult::ShowSettings:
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

void TMainORVSForm::InstallSolver(std::function<void(bool)> done)
{
    labPercent_->setText(QStringLiteral("0%"));
    installProgress_->setValue(0);
    ShowResultButtons(false);
    EnableMenus(false);
    connectionsPanel_->hide();
    installPanel_->show();
    installProgress_->show();

    QString reason;
    const QString server = IndexServerAddress(*settings_);
    const QUrl base = server.isEmpty() ? QUrl() : DownloadBaseUrl(server, &reason);
    if (!server.isEmpty() && base.isEmpty()) {
        AppMessageBox("IndexServer: " + reason, QStringLiteral("Error"), MsgFlags::IconError);
        QTimer::singleShot(0, this, [this, done] { InstallFinished(false, done); });
        return;
    }
    if (server.isEmpty()) {
        // Assembled from the system's Astrometry.net: a few links and files.
        QString error;
        const bool ok = InstallSolverPackage(*settings_, error);
        if (!ok)
            AppMessageBox(error, QStringLiteral("Error"), MsgFlags::IconError);
        QTimer::singleShot(0, this, [this, ok, done] { InstallFinished(ok, done); });
        return;
    }
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    install_ = new TDMInstallAstrometryNet(*settings_, *network_, base,
                                           settings_->DataFolder + QStringLiteral("/Astrometry.zip"), this);
    connect(install_, &TDMInstallAstrometryNet::progress, this,
            [this](int step, qint64 position, qint64 maximum, const QString&) {
                labPercent_->setText(PackageProgressLabel(step, position, maximum));
                installProgress_->setValue(maximum > 0 ? int(position * 100 / maximum) : 0);
            });
    connect(install_, &TDMInstallAstrometryNet::finished, this, [this, done](bool ok) {
        install_->deleteLater();
        InstallFinished(ok, done);
    });
    install_->InstallSolverPackage();
}

void TMainORVSForm::InstallFinished(bool ok, std::function<void(bool)> done)
{
    ShowResultButtons(true);
    EnableMenus(true);
    installPanel_->hide();
    connectionsPanel_->show();
    QFile::remove(settings_->DataFolder + QStringLiteral("/Astrometry.zip"));
    done(ok);
}

// ---- the solve flow ------------------------------------------------------------------------

void TMainORVSForm::SolveFile(QObject* sender, const QString& path, const QString& resultFile,
                              bool syncWithoutAsking, TThen then)
{
    if (busy_)
        return;
    busy_ = true;
    TSolveCall call{sender, sender != nullptr, path, resultFile, syncWithoutAsking, std::move(then)};
    stopButton_->setText(Text(QStringLiteral("AbortSolv")));
    panSBar_[2]->clear();
    if (!resultFile.isEmpty()) {
        // The caller's files are protected first: nothing is written over an image or a
        // file that is not an earlier result.
        if (const QString refusal = ResultPathRefusal(path, resultFile); !refusal.isEmpty()) {
            AppMessageBox(refusal, QStringLiteral("Error"), MsgFlags::IconError);
            busy_ = false;
            return EndSolveFlow(call, lastResult_);
        }
        const QString folder = QFileInfo(resultFile).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            AppMessageBox(FillPlaceholder(Text(QStringLiteral("FoldrNF")), QStringLiteral("FileName"), folder),
                          MainCaption(QStringLiteral("FoldrNF")), MsgFlags::IconError);
            busy_ = false;
            return EndSolveFlow(call, lastResult_);
        }
        RemoveEarlierResult(resultFile);
    }
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    ClearResults(false);
    ShowSolvingPanel();
    EnableMenus(false);

    bool near = false;
    double ra = 0, dec = 0, radius = 0;
    if (!externalRun_ && mount_->IsConnected() && mount_->RA != 0 && mount_->Dec != 0) {
        TNearSolveForm form(this, *settings_, mount_->RA, mount_->Dec);
        if (ShowModalBusy(form) != QDialog::Accepted) {
            RefreshButtons();
            EnableMenus(true);
            busy_ = false;
            return EndSolveFlow(call, lastResult_);
        }
        nearRA_ = form.NearRA();
        nearDec_ = form.NearDec();
        nearRadius_ = form.NearRadius();
    }
    if (externalRun_) {
        near = command_.HasNearHint();
        ra = command_.NearRA;
        dec = command_.NearDec;
        radius = command_.NearRadius;
    } else if (mount_->IsConnected() && nearRadius_ != 0) {
        near = true;
        ra = nearRA_;
        dec = nearDec_;
        radius = nearRadius_;
    }
    SubmitSolve(call, near, ra, dec, radius);
}

void TMainORVSForm::SubmitSolve(const TSolveCall& call, bool near, double ra, double dec, double radius)
{
    TSolveRequest request;
    request.File = call.Path;
    request.PixelOverride = command_.CommandPixel;
    request.FocalOverride = command_.CommandFocal;
    request.Near = near;
    request.NearRA = ra;
    request.NearDec = dec;
    request.NearRadius = radius;
    // The user is here: a FITS focal length that differs from the setting is asked about.
    request.FocalLengthAnswer = 0;
    request.DebugCommandLine = settings_->DebugCommandLine;
    request.ProgressText = settings_->ProgressText;
    TSolver* job = queue_->Submit(request, true);
    job_ = job;
    connect(job, &TSolver::Progress, panProgress_, &QLabel::setText);
    connect(job, &TSolver::Finished, this, [this, call, job](const TSolverOutput& result) {
        if (job_ == job)
            job_ = nullptr;
        if (closing_)
            return;
        SolveFinished(call, result, job->SolverLogFile, job->WcsLines, job->LastFov);
    });
}

void TMainORVSForm::SolveFinished(const TSolveCall& call, const TSolverOutput& r,
                                  const QString& logFile, const QStringList& wcsLines, double lastFov)
{
    lastResult_ = r;
    logFile_ = logFile;
    wcsLines_ = wcsLines;
    if (lastFov > 0)
        settings_->LastFov = lastFov;
    ShowResultButtons(true);
    RefreshButtons();
    EnableMenus(true);
    logAvailable_ = QFileInfo::exists(logFile_);
    wcsAvailable_ = !wcsLines_.isEmpty();
    UpdateStateMenus();

    bool failed = false;
    switch (r.Status) {
    case SolveStatus::Solved:
        if (r.RightAscension == 0 || r.Declination == 0) {
            if (!call.ResultFile.isEmpty())
                printLine("Orvane: solved without a position; no result file written for " + call.Path);
            break;
        }
        FillResults(r);
        if (call.HasSender) {
            panSBar_[2]->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 160);"));
            timerSolved_->start();
        } else {
            panSBar_[2]->setStyleSheet(QString());
        }
        panSBar_[2]->setText(SolvedStatusText(r, Text(QStringLiteral("SolvSecs")), Text(QStringLiteral("SolvLog"))));
        if (!call.ResultFile.isEmpty() && !WriteSolveResultFile(call.ResultFile, r))
            AppMessageBox("Cannot write the result file " + call.ResultFile, QStringLiteral("Error"),
                          MsgFlags::IconError);
        if (call.HasSender && !call.Then && !settings_->Mount.isEmpty()) {
            const bool sync = call.SyncWithoutAsking
                              || (externalRun_ && command_.CommandMode == CommandMode::SolveCamera)
                              || (command_.CommandMode != CommandMode::SolveFile
                                  && ShowMessage(QStringLiteral("ConfSync"), MsgFlags::YesNo | MsgFlags::IconQuestion)
                                         == MsgResult::Yes);
            if (sync)
                SyncMount(r.RightAscension, r.Declination);
        }
        break;
    case SolveStatus::Cancelled:
        if (r.SolvedTime > LongRunMs) {
            ReportSolveFailure(r.Status, Text(QStringLiteral("TooLong")), call.ResultFile);
            failed = true;
        }
        break;
    case SolveStatus::NoIndexFiles:
        if (ShowMessage(QStringLiteral("IdxNF"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
            IndexWizardMenuClick();
        if (!IndexFilesInFolder(settings_->IndexFolder)) {
            ReportSolveFailure(r.Status, Text(QStringLiteral("SorryIdx")), call.ResultFile);
        } else {
            busy_ = false;
            SolveFile(call.Sender, call.Path, QString(), call.SyncWithoutAsking, call.Then);
            return;
        }
        break;
    case SolveStatus::CommandShown:
        // The user asked to see the command: nothing failed, nothing to suggest.
        break;
    case SolveStatus::SolverMissing:
        InstallSolver([this, call](bool) {
            busy_ = false;
            SolveFile(call.Sender, call.Path, QString(), call.SyncWithoutAsking, call.Then);
        });
        return;
    default: {
        QString text = r.Message;
        if (r.SolvedTime > LongRunMs)
            text += QLatin1Char('\r') + Text(QStringLiteral("TooLong"));
        ReportSolveFailure(r.Status, text, call.ResultFile);
        failed = true;
    }
    }
    if (failed)
        AskSettingsAssistant();
    busy_ = false;
    EndSolveFlow(call, r);
}

void TMainORVSForm::EndSolveFlow(const TSolveCall& call, const TSolverOutput& result)
{
    if (call.Then)
        call.Then(result);
    emit SolveFlowEnded(result);
}

void TMainORVSForm::AskSettingsAssistant()
{
    bool noneSolved = false;
    try {
        noneSolved = TDMGenerale(settings_->DatabasePath()).NoSolvedImages();
    } catch (const TDatabaseError&) {
        return;
    }
    if (noneSolved
        && ShowMessage(QStringLiteral("SettAss"), MsgFlags::YesNo | MsgFlags::IconInformation) == MsgResult::Yes)
        ShowNotAvailable(QStringLiteral("The settings assistant"));
}

void TMainORVSForm::FillResults(const TSolverOutput& r)
{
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
    panEpoch_->setText(EpochText(settings_->CoordType));
    lastResult_.Reset();
    if (forgetFile && !fileEdit_->text().isEmpty()) {
        try {
            TDMGenerale(settings_->DatabasePath()).ClearFileSolverLog(fileEdit_->text());
        } catch (const TDatabaseError& error) {
            AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
        }
    }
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
    if (!installPanel_->isVisible())
        connectionsPanel_->show();
    fileEdit_->setEnabled(true);
    const bool haveFile = !fileEdit_->text().isEmpty();
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        b->setEnabled(haveFile);
    (haveFile ? plateSolveButton_ : exitButton_)->setFocus();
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
    MenuItem(QStringLiteral("KeypadMenu"))
        ->setEnabled(!settings_->Mount.isEmpty() && cbConnectMount_->isChecked() && mount_->IsConnected());
}

int TMainORVSForm::ShowModalBusy(QDialog& dialog)
{
    const bool wasBusy = busy_;
    busy_ = true;
    const int result = dialog.exec();
    busy_ = wasBusy;
    return result;
}

void TMainORVSForm::SyncMount(double ra, double dec, std::function<void(bool)> done)
{
    mount_->SyncTo(ra, dec, [this, done](bool ok) {
        if (ok) {
            if (externalRun_)
                CloseLater();
            else if (!settings_->AutoSyncMount)
                AppMessageBox(Text(QStringLiteral("SyncDone")), MainCaption(QStringLiteral("SyncDone")),
                              MsgFlags::IconInformation);
        }
        if (done)
            done(ok);
    });
}

// ---- buttons ---------------------------------------------------------------------------------

void TMainORVSForm::PlateSolveButtonClick()
{
    if (busy_)
        return;
    if (!settings_->FirstSettingsDone) {
        ShowMessage(QStringLiteral("NeedSets"), MsgFlags::IconInformation);
        SettingsMenuClick();
        settings_->DebugCommandLine = false;
        return;
    }
    SolveFile(plateSolveButton_, fileEdit_->text(), QString(), false);
    // The request holds it now: a command shown once is shown once.
    settings_->DebugCommandLine = false;
}

void TMainORVSForm::ClickAndPlateButtonClick()
{
    if (busy_ || capture_)
        return;
    if (!settings_->FirstSettingsDone) {
        ShowMessage(QStringLiteral("NeedSets"), MsgFlags::IconInformation);
        SettingsMenuClick();
        return;
    }
    if (settings_->CameraType == 0
        && ShowMessage(QStringLiteral("CamNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes) {
        SettingsMenuClick();
        return;
    }
    const bool sync = !settings_->Mount.isEmpty();
    ShowSolvingPanel();
    panProgress_->setText(Text(QStringLiteral("GetImg")));
    stopButton_->setText(Text(QStringLiteral("AbortImg")));
    {
        const QSignalBlocker quiet(fileEdit_);
        fileEdit_->setText(Text(QStringLiteral("FilEdit")));
    }
    // The solve of the exposure is this window's own flow; the job synchronises the mount.
    const TSolveFunction solve = [this](const QString& image, bool,
                                        std::function<void(const TSolverOutput&)> done) {
        EnableMenus(false);
        SolveFile(clickAndPlateButton_, image, QString(), false, [this, done](const TSolverOutput& r) {
            EnableMenus(true);
            done(r);
        });
    };
    capture_ = new TCaptureSolveJob(*settings_, *camera_, *mount_, solve, this);
    connect(capture_, &TCaptureSolveJob::finished, this,
            [this](TCaptureSolveJob::Outcome outcome) { CaptureFinished(int(outcome)); });
    capture_->Start(sync);
}

void TMainORVSForm::CaptureFinished(int outcome)
{
    capture_->deleteLater();
    capture_ = nullptr;
    if (closing_)
        return;
    if (TCaptureSolveJob::Outcome(outcome) == TCaptureSolveJob::Outcome::Synced) {
        if (externalRun_)
            CloseLater();
        else if (!settings_->AutoSyncMount)
            AppMessageBox(Text(QStringLiteral("SyncDone")), MainCaption(QStringLiteral("SyncDone")),
                          MsgFlags::IconInformation);
    }
    RefreshButtons();
}

void TMainORVSForm::StopButtonClick()
{
    if (job_)
        queue_->Stop(job_);
    else
        settings_->AbortRequested = true;  // the exposure
}

void TMainORVSForm::OpenFileButtonClick()
{
    if (busy_)
        return;
    QFileDialog dialog(this, QString(), QFileInfo(fileEdit_->text()).absolutePath(), ImageFilter);
    dialog.setObjectName(QStringLiteral("OpenImageDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        ChooseFile(dialog.selectedFiles().first());
        return;
    }
    ShowResultButtons(true);
    RefreshButtons();
}

void TMainORVSForm::ChooseFile(const QString& path)
{
    if (busy_)
        return;
    fileEdit_->setText(path);
    settings_->LastFileName = path;
    ShowHistory();
}

void TMainORVSForm::ViewButtonClick()
{
    const QString file = lastResult_.FileName.isEmpty() ? fileEdit_->text() : lastResult_.FileName;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TMainORVSForm::BrowseButtonClick()
{
    if (busy_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    const QString file = lastResult_.FileName.isEmpty() ? fileEdit_->text() : lastResult_.FileName;
    ShowImageBrowser(this, *settings_, file, lastResult_, wcsLines_);
    busy_ = wasBusy;
}

// ---- idle updates and devices --------------------------------------------------------------

void TMainORVSForm::IdleTimerTimer()
{
    if (busy_ || closing_)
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
    if (settings_->CameraType == 0
        && ShowMessage(QStringLiteral("CamNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        SettingsMenuClick();
    if (settings_->CameraType == 0) {
        cbConnectCamera_->setChecked(false);
        return;
    }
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
    const int coordType = settings_->CoordType;
    const bool settingsOnly = command_.CommandMode == CommandMode::SettingsOnly;
    busy_ = true;
    const bool accepted = SettingsDialog(this, *settings_, *camera_, *mount_, settingsOnly);
    busy_ = false;
    if (accepted) {
        settings_->SaveToRegistry();
        if (lastResult_.Status == SolveStatus::Solved)
            rotazEdit_->setText(FormatAngle(settings_->AngleMode, settings_->AngleSexagesimal, lastResult_.Rotation));
        if (settingsOnly) {
            CloseLater();
            return;
        }
        startTimer_->start();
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
    const bool wasBusy = busy_;
    busy_ = true;
    updateRequested_ = ShowIndexWizard(*settings_, this);
    busy_ = wasBusy;
    if (updateRequested_) {
        // The program update replaces this version: nothing is saved on the way out.
        ShowNotAvailable(QStringLiteral("The update check"));
        CloseLater();
        return;
    }
    if (command_.CommandMode == CommandMode::IndexWizard)
        CloseLater();
}

void TMainORVSForm::LoadSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("LoadSettingsDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        settings_->LoadFromXml(dialog.selectedFiles().first());
}

void TMainORVSForm::SaveSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("SaveSettingsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("orvs"));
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
    if (!QFileInfo::exists(logFile_) || lastResult_.SolvedTime == 0) {
        ShowMessage(QStringLiteral("LogNF"), MsgFlags::IconError);
        return;
    }
    QStringList lines;
    QFile file(logFile_);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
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
    ClearResults(true);
}

void TMainORVSForm::ClearHistoryMenuClick()
{
    if (ShowMessage(QStringLiteral("DelLog"), MsgFlags::YesNo | MsgFlags::IconQuestion) != MsgResult::Yes)
        return;
    try {
        TDMGenerale(settings_->DatabasePath()).ClearFileSolverLog(QString());
    } catch (const TDatabaseError& error) {
        AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
    ClearResults(false);
}

void TMainORVSForm::TranslateButtonMenuClick()
{
    settings_->TranslateButtonHidden = !settings_->TranslateButtonHidden;
    duties_.UpdateTranslateButton();
}

void TMainORVSForm::TranslateButtonClick()
{
    const bool wasBusy = busy_;
    busy_ = true;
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
    OpenMountPad(this, lastResult_, *settings_, *mount_);
}

void TMainORVSForm::NotAvailableMenuClick()
{
    const auto* action = qobject_cast<QAction*>(sender());
    ShowNotAvailable(action ? action->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."))
                            : QStringLiteral("This window"));
}

// ---- other programs and the end --------------------------------------------------------------

void TMainORVSForm::OnInstanceCall(TInstanceCall* call)
{
    if (call->Request.value(QStringLiteral("call")).toString() == QLatin1String("stop")) {
        // As the Abort button while this window solves or exposes; otherwise the end. A
        // closed window still answering other programs stops their solves.
        if (closing_)
            queue_->StopAll();
        else if (job_)
            queue_->Stop(job_);
        else if (capture_)
            settings_->AbortRequested = true;
        else
            CloseLater();
        call->Done();
        return;
    }
    ++openCalls_;
    ServeSolveFileCall(call, *settings_, *queue_, this, [this] {
        --openCalls_;
        FinishWhenDone();
    });
}

void TMainORVSForm::FinishWhenDone()
{
    if (!closing_ || finished_ || openCalls_ > 0 || queue_->RunningCount() + queue_->WaitingCount() > 0)
        return;
    finished_ = true;
    server_->Close();
    emit Finished();
}

void TMainORVSForm::CloseLater()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainORVSForm::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    startTimer_->stop();
    idleTimer_->stop();
    if (install_)
        install_->Abort();
    // The window's own solve ends with it (its solver is told through its cancel marker);
    // requests of other programs already here are still answered before the program ends.
    if (job_)
        queue_->Stop(job_);
    settings_->AbortRequested = true;
    // Other programs still reach it ("orvane /stop" above all) until it ends.
    connect(queue_.get(), &TSolveQueue::Idle, this, &TMainORVSForm::FinishWhenDone);
    QMetaObject::invokeMethod(this, &TMainORVSForm::FinishWhenDone, Qt::QueuedConnection);
    if (!updateRequested_) {
        settings_->SaveToRegistry();
        duties_.FormClose();
    }
    camera_->Disconnect();
    mount_->Disconnect();
    SetMainTextSource({});
    event->accept();
}
