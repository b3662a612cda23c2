#pragma once
// One "take an image, solve it, synchronise the mount" run, as the main window's
// "Click & Plate solve", "Click, Solve & Sync" and the "/solve" command line need it:
//
//   1. the camera takes an exposure into the settings' TempFitsFile (TCamera::GetImage);
//   2. the image is solved by the solve function the caller provides (the solve job);
//   3. with sync asked for and a solved image, the mount is synchronised to the solved
//      right ascension and declination (TMount::SyncTo).
//
// Each step reports its own failures (message boxes of the camera and the mount; the solve
// result's status and message); the job only says where it ended. AbortRequested stops the
// exposure; the solve function stops its solve on the same flag.
#include "solver/SolverOutput.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class TCamera;
class TMount;
class TProgramSettings;

// Solves one image and calls done(result) once, later, on the event loop. near: use the
// settings' NearRA, NearDec and NearRadius as a hint.
using TSolveFunction = std::function<void(const QString& image, bool near,
                                          std::function<void(const TSolverOutput&)> done)>;

class TCaptureSolveJob : public QObject {
    Q_OBJECT
public:
    enum class Stage { Exposing, Solving, Syncing, Done };
    enum class Outcome { Synced, Solved, NotSolved, CameraFailed, SyncFailed };

    TCaptureSolveJob(TProgramSettings& settings, TCamera& camera, TMount& mount,
                     TSolveFunction solve, QObject* parent = nullptr);

    // Clears AbortRequested and starts. sync: synchronise the mount after a solve. near:
    // passed to the solve function.
    void Start(bool sync, bool near = false);

    const TSolverOutput& Result() const { return result_; }
    // Milliseconds each stage took (exposure and image transfer, solve, sync).
    qint64 CaptureMs = 0;
    qint64 SolveMs = 0;
    qint64 SyncMs = 0;

signals:
    void stageChanged(TCaptureSolveJob::Stage stage);
    void finished(TCaptureSolveJob::Outcome outcome);

private:
    void Finish(Outcome outcome);

    TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TSolverOutput result_;
    QElapsedTimer clock_;
};
