/*
 * Drives a pointing operation (go to a target, measure the pointing error, or solve an image) as a
 * chain of stages over the camera, the mount and the solve function. Begin resets the operation's
 * state, and Enter starts one stage's asynchronous call with an Answer() callback; OnStageEnded
 * reads that answer and picks the next stage or Finish. The run_ counter, raised on every Enter
 * and Finish, makes late answers from an earlier stage be ignored. Stop marks the run stopped_ and
 * tells the device the current stage uses, and Finish posts the caller's completion to the event
 * loop.
 */
#include "devices/MountPointer.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/PointingError.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QPointer>

#include <utility>

TMountPointer::TMountPointer(TProgramSettings& settings, TCamera& camera, TMount& mount,
                             TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
}

// An empty ImagePath means the settings' temporary FITS file is used.
QString TMountPointer::Image() const
{
    return ImagePath.isEmpty() ? settings_.TempFitsFile : ImagePath;
}

void TMountPointer::SetStage(Stage stage)
{
    if (stage_ == stage)
        return;
    stage_ = stage;
    emit stageChanged(stage);
}

// The callback captures the current run_ and a guarded pointer, so an answer arriving after the
// next Enter or Finish, or after this object is destroyed, is dropped.
std::function<void(bool)> TMountPointer::Answer()
{
    QPointer<TMountPointer> self(this);
    const quint64 run = run_;
    return [self, run](bool ok) {
        if (self && self->run_ == run)
            self->OnStageEnded(ok);
    };
}

void TMountPointer::SolveImage(const QString& image, bool useHint, SolveDone done)
{
    // A busy pointer answers false with the previous run's result, queued so done never runs
    // inside this call.
    if (IsBusy()) {
        QMetaObject::invokeMethod(this, [done, result = lastResult_] { done(false, result); },
                                  Qt::QueuedConnection);
        return;
    }
    image_ = image;
    useHint_ = useHint;
    solveDone_ = std::move(done);
    Begin(Operation::SolveOnly, Stage::Solving);
}

void TMountPointer::GoToTarget(double ra, double dec, Done done)
{
    if (IsBusy()) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // Errors of an earlier measurement are cleared first, so a failing go-to leaves them not
    // measured.
    ClearError();
    targetRa_ = ra;
    targetDec_ = dec;
    image_ = Image();
    useHint_ = true;
    done_ = std::move(done);
    Begin(Operation::GoTo, Stage::Slewing);
}

void TMountPointer::MeasureError(Done done)
{
    if (IsBusy()) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    ClearError();
    image_ = Image();
    useHint_ = true;
    done_ = std::move(done);
    Begin(Operation::Measure, Stage::Exposing);
}

void TMountPointer::Begin(Operation operation, Stage first)
{
    operation_ = operation;
    stopped_ = false;
    blindTried_ = false;
    outcome_ = Outcome::None;
    lastResult_ = TSolverOutput();
    Enter(first);
}

void TMountPointer::Enter(Stage stage)
{
    // Raised before SetStage so an answer still on its way from the previous stage no longer
    // matches.
    ++run_;
    SetStage(stage);
    // A Stop() from a listener of stageChanged: the stage's call is never made.
    if (stopped_) {
        Finish(Outcome::Stopped);
        return;
    }
    const auto answer = Answer();
    switch (stage) {
    case Stage::Slewing: {
        QPointer<TMountPointer> self(this);
        const quint64 run = run_;
        // run_ and stopped_ are checked again when Connect answers, so a Stop while connecting
        // means SlewTo is never sent.
        mount_.Connect([self, run, answer](bool ok) {
            if (!self || self->run_ != run)
                return;
            if (!ok || self->stopped_)
                return answer(false);
            self->mount_.SlewTo(self->targetRa_, self->targetDec_, answer);
        });
        return;
    }
    case Stage::Exposing:
        camera_.GetImage(image_, answer);
        return;
    case Stage::Reading:
        mount_.ReadPosition(answer);
        return;
    case Stage::Solving:
        StartSolve();
        return;
    case Stage::Syncing:
        mount_.SyncTo(lastResult_.RightAscension, lastResult_.Declination, answer);
        return;
    case Stage::Correcting:
        mount_.SlewTo(targetRa_, targetDec_, answer);
        return;
    case Stage::Idle:
        return;
    }
}

// The whole path of an operation:
//   go to target   Slewing > Exposing > Reading > Solving (hint, then blind) > Syncing > Correcting
//   measure error  Exposing > Reading > Solving (hint, then blind)
//   solve image    Solving
void TMountPointer::OnStageEnded(bool ok)
{
    if (stopped_) {
        Finish(Outcome::Stopped);
        return;
    }
    switch (stage_) {
    case Stage::Slewing:
        return ok ? Enter(Stage::Exposing) : Finish(Outcome::Failed);
    case Stage::Exposing:
        return ok ? Enter(Stage::Reading) : Finish(Outcome::Failed);
    case Stage::Reading:
        // Whether the position could be read or not, the last one known is the hint.
        readRa_ = mount_.RA;
        readDec_ = mount_.Dec;
        return Enter(Stage::Solving);
    case Stage::Solving:
        if (lastResult_.Status == SolveStatus::Cancelled)
            return Finish(Outcome::Stopped);
        if (!ok) {
            // A failed hinted solve is tried once more without a hint for go-to and measure;
            // blindTried_ both limits this to one retry and makes StartSolve drop the hint. A
            // SolveOnly run fails at once.
            if (operation_ != Operation::SolveOnly && !blindTried_) {
                blindTried_ = true;
                return Enter(Stage::Solving);
            }
            return Finish(Outcome::Failed);
        }
        // A go-to syncs the mount to the solved position, then slews to the same target again from
        // the synced position.
        if (operation_ == Operation::GoTo)
            return Enter(Stage::Syncing);
        if (operation_ == Operation::Measure)
            MeasureAtSite();
        return Finish(Outcome::Done);
    case Stage::Syncing:
        if (!ok)
            return Finish(Outcome::Failed);
        // The mount's position read before the sync against the sky: the error the sync
        // has just corrected.
        // No site: the horizontal errors stay not measured.
        Measure(NotMeasured, NotMeasured);
        return Enter(Stage::Correcting);
    case Stage::Correcting:
        return Finish(ok ? Outcome::Done : Outcome::Failed);
    case Stage::Idle:
        return;
    }
}

void TMountPointer::StartSolve()
{
    lastResult_ = TSolverOutput();
    lastResult_.FileName = image_;
    QPointer<TMountPointer> self(this);
    const auto answer = Answer();
    if (!solve_) {
        lastResult_.Status = SolveStatus::SolverMissing;
        lastResult_.Message = QStringLiteral("No solver is available.");
        emit solveFailed(lastResult_.Message);
        // Queued so the answer comes later, as from a real solve, and not inside Enter.
        QMetaObject::invokeMethod(this, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    std::optional<TNearHint> hint;
    if (useHint_ && !blindTried_)
        hint = TNearHint{mount_.RA, mount_.Dec, settings_.LastFov / 60.0};
    // The returned stop function is kept for Stop; the result callback forgets it once the solve
    // has ended.
    stopSolve_ = solve_(image_, hint, [self, answer](const TSolverOutput& result) {
        if (!self)
            return;
        self->stopSolve_ = nullptr;
        self->lastResult_ = result;
        const bool solved = result.Status == SolveStatus::Solved;
        // A solve the user stopped needs no message.
        if (!solved && result.Status != SolveStatus::Cancelled && !self->stopped_)
            emit self->solveFailed(result.Message);
        answer(solved);
    });
}

void TMountPointer::Stop()
{
    if (stage_ == Stage::Idle)
        return;
    // stopped_ is set before the device is told, so the answer the stop leads to ends the run as
    // Stopped in OnStageEnded.
    stopped_ = true;
    switch (stage_) {
    case Stage::Slewing:
    case Stage::Syncing:
    case Stage::Correcting:
        mount_.Stop();
        return;
    case Stage::Exposing:
        camera_.Stop();
        return;
    case Stage::Solving:
        // A copy: the solve may end, and forget its stop function, while it is told to stop.
        if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
            stop();
        return;
    case Stage::Reading:  // a reading ends by itself
    case Stage::Idle:
        return;
    }
}

void TMountPointer::Finish(Outcome outcome)
{
    // Raised so any answer still arriving for this run is dropped.
    ++run_;
    outcome_ = outcome;
    stopSolve_ = nullptr;
    SetStage(Stage::Idle);
    const bool ok = outcome == Outcome::Done;
    // Both callbacks are taken out with exchange so each runs at most once, and posted to the
    // event loop so they run after stageChanged(Idle) and never inside the call that finished the
    // run.
    QMetaObject::invokeMethod(
        this, [done = std::exchange(done_, nullptr), solveDone = std::exchange(solveDone_, nullptr), ok,
               result = lastResult_] {
            if (done)
                done(ok);
            if (solveDone)
                solveDone(ok, result);
        },
        Qt::QueuedConnection);
}

void TMountPointer::Measure(double latitude, double lstHours)
{
    // The mount's current error fields go in and the computed ones are written back; the position
    // compared with the solved one is readRa_/readDec_ from the Reading stage.
    TPointingError error{mount_.ErrRA, mount_.ErrDec, mount_.ErrRADec,
                         mount_.ErrAz, mount_.ErrAlt, mount_.ErrAltAz};
    ::ComputeError(error, converter_, readRa_, readDec_, latitude, lstHours,
                   lastResult_.Declination, lastResult_.RightAscension);
    mount_.ErrRA = error.ErrRA;
    mount_.ErrDec = error.ErrDec;
    mount_.ErrRADec = error.ErrRADec;
    mount_.ErrAz = error.ErrAz;
    mount_.ErrAlt = error.ErrAlt;
    mount_.ErrAltAz = error.ErrAltAz;
}

void TMountPointer::MeasureAtSite()
{
    // A site never set (both 0, the settings' defaults) gives no horizontal errors.
    const bool site = settings_.Latitude != 0 || settings_.Longitude != 0;
    if (!site)
        return Measure(NotMeasured, NotMeasured);
    // Sidereal time is taken for the site longitude at the moment the solve ended.
    Measure(settings_.Latitude, converter_.LocalSiderealTime(settings_.Longitude, Now()));
}

void TMountPointer::ClearError()
{
    mount_.ErrRA = mount_.ErrDec = mount_.ErrRADec = NotMeasured;
    mount_.ErrAz = mount_.ErrAlt = mount_.ErrAltAz = NotMeasured;
}

void TMountPointer::ComputeError(double latitude, double lstHours, double solvedDec,
                                 double solvedRa)
{
    // Forwards to the mount with this pointer's converter, filling the same fields Measure writes.
    mount_.ComputeError(converter_, latitude, lstHours, solvedDec, solvedRa);
}
