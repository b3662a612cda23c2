#pragma once
// TMainWindow ("Orvane"): the program's main window. The session (TSession) owns the
// shared objects (settings, solve queue, camera, mount, the link to other programs); the
// window owns the session, the coordinate converter and the last solve result it shows.
//
// What the program does lives in the flows of the core: TStartUpFlow (folders, solver
// package, index files), TSolveFlow (a solve and what follows it: result file, repeat after
// an installation, the mount's synchronisation, the end of a command-line run) and
// TCaptureFlow (exposure, solve, synchronisation). The window starts them, binds its
// widgets to their signals, answers their questions in boxes shown from the event loop, and
// runs the dialogs they ask for (index wizard, installation panel). "Abort" and
// "orvane /stop" stop the flow through the session. Solves handed over by other programs
// run beside the user's as jobs of their own and never touch this window's fields.
//
// After the start-up the command-line mode runs: "/solve" takes an image and synchronises
// the mount, "/solvefile" solves a file into a result file and closes, "/sfsettings" and
// "/sfindex" show their dialog and close. A command-line run never waits for a person.
//
// The window is the frame over its panels, each a widget class of its own that owns its
// controls and says what the user does with them:
//   TImageFileBar   the image file row             TResultsPanel   "Astrometry results"
//   TSolveButtons   the column of buttons          TDeviceBar      camera and mount boxes
//   TSolvingPanel   a running solve's progress     TInstallPanel   an installation's
//   TSolveStatusBar mount, camera, the last solve's outcome
// The frame lays them out, holds the menus, and wires the panels to the session and the
// flows. Nothing here opens the database: the solve log is the session's (History()).
//
// The frame is one class in several files, each named after what it holds (the private
// declarations below are grouped the same way):
//   MainWindow.cpp           creation, texts, links to other programs, closing
//   MainWindowLayout.cpp     the panels' places and what their signals start
//   MainWindowDisplay.cpp    results, buttons and panels for each state
//   MainWindowMenus.cpp      the menu bar; File and Edit
//   MainWindowWindows.cpp    menu entries that open another window
//   MainWindowStartUp.cpp    the start-up flow, then the command-line mode
//   MainWindowInstall.cpp    the solver package's installation panel
//   MainWindowSolve.cpp      what asks for a solve; the request and the near-solve hint
//   MainWindowSolveFlow.cpp  a running solve flow: questions, progress, outcome
//   MainWindowCapture.cpp    "Click & Plate solve" and "/solve": the capture flow
//   MainWindowDevices.cpp    the idle read-out of the devices, mount sync
//   MainWindowImageFile.cpp  the image file field: choose, view, browse
#include "app/CaptureFlow.h"
#include "app/CommandLine.h"
#include "app/SolveFlow.h"
#include "astro/CoordConverter.h"
#include "ui/i18n/FormBase.h"
#include "solver/Solver.h"
#include "solver/SolverOutput.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QNetworkAccessManager;
class QUrl;
class QWidget;
class TCamera;
class TDeviceBar;
class TSolverPackageInstall;
class TImageFileBar;
class TInstallPanel;
class TMount;
class TProgramSettings;
class TSettingsStore;
class TResultsPanel;
class TSession;
class TSolveButtons;
class TSolveQueue;
class TSolveStatusBar;
class TSolvingPanel;
class TStartUpFlow;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // args: the program's arguments without the program name (the command-line mode).
    explicit TMainWindow(const QStringList& args = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // What the window shows after a solve ends with this result, or when it asks for the
    // settings dialog: replaced by tests to stand for the dialog's outcome.
    using TSettingsDialog = std::function<bool(QWidget* owner, TSettingsStore& store,
                                               TCamera& camera, TMount& mount, bool settingsOnly)>;
    TSettingsDialog SettingsDialog;
    // Opens a file with the desktop's viewer; false when none could: replaced by tests.
    std::function<bool(const QUrl&)> OpenWithDesktop;

    // ---- the flows ---------------------------------------------------------------------
    // Solves path: sender is the control that asked (nullptr: showing a stored solution, no
    // status colour and no mount sync); resultFile "" = none; syncWithoutAsking synchronises
    // the mount after a solve without "Confirm sync mount?". then, when given, runs with
    // the result at the very end of the flow, and the caller does any mount sync itself.
    using TThen = std::function<void(const TSolverOutput&)>;
    void SolveFile(QObject* sender, const QString& path, const QString& resultFile,
                   bool syncWithoutAsking, TThen then = {});
    void ShowHistory(TThen then = {});
    void ClearResults(bool forgetFile);
    void ShowSolvingPanel();
    void RefreshButtons();
    void ShowResultButtons(bool show);
    void EnableMenus(bool enable);
    void SyncMount(double ra, double dec, std::function<void(bool)> done = {});
    // Shows a dialog modally with Busy set meanwhile (restored afterwards).
    int ShowModalBusy(QDialog& dialog);
    // The file the user chose: into the file field and LastFileName, then its history.
    void ChooseFile(const QString& path);
    // The file field: a path confirmed there is chosen; while typing the buttons follow.
    void FileTyped();
    void FileTextEdited();

    // ---- event handlers ------------------------------------------------------------------
    void BeginStartUp();
    void RefreshDeviceStates();
    void PlateSolveButtonClick();
    void ClickAndPlateButtonClick();
    void OpenFileButtonClick();
    void StopButtonClick();
    void ViewButtonClick();
    void BrowseButtonClick();
    void SettingsMenuClick();
    void LocationMenuClick();
    void IndexWizardMenuClick();

    // ---- state ---------------------------------------------------------------------------
    TSession& Session() const { return *session_; }
    // The session's settings, which the core's flows and devices read; the window changes
    // them only through Store().
    TProgramSettings& Settings() const { return *settings_; }
    TSettingsStore& Store() const;
    TCamera& Camera() const { return *camera_; }
    TMount& Mount() const { return *mount_; }
    TSolveQueue& Queue() const { return *queue_; }
    const TSolverOutput& LastResult() const { return lastResult_; }
    // The job of the solve this window started, while it runs.
    TSolver* CurrentJob() const { return job_; }
    // The solve flow and the capture flow the window shows, while they run.
    TSolveFlow* CurrentSolveFlow() const { return solveFlow_; }
    TCaptureFlow* CurrentCaptureFlow() const { return captureFlow_; }
    const TCommandLine& Command() const { return command_; }
    int CommandMode() const { return command_.CommandMode; }
    // A flow of the window runs, or a dialog of it is open.
    bool Busy() const;
    // A flow of a command-line mode runs ("/solve", "/solvefile"): no question is asked.
    bool ExternalRun() const;
    // Shift or Ctrl was held on a solve button: the next "Plate solve" shows its command.
    bool DebugCommandLineNext() const;
    // The start-up sequence has run to its end at least once.
    bool Started() const { return started_; }
    QTimer* IdleTimer() const { return idleTimer_; }
    QAction* MenuItem(const QString& name) const;

signals:
    // A SolveFile flow has ended (after any repeat it started).
    void solveFlowEnded(const TSolverOutput& result);
    // A capture flow has ended (its TCaptureSolveJob::Outcome).
    void captureFlowEnded(int outcome);
    // The start-up sequence has reached its end (the idle timer runs from now on).
    void startUpFinished();
    // The window has closed, and every request of another program it was serving has been
    // answered: the program may end.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct TSolveCall {
        QPointer<QObject> Sender;
        bool HasSender = false;
        QString Path;
        QString ResultFile;
        bool SyncWithoutAsking = false;
        int CommandMode = 0;
        bool DebugCommandLine = false;
        TThen Then;
    };

    // MainWindow.cpp: the window's life, its texts, the links to other programs.
    void SetUpTranslation();
    void StartTimers();
    void ListenToOtherPrograms();
    // Settings changed (by a window of this program, or under it by "orvane /sfset"): show
    // what they now say.
    void ListenToSettingsFile();
    void SettingsReread(const QStringList& names);
    void RegisterDynTexts();
    QString Text(const QString& key) const;
    QString Text(const TTextRow& text) const { return Text(text.KeyText()); }
    int ShowMessage(const QString& key, int flags);
    int ShowMessage(const TTextRow& text, int flags) { return ShowMessage(text.KeyText(), flags); }
    void RaiseWindow();
    void CloseLater();

    // MainWindowLayout.cpp: the panels' places and what their signals start.
    void BuildWindow();
    void ConnectPanels();

    // MainWindowDisplay.cpp: what the window shows of results and of the work running.
    void FillResults(const TSolverOutput& result);
    void SetAngleLabel();
    // The status bar's solve panel wide enough for its texts.
    void FitSolvedPanel();
    // A file is in the field.
    bool HaveFile() const;

    // MainWindowMenus.cpp: the menu bar, and the File and Edit menus' handlers.
    void BuildMenus();
    QAction* AddMenuItem(QMenu* menu, const char* name, const char* text,
                         void (TMainWindow::*slot)());
    void UpdateStateMenus();
    void LoadSettingsMenuClick();
    void SaveSettingsMenuClick();
    void ViewLogMenuClick();
    void ViewWcsMenuClick();
    void ClearResultsMenuClick();
    void ClearHistoryMenuClick();

    // MainWindowWindows.cpp: the menu entries that open another window.
    void KeypadMenuClick();
    void FastAlignMenuClick();
    void PointingCheckMenuClick();
    void TranslateButtonMenuClick();
    void UsingMenuClick();
    void AboutMenuClick();
    void OtherWindowMenuClick();
    void TranslateButtonClick();

    // MainWindowStartUp.cpp: the start-up flow's bindings and the command-line mode.
    bool CommandRunRequested() const;
    void BindStartUpFlow(TStartUpFlow* flow);
    void StartUpChecked(bool ok, const QString& reason, bool commandRun);
    void StartUpHistoryShown();
    void RunCommandMode();
    void StartSolveFileMode();
    // A line in the status bar and on standard error: what a command-line run has to say.
    void Say(const QString& text);

    // MainWindowInstall.cpp: the solver package's installation and its panel.
    void InstallSolver(bool interactive, std::function<void(bool, const QString&)> done);
    void InstallFinished(bool ok, const QString& reason, std::function<void(bool, const QString&)> done);
    void InstallAbortButtonClick();

    // MainWindowSolve.cpp: what asks for a solve, and starting its flow.
    // A solve button may start work: nothing runs, no dialog is open, and the first
    // settings are done (else the settings window opens).
    bool SolveButtonMayStart();
    void StartSolveCall(const TSolveCall& call);
    // True when the call may go on: its result file may be written and an earlier result
    // is gone; otherwise the reason has been told.
    bool PrepareResultFile(const TSolveCall& call);
    // The request of the call; none when the user cancelled the near-solve window.
    std::optional<TSolveFlowRequest> SolveRequestFor(const TSolveCall& call);
    bool AskNearHint();
    std::optional<TNearHint> NearHint() const;

    // MainWindowSolveFlow.cpp: a running solve flow's bindings and the answers to its
    // questions.
    void BindSolveFlow(TSolveFlow* flow, const TSolveCall& call);
    void AnswerSolveFlowQuestions(TSolveFlow* flow);
    void ShowSolveFlowOutcome(TSolveFlow* flow, const TSolveCall& call);
    void ShowSolve(const TSolveCall& call, const TSolverOutput& result, const QString& logFile,
                   const QStringList& wcsLines);
    void EndSolveCall(const TSolveCall& call, const TSolverOutput& result);
    // A box for the user, or Say in a command-line run.
    void Tell(const QString& text, const QString& caption, int commandMode);
    void AskSettingsAssistant();

    // MainWindowCapture.cpp: the capture flow's bindings.
    void StartCapture(int commandMode);
    void ShowCaptureStarted();
    void BindCaptureFlow(TCaptureFlow* flow, int commandMode);
    void ShowCaptureSolveStarted(TSolveFlow* solve);
    void CaptureFinished(const TCaptureFlowEnd& end);

    QStringList args_;
    std::unique_ptr<TSession> session_;
    TProgramSettings* settings_;
    TCamera* camera_;
    TMount* mount_;
    TSolveQueue* queue_;
    TFormDuties duties_;
    TCoordConverter converter_;
    TSolverOutput lastResult_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<TSolverPackageInstall> install_;
    QPointer<TSolver> job_;
    QPointer<TSolveFlow> solveFlow_;
    QPointer<TCaptureFlow> captureFlow_;
    QPointer<TStartUpFlow> startUp_;

    TCommandLine command_;
    bool busy_ = false;
    bool started_ = false;
    bool commandRun_ = false;      // the command-line mode has been acted on
    bool updateRequested_ = false;
    bool closing_ = false;
    // Closing waits for the mount to stop the slew under way.
    bool stoppingSlew_ = false;
    int failureBoxesOpen_ = 0;     // a solve's failure message is on the screen
    bool assistantPending_ = false;  // ... and the settings assistant is offered after it
    QString fileBeforeCapture_;    // the file field's text before an exposure
    int captureCommandMode_ = 0;
    // What the last solve of this window left to view.
    QString logFile_;
    QStringList wcsLines_;
    bool logAvailable_ = false;
    bool wcsAvailable_ = false;

    QTimer* startTimer_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    QTimer* timerWait_ = nullptr;

    TImageFileBar* fileBar_ = nullptr;
    TResultsPanel* resultsPanel_ = nullptr;
    TSolveButtons* solveButtons_ = nullptr;
    TDeviceBar* deviceBar_ = nullptr;
    TSolvingPanel* solvingPanel_ = nullptr;
    TInstallPanel* installPanel_ = nullptr;
    TSolveStatusBar* statusBar_ = nullptr;
    QList<QMenu*> menus_;
};
