#pragma once
// TSolveFlow: one solve as the user (or a command-line mode) sees it, from the request to
// everything that follows the solver's answer:
//
//   Solving     the job runs in the solve queue; a FITS focal length that differs from the
//               setting is asked through FocalLengthQuestion while the job waits;
//   Asking      a question to the user (index wizard? synchronise the mount? settings
//               assistant?) is out, emitted as Question and answered through Answer;
//   Installing  the index wizard or the solver package installation runs outside (the
//               window runs them), and says how it went through WizardDone/InstallDone;
//   Syncing     the mount is synchronised to the solved position;
//   Done        Finished has been emitted, once.
//
// What follows a solve: the result file is written (success or failure, and the same file
// after a repeat), a missing index or solver package is installed and the solve repeated
// once, the mount is synchronised when the request or the user says so, and a "/solve"
// run asks the program to close after its synchronisation. A flow started by a command-line
// mode asks nobody: the header's focal length stands, index files are not offered, and
// every failure is written into the result file.
//
// The flow never shows anything itself: every signal is emitted from the event loop, so a
// window that shows a box for it does so outside the flow's own steps, and Stop ends the
// flow cleanly in any state.
#include "solver/Solver.h"
#include "solver/SolverOutput.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TMount;
class TProgramSettings;
class TSolveQueue;

struct TSolveFlowRequest {
    QString Path;                  // the image
    QString ResultFile;            // "" = none
    bool FromUser = true;          // false: showing a stored solution (no colour, no sync)
    bool SyncWithoutAsking = false;
    bool SyncHere = true;          // false: the caller synchronises (the capture flow)
    int CommandMode = 0;           // the command-line mode that started it (0: the user)
    std::optional<TNearHint> Near;  // solve around it first
    double PixelOverride = 0;
    int FocalOverride = 0;
    bool DebugCommandLine = false; // show the solver's command instead of running it
    QString ProgressText;
    // A person can be asked (a window is there and no command-line mode runs).
    bool Interactive() const { return CommandMode == 0; }
};

// How a flow ended.
struct TSolveFlowEnd {
    TSolverOutput Result;
    bool Failed = false;       // a failure was reported (the settings assistant may follow)
    bool Synced = false;       // the mount was synchronised to the result
    bool CloseProgram = false; // a "/solve" run ended with its synchronisation
    bool Refused = false;      // the result file's path was refused before any solve
};

class TSolveFlow : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Solving, Asking, Installing, Syncing, Done };
    Q_ENUM(State)

    TSolveFlow(TProgramSettings& settings, TSolveQueue& queue, TMount& mount,
               const TSolveFlowRequest& request, QObject* parent = nullptr);

    // Starts the flow; every signal follows later on the event loop.
    void Start();
    // Ends the flow in any state: a running solve is stopped (status 7), a question or an
    // installation waited for is given up.
    void Stop();

    // Answers of the outside.
    void AnswerFocalLength(int answer);
    void Answer(int answer);                  // to Question (MsgResult values)
    void WizardDone();                        // the index wizard has closed
    void InstallDone(bool ok, const QString& reason);

    State CurrentState() const { return state_; }
    const TSolveFlowRequest& Request() const { return request_; }
    TSolver* Job() const { return job_; }
    // What the last solve of the flow left to view.
    QString LogFile;
    QStringList WcsLines;
    double LastFov = 0;
    QString ShownCommand;

signals:
    void jobStarted(TSolver* job);
    void progress(const QString& text);
    void focalLengthQuestion(const QString& text);
    // key: "IdxNF" (open the index wizard?), "ConfSync" (synchronise the mount?),
    // "SettAss" (open the settings assistant?); flags as for a message box.
    void question(const QString& key, int flags);
    void indexWizardWanted();
    void installWanted();
    // The solver has answered (each run, a repeat included): the result to show.
    void solveEnded(const TSolverOutput& result);
    // A failure to tell the user in a box (only when no result file takes it).
    void failureToShow(const QString& text);
    // A notice that needs no answer ("SyncDone").
    void notice(const QString& key);
    void finished(const TSolveFlowEnd& end);

private:
    void Submit();
    void OnSolved(const TSolverOutput& result);
    void AfterSolved();
    void Ask(const QString& key, int flags);
    void Report(SolveStatus status, const QString& text);
    void Tell(const QString& text);
    void Sync();
    void End();
    void Later(std::function<void()> step);

    enum class Waiting { Nothing, FocalLength, IndexQuestion, SyncQuestion, AssistantQuestion,
                         Wizard, Install };

    TProgramSettings& settings_;
    TSolveQueue& queue_;
    TMount& mount_;
    TSolveFlowRequest request_;
    State state_ = State::Idle;
    Waiting waiting_ = Waiting::Nothing;
    QPointer<TSolver> job_;
    TSolveFlowEnd end_;
    bool repeated_ = false;   // the one repeat after an installation is spent
};

Q_DECLARE_METATYPE(TSolveFlowEnd)
