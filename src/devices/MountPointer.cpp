#include "devices/MountPointer.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QPointer>

TMountPointer::TMountPointer(TProgramSettings& settings, TCamera& camera, TMount& mount,
                             TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
}

void TMountPointer::SetStage(Stage stage)
{
    if (stage_ == stage)
        return;
    stage_ = stage;
    emit stageChanged(stage);
}

void TMountPointer::Finish(const Done& done, bool ok)
{
    SetStage(Stage::Idle);
    if (done)
        done(ok);
}

QString TMountPointer::Image() const
{
    return ImagePath.isEmpty() ? settings_.TempFitsFile : ImagePath;
}

void TMountPointer::SolveImage(const QString& image, bool useHint,
                               std::function<void(bool ok, const TSolverOutput& result)> done)
{
    lastResult_ = TSolverOutput();
    lastResult_.FileName = image;
    if (useHint) {
        settings_.NearRA = mount_.RA;
        settings_.NearDec = mount_.Dec;
        settings_.NearRadius = settings_.LastFov / 60.0;
    }
    if (!solve_) {
        lastResult_.Status = SolveStatus::SolverMissing;
        lastResult_.Message = QStringLiteral("No solver is available.");
        AppMessageBox(lastResult_.Message, QStringLiteral("Warning"), MsgFlags::IconError);
        QPointer<TMountPointer> self(this);
        QMetaObject::invokeMethod(this, [self, done] {
            if (self && done)
                done(false, self->lastResult_);
        }, Qt::QueuedConnection);
        return;
    }
    QPointer<TMountPointer> self(this);
    solve_(image, useHint, [self, done](const TSolverOutput& result) {
        if (!self)
            return;
        self->lastResult_ = result;
        const bool solved = result.Status == SolveStatus::Solved;
        // A solve the user stopped needs no message.
        if (!solved && result.Status != SolveStatus::Cancelled)
            AppMessageBox(result.Message, QStringLiteral("Warning"), MsgFlags::IconError);
        if (done)
            done(solved, result);
    });
}

void TMountPointer::SolveWithHintThenBlind(const QString& image,
                                           std::function<void(bool, const TSolverOutput&)> done)
{
    QPointer<TMountPointer> self(this);
    SetStage(Stage::Reading);
    // Whether the position could be read or not, the last one known is the hint.
    mount_.ReadPosition([self, image, done](bool) {
        if (!self)
            return;
        self->settings_.NearRA = self->mount_.RA;
        self->settings_.NearDec = self->mount_.Dec;
        self->SetStage(Stage::Solving);
        self->SolveImage(image, true, [self, image, done](bool ok, const TSolverOutput& result) {
            if (!self)
                return;
            if (ok || result.Status == SolveStatus::Cancelled || self->settings_.AbortRequested) {
                done(ok, result);
                return;
            }
            self->SolveImage(image, false, done);
        });
    });
}

void TMountPointer::Stop()
{
    camera_.Stop();
    mount_.Stop();
    // The solve of the queue's solve function watches this until it ends.
    settings_.AbortRequested = true;
}

void TMountPointer::GoToTarget(double ra, double dec, Done done)
{
    settings_.AbortRequested = false;
    mount_.ErrRA = mount_.ErrDec = mount_.ErrRADec = 0;
    mount_.ErrAz = mount_.ErrAlt = mount_.ErrAltAz = 0;
    QPointer<TMountPointer> self(this);
    const QString image = Image();
    auto fail = [self, done] {
        if (self)
            self->Finish(done, false);
    };
    SetStage(Stage::Slewing);
    mount_.Connect([self, ra, dec, image, done, fail](bool ok) {
        if (!self)
            return;
        if (!ok)
            return fail();
        self->mount_.SlewTo(ra, dec, [self, ra, dec, image, done, fail](bool ok) {
            if (!self)
                return;
            if (!ok)
                return fail();
            self->SetStage(Stage::Exposing);
            self->camera_.GetImage(image, [self, ra, dec, image, done, fail](bool ok) {
                if (!self)
                    return;
                if (!ok)
                    return fail();
                self->SolveWithHintThenBlind(image, [self, ra, dec, done, fail](
                                                        bool ok, const TSolverOutput& solved) {
                    if (!self)
                        return;
                    if (!ok)
                        return fail();
                    self->SetStage(Stage::Syncing);
                    self->mount_.SyncTo(solved.RightAscension, solved.Declination,
                                        [self, ra, dec, solved, done, fail](bool ok) {
                        if (!self)
                            return;
                        if (!ok)
                            return fail();
                        self->SetStage(Stage::Correcting);
                        self->mount_.SlewTo(ra, dec, [self, solved, done](bool ok) {
                            if (!self)
                                return;
                            // The mount's position read before the sync against the sky:
                            // the error the sync has just corrected.
                            self->ComputeError(0, 0, solved.Declination, solved.RightAscension);
                            self->Finish(done, ok);
                        });
                    });
                });
            });
        });
    });
}

void TMountPointer::MeasureError(Done done)
{
    settings_.AbortRequested = false;
    QPointer<TMountPointer> self(this);
    const QString image = Image();
    SetStage(Stage::Exposing);
    camera_.GetImage(image, [self, image, done](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->Finish(done, false);
        self->SolveWithHintThenBlind(image, [self, done](bool ok, const TSolverOutput& solved) {
            if (!self)
                return;
            if (ok) {
                const double lst = self->converter_.LocalSiderealTime(self->settings_.Longitude,
                                                                      self->Now());
                self->ComputeError(self->settings_.Latitude, lst, solved.Declination,
                                   solved.RightAscension);
            }
            self->Finish(done, ok);
        });
    });
}

void TMountPointer::ComputeError(double latitude, double lstHours, double solvedDec,
                                 double solvedRa)
{
    mount_.ComputeError(converter_, latitude, lstHours, solvedDec, solvedRa);
}
