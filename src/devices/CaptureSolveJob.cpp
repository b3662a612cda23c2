#include "devices/CaptureSolveJob.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"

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

void TCaptureSolveJob::Start(bool sync, bool near)
{
    settings_.AbortRequested = false;
    result_ = TSolverOutput();
    CaptureMs = SolveMs = SyncMs = 0;
    const QString image = settings_.TempFitsFile;
    QPointer<TCaptureSolveJob> self(this);
    emit stageChanged(Stage::Exposing);
    clock_.start();
    camera_.GetImage(image, [self, image, sync, near](bool ok) {
        if (!self)
            return;
        self->CaptureMs = self->clock_.restart();
        if (!ok) {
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
