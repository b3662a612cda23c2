#include "devices/CaptureSolveJob.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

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
}

void TCaptureSolveJob::Start(bool sync, bool near)
{
    stopped_ = false;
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
    camera_.GetImage(image, [self, image, sync, near](bool ok) {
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
        self->solve_(image, near, [self, sync](const TSolverOutput& result) {
            if (!self)
                return;
            self->SolveMs = self->clock_.restart();
            self->result_ = result;
            if (result.Status != 1) {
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
