#include "devices/MountPointer.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QPointer>

#include <utility>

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
    stopped_ = false;
    Solve(image, useHint, std::move(done));
}

void TMountPointer::Solve(const QString& image, bool useHint,
                          std::function<void(bool ok, const TSolverOutput& result)> done)
{
    lastResult_ = TSolverOutput();
    lastResult_.FileName = image;
    QPointer<TMountPointer> self(this);
    auto endNow = [this, self, done](int status, const QString& message) {
        lastResult_.Status = status;
        lastResult_.Message = message;
        if (status != SolveStatus::Cancelled)
            emit solveFailed(message);
        QMetaObject::invokeMethod(this, [self, done] {
            if (self && done)
                done(false, self->lastResult_);
        }, Qt::QueuedConnection);
    };
    if (stopped_)
        return endNow(SolveStatus::Cancelled, QStringLiteral("Process stopped by the user"));
    if (!solve_)
        return endNow(SolveStatus::SolverMissing, QStringLiteral("No solver is available."));
    std::optional<TNearHint> hint;
    if (useHint)
        hint = TNearHint{mount_.RA, mount_.Dec, settings_.LastFov / 60.0};
    stopSolve_ = solve_(image, hint, [self, done](const TSolverOutput& result) {
        if (!self)
            return;
        self->stopSolve_ = nullptr;
        self->lastResult_ = result;
        const bool solved = result.Status == SolveStatus::Solved;
        // A solve the user stopped needs no message.
        if (!solved && result.Status != SolveStatus::Cancelled)
            emit self->solveFailed(result.Message);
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
        self->SetStage(Stage::Solving);
        self->Solve(image, true, [self, image, done](bool ok, const TSolverOutput& result) {
            if (!self)
                return;
            if (ok || result.Status == SolveStatus::Cancelled || self->stopped_) {
                done(ok, result);
                return;
            }
            self->Solve(image, false, done);
        });
    });
}

void TMountPointer::Stop()
{
    stopped_ = true;
    camera_.Stop();
    mount_.Stop();
    // A copy: the solve may end, and forget its stop function, while it is told to stop.
    if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
        stop();
}

void TMountPointer::GoToTarget(double ra, double dec, Done done)
{
    stopped_ = false;
    ClearError();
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
        if (!ok || self->stopped_)
            return fail();
        self->mount_.SlewTo(ra, dec, [self, ra, dec, image, done, fail](bool ok) {
            if (!self)
                return;
            if (!ok || self->stopped_)
                return fail();
            self->SetStage(Stage::Exposing);
            self->camera_.GetImage(image, [self, ra, dec, image, done, fail](bool ok) {
                if (!self)
                    return;
                if (!ok || self->stopped_)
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
                        if (!ok || self->stopped_)
                            return fail();
                        self->SetStage(Stage::Correcting);
                        self->mount_.SlewTo(ra, dec, [self, solved, done](bool ok) {
                            if (!self)
                                return;
                            // The mount's position read before the sync against the sky:
                            // the error the sync has just corrected.
                            // No site: the horizontal errors stay not measured.
                            self->ComputeError(NotMeasured, NotMeasured, solved.Declination,
                                               solved.RightAscension);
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
    stopped_ = false;
    ClearError();
    QPointer<TMountPointer> self(this);
    const QString image = Image();
    SetStage(Stage::Exposing);
    camera_.GetImage(image, [self, image, done](bool ok) {
        if (!self)
            return;
        if (!ok || self->stopped_)
            return self->Finish(done, false);
        self->SolveWithHintThenBlind(image, [self, done](bool ok, const TSolverOutput& solved) {
            if (!self)
                return;
            if (ok) {
                // A site never set (both 0, the settings' defaults) gives no horizontal errors.
                const bool site = self->settings_.Latitude != 0 || self->settings_.Longitude != 0;
                const double lst = self->converter_.LocalSiderealTime(self->settings_.Longitude,
                                                                      self->Now());
                self->ComputeError(site ? self->settings_.Latitude : NotMeasured,
                                   site ? lst : NotMeasured, solved.Declination,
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

void TMountPointer::ClearError()
{
    mount_.ErrRA = mount_.ErrDec = mount_.ErrRADec = NotMeasured;
    mount_.ErrAz = mount_.ErrAlt = mount_.ErrAltAz = NotMeasured;
}
