// The main window's life: what it owns, its texts, the links to other programs, the end.
// The rest of the window is in the MainWindow*.cpp files beside this one (see the header).
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/Session.h"
#include "app/StartUpFlow.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/MountPointer.h"
#include "install/SolverPackageArchive.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"
#include "ui/app/DeviceBar.h"
#include "ui/app/OtherWindows.h"
#include "ui/app/SolveButtons.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTextStream>
#include <QToolButton>
#include <QUrl>

namespace {

constexpr int StartDelayMs = 500;
constexpr int IdleMs = 500;

}  // namespace

// ---- creation ------------------------------------------------------------------------------

TMainWindow::TMainWindow(const QStringList& args, QWidget* parent)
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
    // Not fatal: the program goes on after saying so.
    if (const TResult& upgrade = session_->DatabaseUpgrade(); upgrade.Failed())
        AppMessageBox(upgrade.Error(), QStringLiteral("Error"), MsgFlags::IconError);

    // The name its translations and placement are stored under in users' files.
    setObjectName(QStringLiteral("MainORVSForm"));
    setWindowTitle(QStringLiteral("Orvane"));

    BuildWindow();
    BuildMenus();
    adjustSize();
    SetUpTranslation();
    ListenToOtherPrograms();
    ListenToSettingsFile();
    StartTimers();

    // The start-up sequence runs once the window is on the screen, so its messages and
    // dialogs have their window behind them.
    QTimer::singleShot(0, this, &TMainWindow::BeginStartUp);
}

TSettingsStore& TMainWindow::Store() const
{
    return session_->SettingsStore();
}

TMainWindow::~TMainWindow()
{
    duties_.WindowDestroyed();
    SetMainTextSource({});
    closing_ = true;
    deviceBar_->Close();
    queue_->StopAll();
}

void TMainWindow::SetUpTranslation()
{
    // Placement, translator, run-time texts, the user's language.
    duties_.FormShow();
    SetMainTextSource([this](const QString& key, QString& text) {
        if (!duties_.Translator())
            return false;
        text = duties_.Translator()->LookupText(key);
        return !text.isEmpty();
    });
    SetAngleLabel();
    FitSolvedPanel();
    // Only a translator has the translate button and texts to upload.
    MenuItem(QStringLiteral("UploadTranslationMenu"))->setVisible(settings_->TrLangId != 0);
    MenuItem(QStringLiteral("TranslateButtonMenu"))->setVisible(settings_->TrLangId != 0);
    // The translate button sits at the right end of the menu bar, clear of the controls.
    menuBar()->setCornerWidget(duties_.TranslateButton(), Qt::TopRightCorner);
    duties_.UpdateTranslateButton();
    disconnect(duties_.TranslateButton(), &QToolButton::clicked, nullptr, nullptr);
    connect(duties_.TranslateButton(), &QToolButton::clicked, this, &TMainWindow::TranslateButtonClick);
}

void TMainWindow::ListenToOtherPrograms()
{
    // This window is the running Orvane: other programs reach it here.
    if (const TResult listening = session_->Listen(); listening.Failed())
        QTextStream(stderr) << "Orvane: other programs cannot reach this window (" << listening.Error() << ")"
                            << Qt::endl;
    connect(session_.get(), &TSession::closeRequested, this, &TMainWindow::CloseLater);
    connect(session_.get(), &TSession::raiseRequested, this, &TMainWindow::RaiseWindow);
    connect(session_.get(), &TSession::ended, this, &TMainWindow::finished);
    connect(session_.get(), &TSession::deviceError, this,
            [](const QString& text, const QString& caption, int flags) { AppMessageBox(text, caption, flags); });
}

void TMainWindow::ListenToSettingsFile()
{
    connect(&session_->SettingsStore(), &TSettingsStore::changed, this, &TMainWindow::SettingsReread);
}

void TMainWindow::SettingsReread(const QStringList& names)
{
    // The next solve reads the settings when it starts; what the window shows of them
    // follows here.
    SetAngleLabel();
    if (names.contains(QStringLiteral("CoordType")) && !Busy())
        ClearResults(false);
    if (!Busy() && !closing_)
        RefreshButtons();
}

void TMainWindow::StartTimers()
{
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(StartDelayMs);
    connect(startTimer_, &QTimer::timeout, this, &TMainWindow::BeginStartUp);
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(IdleMs);
    connect(idleTimer_, &QTimer::timeout, this, &TMainWindow::RefreshDeviceStates);
    timerWait_ = new QTimer(this);
    connect(timerWait_, &QTimer::timeout, timerWait_, &QTimer::stop);
}

// ---- texts -----------------------------------------------------------------------------------

void TMainWindow::RegisterDynTexts()
{
    for (const TTextRow& row : MainTextTable())
        duties_.AddDynText(row);
}

QString TMainWindow::Text(const QString& key) const
{
    return MainText(key);
}

int TMainWindow::ShowMessage(const QString& key, int flags)
{
    return AppMessageBox(MainText(key), MainCaption(key), flags);
}

// ---- the window's state --------------------------------------------------------------------

int TMainWindow::ShowModalBusy(QDialog& dialog)
{
    const bool wasBusy = busy_;
    busy_ = true;
    const int result = dialog.exec();
    busy_ = wasBusy;
    return result;
}

void TMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (!duties_.FormMouseDown(*event))
        QMainWindow::mousePressEvent(event);
}

void TMainWindow::StopButtonClick()
{
    session_->StopFlow();
}

bool TMainWindow::ExternalRun() const
{
    // The command-line state is the running flow's own: it ends with the flow.
    const TSolveFlow* solve = solveFlow_;
    return (solve && !solve->Request().Interactive()) || (captureFlow_ && captureCommandMode_ != 0);
}

bool TMainWindow::DebugCommandLineNext() const
{
    return solveButtons_->DebugCommandLineNext();
}

bool TMainWindow::Busy() const
{
    return busy_ || session_->FlowRunning();
}

// ---- other programs and the end --------------------------------------------------------------

void TMainWindow::RaiseWindow()
{
    if (closing_)
        return;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TMainWindow::CloseLater()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // A slew under way (the pad's, the pointing check's, the alignment's) is stopped before
    // the program goes: a mount left slewing with nobody to stop it may run into anything.
    // The window closes once the mount was told (or the telling failed and was reported).
    if (mount_->IsSlewing()) {
        event->ignore();
        if (!stoppingSlew_) {
            stoppingSlew_ = true;
            session_->MountPointer().Stop();
            QPointer<TMainWindow> self(this);
            mount_->StopThen([self](bool) {
                if (self)
                    self->close();
            });
        }
        return;
    }
    closing_ = true;
    deviceBar_->Close();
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
    if (!updateRequested_) {
        session_->KeepSettings();
        duties_.FormClose();
    }
    camera_->Disconnect();
    mount_->Disconnect();
    SetMainTextSource({});
    event->accept();
}
