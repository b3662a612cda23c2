#include "devices/CaptureSolveJob.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

TCaptureSolveJob::TCaptureSolveJob(TProgramSettings& settings, TCamera& camera, TMount& mount,
                                   TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
}

std::function<void(bool)> TCaptureSolveJob::Answer()
{
    QPointer<TCaptureSolveJob> self(this);
    const quint64 run = run_;
    return [self, run](bool ok) {
        if (self && self->run_ == run)
            self->OnStageEnded(ok);
    };
}

void TCaptureSolveJob::Start(bool sync, const std::optional<TNearHint>& hint)
{
    if (IsRunning())
        return;
    stopped_ = false;
    stopSolve_ = nullptr;
    result_ = TSolverOutput();
    FailureText.clear();
    CaptureMs = SolveMs = SyncMs = 0;
    sync_ = sync;
    hint_ = hint;
    image_ = settings_.TempFitsFile;
    clock_.start();
    Enter(Stage::Exposing);
}

void TCaptureSolveJob::Enter(Stage stage)
{
    ++run_;
    stage_ = stage;
    emit stageChanged(stage);
    const auto answer = Answer();
    // A Stop() from a listener of stageChanged: the stage's call is never made, and the
    // run ends (later, like every outcome) as stopped.
    if (stopped_) {
        QMetaObject::invokeMethod(this, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    switch (stage) {
    case Stage::Exposing:
        // The image of an earlier exposure goes first: only a file this exposure writes can
        // be solved and synchronised to.
        if (QFileInfo::exists(image_) && !QFile::remove(image_)) {
            FailureText = "Cannot remove the earlier image " + image_;
            QMetaObject::invokeMethod(this, [answer] { answer(false); }, Qt::QueuedConnection);
            return;
        }
        camera_.GetImage(image_, answer);
        return;
    case Stage::Solving: {
        QPointer<TCaptureSolveJob> self(this);
        stopSolve_ = solve_(image_, hint_, [self, answer](const TSolverOutput& result) {
            if (!self)
                return;
            self->stopSolve_ = nullptr;
            self->result_ = result;
            answer(result.Status == SolveStatus::Solved);
        });
        return;
    }
    case Stage::Syncing:
        mount_.SyncTo(result_.RightAscension, result_.Declination, answer);
        return;
    case Stage::Done:
        return;
    }
}

// Exposing > Solving > Syncing (when asked), each failure ending the run where it happened.
void TCaptureSolveJob::OnStageEnded(bool ok)
{
    switch (stage_) {
    case Stage::Exposing:
        CaptureMs = clock_.restart();
        if (stopped_)
            return Finish(Outcome::Stopped);
        if (ok && !QFileInfo(image_).isFile()) {
            // A camera that answers without taking a picture (APT only reports that it is
            // idle) has failed the exposure.
            FailureText = "The camera took no image: " + image_ + " was not written.";
            ok = false;
        }
        return ok ? Enter(Stage::Solving) : Finish(Outcome::CameraFailed);
    case Stage::Solving:
        SolveMs = clock_.restart();
        if (stopped_ || result_.Status == SolveStatus::Cancelled)
            return Finish(Outcome::Stopped);
        if (!ok)
            return Finish(Outcome::NotSolved);
        return sync_ ? Enter(Stage::Syncing) : Finish(Outcome::Solved);
    case Stage::Syncing:
        SyncMs = clock_.restart();
        if (stopped_)
            return Finish(Outcome::Stopped);
        return Finish(ok ? Outcome::Synced : Outcome::SyncFailed);
    case Stage::Done:
        return;
    }
}

void TCaptureSolveJob::Stop()
{
    if (!IsRunning())
        return;
    stopped_ = true;
    switch (stage_) {
    case Stage::Exposing:
        camera_.Stop();
        return;
    case Stage::Solving:
        // A copy: the solve may end, and forget its stop function, while it is told to stop.
        if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
            stop();
        return;
    case Stage::Syncing:
        // A sync not yet sent is not sent; one on its way is answered.
        mount_.Stop();
        return;
    case Stage::Done:
        return;
    }
}

void TCaptureSolveJob::Finish(Outcome outcome)
{
    ++run_;
    stage_ = Stage::Done;
    stopSolve_ = nullptr;
    emit stageChanged(Stage::Done);
    emit finished(outcome);
}
