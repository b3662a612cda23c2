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
// shows what it reports. Stop() ends the running exposure, slew or solve and the
// operation with it. Completion functions run later on the event loop.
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

    TMountPointer(TProgramSettings& settings, TCamera& camera, TMount& mount,
                  TSolveFunction solve, QObject* parent = nullptr);

    // done(ok, result): ok when the image was solved (status 1).
    void SolveImage(const QString& image, bool useHint,
                    std::function<void(bool ok, const TSolverOutput& result)> done);
    void GoToTarget(double ra, double dec, Done done);
    // Site from the settings (Latitude, Longitude), sidereal time from the clock.
    void MeasureError(Done done);
    void ComputeError(double latitude, double lstHours, double solvedDec, double solvedRa);

    // Stops the operation under way: the exposure, the slew or the solve; no further step
    // starts, and the operation ends with false.
    void Stop();
    bool IsBusy() const { return stage_ != Stage::Idle; }
    Stage CurrentStage() const { return stage_; }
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
    void SetStage(Stage stage);
    // Every error field of the mount NotMeasured: an operation that ends early shows no
    // earlier run's numbers.
    void ClearError();
    void Finish(const Done& done, bool ok);
    QString Image() const;
    void Solve(const QString& image, bool useHint,
               std::function<void(bool ok, const TSolverOutput& result)> done);
    // Reads the mount, takes it as the hint and solves; once more blind when that fails
    // (unless the user stopped it).
    void SolveWithHintThenBlind(const QString& image,
                                std::function<void(bool ok, const TSolverOutput&)> done);

    TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TSolveStop stopSolve_;  // of the solve under way
    bool stopped_ = false;  // Stop() during the operation under way
    TCoordConverter converter_;
    TSolverOutput lastResult_;
    Stage stage_ = Stage::Idle;
};
