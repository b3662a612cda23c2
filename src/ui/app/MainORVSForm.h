#pragma once
// TMainORVSForm ("Orvane"): the program's main window and the root of its objects. It owns
// the settings, the camera, the mount, the coordinate converter, the last solve result, the
// solve queue and the instance channel through which other Orvane processes reach it.
//
// It chooses an image, submits it to the solve queue and shows what comes back: it never
// solves, and never waits for a solve: a solve it started ends in its Finished signal, and
// "Abort" stops that job only. Solves handed over by other programs ("orvane /solvefile")
// run beside the user's as jobs of their own; they reach the solve log, and with it the
// history, but never this window's file, results or buttons.
//
// The start-up sequence runs once the window is up (and again after an accepted settings
// dialog): folders, the solver package, the index files, the last file and its stored
// solution, then the command-line mode: "/solve" takes an image and synchronises the
// mount, "/solvefile" solves a file into a result file and closes, "/sfsettings" and
// "/sfindex" show their dialog and close.
#include "app/CommandLine.h"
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

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;
class TCamera;
class TCaptureSolveJob;
class TDatabaseSolveLog;
class TDMInstallAstrometryNet;
class TInstanceCall;
class TInstanceServer;
class TMount;
class TProgramSettings;
class TSolveQueue;

class TMainORVSForm : public QMainWindow {
    Q_OBJECT
public:
    // args: the program's arguments without the program name (the command-line mode).
    explicit TMainORVSForm(const QStringList& args = {}, QWidget* parent = nullptr);
    ~TMainORVSForm() override;

    // What the window shows after a solve ends with this result, or when it asks for the
    // settings dialog: replaced by tests to stand for the dialog's outcome.
    using TSettingsDialog = std::function<bool(QWidget* owner, TProgramSettings& settings,
                                               TCamera& camera, TMount& mount, bool settingsOnly)>;
    TSettingsDialog SettingsDialog;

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

    // ---- event handlers ------------------------------------------------------------------
    void StartTimerTimer();
    void IdleTimerTimer();
    void TimerSolvedTimer();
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
    TProgramSettings& Settings() const { return *settings_; }
    TCamera& Camera() const { return *camera_; }
    TMount& Mount() const { return *mount_; }
    TSolveQueue& Queue() const { return *queue_; }
    const TSolverOutput& LastResult() const { return lastResult_; }
    // The job of the solve this window started, while it runs.
    TSolver* CurrentJob() const { return job_; }
    const TCommandLine& Command() const { return command_; }
    int CommandMode() const { return command_.CommandMode; }
    bool Busy() const { return busy_; }
    bool ExternalRun() const { return externalRun_; }
    // The start-up sequence has run to its end at least once.
    bool Started() const { return started_; }
    QTimer* IdleTimer() const { return idleTimer_; }
    QAction* MenuItem(const QString& name) const;

signals:
    // A SolveFile flow has ended (after any repeat it started).
    void SolveFlowEnded(const TSolverOutput& result);
    // The start-up sequence has reached its end (the idle timer runs from now on).
    void StartUpFinished();
    // The window has closed, and every request of another program it was serving has been
    // answered: the program may end.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TSolveCall {
        QPointer<QObject> Sender;
        bool HasSender = false;
        QString Path;
        QString ResultFile;
        bool SyncWithoutAsking = false;
        TThen Then;
    };

    void BuildWindow();
    void BuildMenus();
    QAction* AddMenuItem(QMenu* menu, const char* name, const char* text,
                         void (TMainORVSForm::*slot)());
    void RegisterDynTexts();
    QString Text(const QString& key) const;
    int ShowMessage(const QString& key, int flags);
    void SetAngleLabel();
    void UpdateStateMenus();

    // Start-up, in the steps that may wait for an installation or a solve.
    void StartUpInstalled();
    void StartUpHistoryShown();
    void RunCommandMode();
    void InstallSolver(std::function<void(bool)> done);
    void InstallFinished(bool ok, std::function<void(bool)> done);

    void SubmitSolve(const TSolveCall& call, bool near, double ra, double dec, double radius);
    void SolveFinished(const TSolveCall& call, const TSolverOutput& result,
                       const QString& logFile, const QStringList& wcsLines, double lastFov);
    void EndSolveFlow(const TSolveCall& call, const TSolverOutput& result);
    void FillResults(const TSolverOutput& result);
    void AskSettingsAssistant();
    void CaptureFinished(int outcome);

    void OnInstanceCall(TInstanceCall* call);
    void CloseLater();
    void FinishWhenDone();

    void ConnectCameraClick(bool checked);
    void ConnectMountClick(bool checked);
    void LoadSettingsMenuClick();
    void SaveSettingsMenuClick();
    void ViewLogMenuClick();
    void ViewWcsMenuClick();
    void ClearResultsMenuClick();
    void ClearHistoryMenuClick();
    void KeypadMenuClick();
    void FastAlignMenuClick();
    void PointingCheckMenuClick();
    void TranslateButtonMenuClick();
    void UsingMenuClick();
    void AboutMenuClick();
    void NotAvailableMenuClick();
    void TranslateButtonClick();

    QStringList args_;
    std::unique_ptr<TProgramSettings> settings_;
    TFormDuties duties_;
    std::unique_ptr<TCamera> camera_;
    std::unique_ptr<TMount> mount_;
    TCoordConverter converter_;
    TSolverOutput lastResult_;
    std::unique_ptr<TDatabaseSolveLog> log_;
    std::unique_ptr<TSolveQueue> queue_;
    TInstanceServer* server_ = nullptr;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<TDMInstallAstrometryNet> install_;
    QPointer<TSolver> job_;
    QPointer<TCaptureSolveJob> capture_;

    TCommandLine command_;
    bool externalRun_ = false;
    bool busy_ = false;
    bool started_ = false;
    bool commandRun_ = false;      // the command-line mode has been acted on
    bool updateRequested_ = false;
    bool closing_ = false;
    bool readingMount_ = false;
    bool finished_ = false;
    int openCalls_ = 0;            // requests of other programs being served
    // The near-solve hint of the last near-solve window.
    double nearRA_ = 0;
    double nearDec_ = 0;
    double nearRadius_ = 0;
    // What the last solve of this window left to view.
    QString logFile_;
    QStringList wcsLines_;
    bool logAvailable_ = false;
    bool wcsAvailable_ = false;

    QTimer* startTimer_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    QTimer* timerSolved_ = nullptr;
    QTimer* timerWait_ = nullptr;

    QLineEdit* fileEdit_ = nullptr;
    QToolButton* openFileButton_ = nullptr;
    QPushButton* plateSolveButton_ = nullptr;
    QPushButton* clickAndPlateButton_ = nullptr;
    QPushButton* viewButton_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QWidget* resultsGroup_ = nullptr;
    QWidget* connectionsPanel_ = nullptr;
    QWidget* solvingPanel_ = nullptr;
    QWidget* installPanel_ = nullptr;
    QLabel* panProgress_ = nullptr;
    QLabel* labPercent_ = nullptr;
    QProgressBar* installProgress_ = nullptr;
    QPushButton* installAbortButton_ = nullptr;
    QCheckBox* cbConnectCamera_ = nullptr;
    QCheckBox* cbConnectMount_ = nullptr;
    QLabel* labCameraAngle_ = nullptr;
    QLabel* panEpoch_ = nullptr;
    QLabel* panSBar_[3] = {};
    QLineEdit *raHourEdit_ = nullptr, *raMinEdit_ = nullptr, *raSecEdit_ = nullptr;
    QLineEdit *decDegEdit_ = nullptr, *decMinEdit_ = nullptr, *decSecEdit_ = nullptr;
    QLineEdit *imageWEdit_ = nullptr, *imageHEdit_ = nullptr, *fovWEdit_ = nullptr, *fovHEdit_ = nullptr;
    QLineEdit *focalEdit_ = nullptr, *scaleEdit_ = nullptr, *pixelEdit_ = nullptr, *rotazEdit_ = nullptr;
    QList<QMenu*> menus_;
};
