#include "devices/CaptureSolveJob.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

TCaptureSolveJob::TCaptureSolveJob(TProgramSettings& settings, TCamera& camera, TMount& mount,
                                   TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
}

void TCaptureSolveJob::Finish(Outcome outcome)
{
    emit stageChanged(Stage::Done);
    emit finished(outcome);
}

void TCaptureSolveJob::Stop()
{
    stopped_ = true;
    camera_.Stop();
    // A copy: the solve may end, and forget its stop function, while it is told to stop.
    if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
        stop();
}

void TCaptureSolveJob::Start(bool sync, const std::optional<TNearHint>& hint)
{
    stopped_ = false;
    stopSolve_ = nullptr;
    result_ = TSolverOutput();
    FailureText.clear();
    CaptureMs = SolveMs = SyncMs = 0;
    const QString image = settings_.TempFitsFile;
    QPointer<TCaptureSolveJob> self(this);
    emit stageChanged(Stage::Exposing);
    clock_.start();
    // The image of an earlier exposure goes first: only a file this exposure writes can be
    // solved and synchronised to.
    if (QFileInfo::exists(image) && !QFile::remove(image)) {
        FailureText = "Cannot remove the earlier image " + image;
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->Finish(Outcome::CameraFailed);
        }, Qt::QueuedConnection);
        return;
    }
    camera_.GetImage(image, [self, image, sync, hint](bool ok) {
        if (!self)
            return;
        self->CaptureMs = self->clock_.restart();
        if (ok && !QFileInfo(image).isFile() && !self->stopped_) {
            // A camera that answers without taking a picture (APT only reports that it is
            // idle) has failed the exposure.
            self->FailureText = "The camera took no image: " + image + " was not written.";
            ok = false;
        }
        if (!ok || self->stopped_) {
            self->Finish(Outcome::CameraFailed);
            return;
        }
        emit self->stageChanged(Stage::Solving);
        self->stopSolve_ = self->solve_(image, hint, [self, sync](const TSolverOutput& result) {
            if (!self)
                return;
            self->stopSolve_ = nullptr;
            self->SolveMs = self->clock_.restart();
            self->result_ = result;
            if (result.Status != SolveStatus::Solved) {
                self->Finish(Outcome::NotSolved);
                return;
            }
            if (!sync) {
                self->Finish(Outcome::Solved);
                return;
            }
            emit self->stageChanged(Stage::Syncing);
            self->mount_.SyncTo(result.RightAscension, result.Declination, [self](bool ok) {
                if (!self)
                    return;
                self->SyncMs = self->clock_.restart();
                self->Finish(ok ? Outcome::Synced : Outcome::SyncFailed);
            });
        });
    });
}
