#pragma once
// TMountPointer: camera, solver and mount together, for pointing the telescope by the sky
// itself rather than by the mount's belief.
//
//   SolveImage    solves an image, with the mount's last position as the hint when asked;
//   GoToTarget    slews to a target, takes an image, solves it (with the hint, then once
//                 blind), synchronises the mount to the solved position and slews to the
//                 target again, so the telescope ends where the sky says the target is;
//   MeasureError  reads the mount, takes an image, solves it and measures how far the
//                 mount's position lies from the solved one (equatorial and horizontal);
//   ComputeError  that measurement for a given solved position (fills TMount's Err fields).
//
// Every step reports its own failures and ends the operation with false: the camera and
// the mount through their errorReported, a solve that fails through solveFailed (one the
// user stopped says nothing). Nothing here shows a window: whoever started the operation
// shows what it reports. Completion functions run later on the event loop.
//
// An operation is a state machine over Stage: Enter() starts a stage's one device or solver
// call, OnStageEnded() takes its answer and chooses the next stage (the whole path is in that
// one function). Stop() is honoured in every stage: the call under way is told to stop (the
// exposure, the slew, a sync not yet sent, the solve), and when it answers the operation
// ends as Stopped without a further device command or message.
#include "astro/CoordConverter.h"
#include "devices/CaptureSolveJob.h"
#include "solver/SolverOutput.h"

#include <QObject>

#include <functional>

class TCamera;
class TMount;
class TProgramSettings;

class TMountPointer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;
    enum class Stage { Idle, Slewing, Exposing, Reading, Solving, Syncing, Correcting };
    Q_ENUM(Stage)
    // How the last operation ended.
    enum class Outcome { None, Done, Failed, Stopped };
    Q_ENUM(Outcome)

    TMountPointer(TProgramSettings& settings, TCamera& camera, TMount& mount,
                  TSolveFunction solve, QObject* parent = nullptr);

    // done(ok, result): ok when the image was solved (status 1).
    void SolveImage(const QString& image, bool useHint,
                    std::function<void(bool ok, const TSolverOutput& result)> done);
    void GoToTarget(double ra, double dec, Done done);
    // Site from the settings (Latitude, Longitude), sidereal time from the clock.
    void MeasureError(Done done);
    void ComputeError(double latitude, double lstHours, double solvedDec, double solvedRa);

    // Stops the operation under way: the exposure, the slew, the sync not yet sent or the
    // solve; no further step starts, and the operation ends with false (Outcome Stopped)
    // once the call under way has answered. Nothing to do when no operation runs.
    void Stop();
    bool IsBusy() const { return stage_ != Stage::Idle; }
    Stage CurrentStage() const { return stage_; }
    Outcome LastOutcome() const { return outcome_; }
    // A copy of the last solve's result.
    const TSolverOutput& LastResult() const { return lastResult_; }
    // Where the image of GoToTarget and MeasureError goes; default the settings' TempFitsFile.
    QString ImagePath;

    // The clock of the sidereal time; tests may fix it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

signals:
    void stageChanged(TMountPointer::Stage stage);
    // A solve failed (not one the user stopped): its message, for the user.
    void solveFailed(const QString& message);

private:
    enum class Operation { GoTo, Measure, SolveOnly };
    using SolveDone = std::function<void(bool ok, const TSolverOutput& result)>;

    void Begin(Operation operation, Stage first);
    void SetStage(Stage stage);
    // Enters a stage and starts its call (unless the operation was stopped meanwhile).
    void Enter(Stage stage);
    // The one place that decides what follows a stage's answer.
    void OnStageEnded(bool ok);
    void StartSolve();
    // The pointing error of readRa_/readDec_ against the last solved position.
    void Measure(double latitude, double lstHours);
    // Measure at the settings' site, or without horizontal errors where none was set.
    void MeasureAtSite();
    // Every error field of the mount NotMeasured: an operation that ends early shows no
    // earlier run's numbers.
    void ClearError();
    void Finish(Outcome outcome);
    QString Image() const;
    // Runs next(ok) for the answer of the stage entered at run, unless the operation has
    // moved on or the pointer is gone.
    std::function<void(bool)> Answer();

    TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TSolveStop stopSolve_;  // of the solve under way
    bool stopped_ = false;  // Stop() during the operation under way
    TCoordConverter converter_;
    TSolverOutput lastResult_;
    Stage stage_ = Stage::Idle;
    Outcome outcome_ = Outcome::None;
    // The operation under way.
    Operation operation_ = Operation::GoTo;
    quint64 run_ = 0;  // counts stage entries: an answer for an earlier one is ignored
    double targetRa_ = 0, targetDec_ = 0;
    QString image_;
    bool useHint_ = true;
    bool blindTried_ = false;
    // The mount's position when the image was solved: what the measurement compares.
    double readRa_ = 0, readDec_ = 0;
    Done done_;
    SolveDone solveDone_;
};
