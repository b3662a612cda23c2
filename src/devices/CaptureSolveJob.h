#pragma once
// One "take an image, solve it, synchronise the mount" run, as the main window's
// "Click & Plate solve", "Click, Solve & Sync" and the "/solve" command line need it:
//
//   1. the camera takes an exposure into the settings' TempFitsFile (TCamera::GetImage);
//   2. the image is solved by the solve function the caller provides (the solve job);
//   3. with sync asked for and a solved image, the mount is synchronised to the solved
//      right ascension and declination (TMount::SyncTo).
//
// The image file is removed before the exposure, and an exposure that reports success
// without writing it has failed (FailureText says so): a run only ever solves the image its
// own exposure wrote. Each step reports its own failures (the camera's and the mount's
// errors; the solve result's status and message); the job says where it ended.
//
// The run is a state machine over Stage: Enter() makes a stage's one call, OnStageEnded()
// takes its answer and chooses what follows. Stop() is honoured in every stage: it ends the
// exposure, the solve (through the stop function the solve function returned), or the
// sync not yet sent; the run then ends as Stopped and nothing further reaches a device.
#include "solver/NearHint.h"
#include "solver/SolverOutput.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

class TCamera;
class TMount;
class TProgramSettings;

// Stops the solve it was returned for: done then follows with the stopped result (status
// 7). Calling it after the solve has ended does nothing.
using TSolveStop = std::function<void()>;

// Solves one image, around the hint when there is one (otherwise blind), and calls
// done(result) once, later, on the event loop. Returns how to stop that solve.
using TSolveFunction = std::function<TSolveStop(const QString& image,
                                                const std::optional<TNearHint>& hint,
                                                std::function<void(const TSolverOutput&)> done)>;

class TCaptureSolveJob : public QObject {
    Q_OBJECT
public:
    enum class Stage { Exposing, Solving, Syncing, Done };
    Q_ENUM(Stage)
    enum class Outcome { Synced, Solved, NotSolved, CameraFailed, SyncFailed, Stopped };
    Q_ENUM(Outcome)

    TCaptureSolveJob(TProgramSettings& settings, TCamera& camera, TMount& mount,
                     TSolveFunction solve, QObject* parent = nullptr);

    // Starts. sync: synchronise the mount after a solve. hint: passed to the solve function.
    void Start(bool sync, const std::optional<TNearHint>& hint = std::nullopt);
    // Stops the run under way; it ends as Stopped once the call under way has answered.
    void Stop();
    bool IsRunning() const { return stage_ != Stage::Done; }
    Stage CurrentStage() const { return stage_; }
    // Why the exposure failed when the camera itself said nothing.
    QString FailureText;

    const TSolverOutput& Result() const { return result_; }
    // Milliseconds each stage took (exposure and image transfer, solve, sync).
    qint64 CaptureMs = 0;
    qint64 SolveMs = 0;
    qint64 SyncMs = 0;

signals:
    void stageChanged(TCaptureSolveJob::Stage stage);
    void finished(TCaptureSolveJob::Outcome outcome);

private:
    void Enter(Stage stage);
    void OnStageEnded(bool ok);
    void Finish(Outcome outcome);
    // Runs OnStageEnded for the answer of the stage entered now, unless the run has moved on.
    std::function<void(bool)> Answer();

    TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TSolveStop stopSolve_;
    TSolverOutput result_;
    bool stopped_ = false;
    Stage stage_ = Stage::Done;
    quint64 run_ = 0;  // counts stage entries: an answer for an earlier one is ignored
    bool sync_ = false;
    std::optional<TNearHint> hint_;
    QString image_;
    QElapsedTimer clock_;
};
