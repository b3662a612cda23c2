#include "align/AlignFlow.h"

#include "align/AlignTexts.h"
#include "astro/AngleText.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/MountEpoch.h"
#include "settings/ProgramSettings.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

double EpochOf(const QDateTime& t)
{
    const QDate d = t.toUTC().date();
    return d.year() + (d.dayOfYear() - 1) / double(d.daysInYear());
}

QString Hms(double ra) { return DegToHMS(ra, QString(), QStringLiteral("::")); }
QString Dms(double dec) { return DegToDMS(dec, QString(), QStringLiteral("::"), false, false); }

}  // namespace

TAlignFlow::TAlignFlow(TProgramSettings& settings, TCamera& camera, TMount& mount,
                       TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
}

TAlignFlow::~TAlignFlow() = default;

QString TAlignFlow::T(const QString& key) const
{
    return Text ? Text(key) : AlignDefaultText(key);
}

QString TAlignFlow::WithTarget(const QString& key) const
{
    QString text = T(key);
    text.replace(QStringLiteral("<Target>"), targetText_, Qt::CaseInsensitive);
    return text;
}

void TAlignFlow::SetPhase(int phase)
{
    phase_ = phase;
    emit phaseChanged(phase);
}

void TAlignFlow::Add(const QString& line)
{
    log_.Add(line);
    emit statusText(line);
    emit logChanged();
}

void TAlignFlow::MarkDone()
{
    log_.MarkDone(T(QStringLiteral("Done")));
    emit statusText(T(QStringLiteral("Done")));
    emit logChanged();
}

void TAlignFlow::SetWait(Wait wait)
{
    const bool was = IsBusy();
    wait_ = wait;
    if (was != IsBusy())
        emit busyChanged(IsBusy());
}

void TAlignFlow::End(bool ok)
{
    if (!running_)
        return;
    running_ = false;
    SetWait(Wait::None);
    emit procedureEnded(ok);
}

void TAlignFlow::ToMount(double ra, double dec, int coordType, double& raOut,
                         double& decOut) const
{
    // TMount speaks the program's epoch (CoordType) and converts to the mount's own.
    const double now = EpochOf(Now());
    raOut = ra;
    decOut = dec;
    ConvertEpoch(CoordTypeEpoch(coordType, now), CoordTypeEpoch(settings_.CoordType, now), raOut,
                 decOut);
}

// ---- device steps --------------------------------------------------------------------

void TAlignFlow::Expose(Step next)
{
    SetWait(Wait::Device);
    QPointer<TAlignFlow> self(this);
    const QString path = settings_.TempFitsFile;
    exposing_ = true;
    camera_.GetImage(path, [self, path, next](bool ok) {
        if (!self)
            return;
        self->exposing_ = false;
        self->SetWait(Wait::None);
        if (ok) {
            self->lastImage_ = path;
            self->lastSolved_ = false;
            emit self->imageTaken(path);
        }
        next(ok && !self->aborted_);
    });
}

void TAlignFlow::ReadMount(Step next)
{
    SetWait(Wait::Device);
    QPointer<TAlignFlow> self(this);
    mount_.ReadPosition([self, next](bool ok) {
        if (!self)
            return;
        self->SetWait(Wait::None);
        if (ok) {
            // The mount's position (in the program's epoch) as J2000, for the hint and the
            // image overlay.
            const double epoch = EpochOf(self->Now());
            self->MountRaJ2000 = self->mount_.RA;
            self->MountDecJ2000 = self->mount_.Dec;
            ConvertEpoch(CoordTypeEpoch(self->settings_.CoordType, epoch), 2000.0,
                         self->MountRaJ2000, self->MountDecJ2000);
        }
        next(ok);
    });
}

void TAlignFlow::Solve(bool hint, std::function<void(bool, const TSolverOutput&)> next)
{
    QPointer<TAlignFlow> self(this);
    const QString image = lastImage_;
    if (aborted_) {
        // Stopped between two steps: the solve does not start.
        TSolverOutput stopped;
        stopped.FileName = image;
        stopped.Status = SolveStatus::Cancelled;
        stopped.Message = QStringLiteral("Process stopped by the user");
        QMetaObject::invokeMethod(this, [self, next, stopped] {
            if (self)
                next(false, stopped);
        }, Qt::QueuedConnection);
        return;
    }
    std::optional<TNearHint> near;
    if (hint) {
        // The last field's size as the search radius; a generous one before any solve.
        near = TNearHint{MountRaJ2000, MountDecJ2000,
                         settings_.LastFov > 0 ? settings_.LastFov / 60.0 : 5.0};
    }
    solving_ = true;
    emit busyChanged(true);
    stopSolve_ = solve_(image, near, [self, next](const TSolverOutput& result) {
        if (!self)
            return;
        self->stopSolve_ = nullptr;
        self->solving_ = false;
        emit self->busyChanged(self->IsBusy());
        const bool ok = result.Status == SolveStatus::Solved;
        self->lastSolved_ = ok;
        emit self->imageSolved(result);
        next(ok, result);
    });
}

void TAlignFlow::SyncToSolved(const TSolverOutput& solved, Step next)
{
    double ra, dec;
    ToMount(solved.RightAscension, solved.Declination, solved.CoordType, ra, dec);
    SetWait(Wait::Device);
    QPointer<TAlignFlow> self(this);
    mount_.SyncTo(ra, dec, [self, next](bool ok) {
        if (!self)
            return;
        self->SetWait(Wait::None);
        next(ok);
    });
}

void TAlignFlow::SlewToJ2000(double ra, double dec, Step next)
{
    double mra, mdec;
    ToMount(ra, dec, 1, mra, mdec);
    SetWait(Wait::Device);
    QPointer<TAlignFlow> self(this);
    slewing_ = true;
    mount_.SlewTo(mra, mdec, [self, next](bool ok) {
        if (!self)
            return;
        self->slewing_ = false;
        self->SetWait(Wait::None);
        next(ok && !self->aborted_);
    });
}

void TAlignFlow::LogTargetPosition()
{
    MarkDone();
    QString text = T(QStringLiteral("SBarRADec"));
    text.replace(QStringLiteral("<RA>"), Hms(targetRa_), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<Dec>"), Dms(targetDec_), Qt::CaseInsensitive);
    Add(text);
}

void TAlignFlow::LogSolveFailure(const TSolverOutput& result)
{
    // A solve the user stopped needs no words beyond "stopped".
    if (result.Status != SolveStatus::Cancelled)
        Add(T(QStringLiteral("Solver")) + result.Message);
}

void TAlignFlow::LogSolved(const TSolverOutput& solved)
{
    QString text = T(QStringLiteral("SolvedImg"));
    text.replace(QStringLiteral("<RA>"), Hms(solved.RightAscension), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<Dec>"), Dms(solved.Declination), Qt::CaseInsensitive);
    Add(text);
}

// ---- phases 1 to 3 ---------------------------------------------------------------------

void TAlignFlow::Start(const TConstellationRow& first, const TConstellationRow& second)
{
    if (running_ || IsBusy())
        return;
    aborted_ = false;
    ++run_;
    running_ = true;
    first_ = first;
    second_ = second;
    targetText_.clear();
    alignment_ = TSolverOutput();
    log_.Clear();
    SetPhase(1);
    log_.Header(1);
    Phase1();
}

void TAlignFlow::Phase1()
{
    QPointer<TAlignFlow> self(this);
    Add(T(QStringLiteral("GetCurScop")));
    Expose([self](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->End(false);
        self->ReadMount([self](bool ok) {
            if (!self)
                return;
            if (!ok) {
                emit self->messageRequested(QStringLiteral("MntDataErr"));
                return self->End(false);
            }
            self->MarkDone();
            self->SetWait(Wait::Device);
            const int run = self->run_;
            self->settle_->disconnect();
            connect(self->settle_, &QTimer::timeout, self, [self, run] {
                if (self->Stale(run))
                    return;
                self->SetWait(Wait::None);
                self->Add(self->T(QStringLiteral("SolveCurPos")));
                self->Solve(false, [self](bool ok, const TSolverOutput& solved) {
                    if (!ok) {
                        self->LogSolveFailure(solved);
                        return self->End(false);
                    }
                    self->MarkDone();
                    self->LogSolved(solved);
                    self->SyncToSolved(solved, [self](bool ok) {
                        if (!ok)
                            return self->End(false);
                        self->Add(self->T(QStringLiteral("MntSncd")));
                        self->SetPhase(2);
                        self->targetText_ = self->first_.Constellation;
                        self->targetRa_ = self->first_.RA;
                        self->targetDec_ = self->first_.Dec;
                        self->SetWait(Wait::SlewAnswer);
                        emit self->slewConfirmationNeeded(self->targetText_);
                    });
                });
            });
            self->settle_->start(self->SettleMs);
        });
    });
}

void TAlignFlow::AnswerSlew(bool yes)
{
    if (wait_ != Wait::SlewAnswer)
        return;
    SetWait(Wait::None);
    if (!yes) {
        aborted_ = true;
        Add(T(QStringLiteral("Stopped")));
        return End(false);
    }
    Phase2Slew();
}

void TAlignFlow::Phase2Slew()
{
    log_.Header(2);
    Add(WithTarget(QStringLiteral("Slewing")));
    QPointer<TAlignFlow> self(this);
    SlewToJ2000(targetRa_, targetDec_, [self](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->End(false);
        self->LogTargetPosition();
        self->Phase2Image();
    });
}

void TAlignFlow::Phase2Image()
{
    QPointer<TAlignFlow> self(this);
    Add(WithTarget(QStringLiteral("Getting")));
    Expose([self](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->End(false);
        self->MarkDone();
        self->ReadMount([self](bool) {
            if (!self)
                return;
            self->Add(self->WithTarget(QStringLiteral("Solving")));
            self->Solve(true, [self](bool ok, const TSolverOutput& solved) {
                if (!ok) {
                    self->LogSolveFailure(solved);
                    return self->End(false);
                }
                self->alignment_ = solved;
                self->MarkDone();
                self->LogSolved(solved);
                self->SyncToSolved(solved, [self](bool ok) {
                    if (!ok)
                        return self->End(false);
                    self->Add(self->T(QStringLiteral("MntSncd")));
                    self->SetPhase(3);
                    self->targetText_.clear();
                    self->SetWait(Wait::StarChoice);
                    emit self->starChoiceNeeded(self->second_.Id, self->second_.Constellation, 2);
                });
            });
        });
    });
}

void TAlignFlow::ChooseStar(const TStarAlignRow& star)
{
    if (wait_ != Wait::StarChoice)
        return;
    SetWait(Wait::None);
    targetText_ = star.Name + QStringLiteral(" (") + second_.Constellation.left(3)
                  + QStringLiteral(")");
    targetRa_ = star.RA;
    targetDec_ = star.Dec;
    Phase3Slew(star);
}

void TAlignFlow::CancelStar()
{
    if (wait_ != Wait::StarChoice)
        return;
    SetWait(Wait::None);
    aborted_ = true;
    Add(T(QStringLiteral("Stopped")));
    End(false);
}

// Go to the star with one correction: slew, image, solve, synchronise, slew again.
void TAlignFlow::Phase3Slew(const TStarAlignRow&)
{
    log_.Header(3);
    Add(WithTarget(QStringLiteral("Slewing")));
    QPointer<TAlignFlow> self(this);
    auto fail = [self] {
        if (self)
            self->End(false);
    };
    SlewToJ2000(targetRa_, targetDec_, [self, fail](bool ok) {
        if (!ok)
            return fail();
        self->Expose([self, fail](bool ok) {
            if (!ok)
                return fail();
            self->ReadMount([self, fail](bool) {
                self->Solve(true, [self, fail](bool ok, const TSolverOutput& solved) {
                    auto sync = [self, fail](const TSolverOutput& solved) {
                        self->SyncToSolved(solved, [self, fail](bool ok) {
                            if (!ok)
                                return fail();
                            self->SlewToJ2000(self->targetRa_, self->targetDec_,
                                              [self, fail](bool ok) {
                                if (!ok)
                                    return fail();
                                self->LogTargetPosition();
                                self->Phase3Image();
                            });
                        });
                    };
                    if (ok)
                        return sync(solved);
                    if (solved.Status == SolveStatus::Cancelled || self->aborted_)
                        return fail();
                    // Once more without the hint.
                    self->Solve(false, [self, fail, sync](bool ok, const TSolverOutput& s) {
                        if (!ok) {
                            self->LogSolveFailure(s);
                            return fail();
                        }
                        sync(s);
                    });
                });
            });
        });
    });
}

void TAlignFlow::Phase3Image()
{
    QPointer<TAlignFlow> self(this);
    Add(WithTarget(QStringLiteral("Getting")));
    Expose([self](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->End(false);
        self->MarkDone();
        self->ReadMount([self](bool) {
            self->Add(self->WithTarget(QStringLiteral("Solving")));
            self->Solve(true, [self](bool ok, const TSolverOutput& solved) {
                self->alignment_ = solved;
                if (!ok) {
                    self->LogSolveFailure(solved);
                    return self->End(false);
                }
                self->MarkDone();
                self->LogSolved(solved);
                self->EnterAdjustment();
            });
        });
    });
}

void TAlignFlow::EnterAdjustment()
{
    running_ = false;
    SetPhase(4);
    log_.Header(4);
    Add(T(QStringLiteral("GetSeries")));
    emit adjustmentStarted();
    // The star image of phase 3 is the first of the series: measured at once.
    roundRunning_ = true;
    Measure(alignment_);
    FinishRound(true);
}

// ---- phase 4 ---------------------------------------------------------------------------

void TAlignFlow::Measure(const TSolverOutput& solved)
{
    // Both positions of date, the frame of the site's altitude and azimuth.
    const double now = EpochOf(Now());
    double ra = solved.RightAscension, dec = solved.Declination, mra = mount_.RA, mdec = mount_.Dec;
    ConvertEpoch(CoordTypeEpoch(solved.CoordType, now), now, ra, dec);
    ConvertEpoch(CoordTypeEpoch(settings_.CoordType, now), now, mra, mdec);
    const double lst = converter_.LocalSiderealTime(settings_.Longitude, Now());
    LastError = MeasureAlignError(converter_, settings_.Latitude, lst, mra, mdec, ra, dec);
    emit errorShown(int(solved.Status), LastError);
}

void TAlignFlow::FinishRound(bool solved)
{
    if (!roundRunning_)
        return;
    roundRunning_ = false;
    aborted_ = false;
    emit roundFinished(solved);
}

void TAlignFlow::TakeImage()
{
    if (phase_ != 4 || roundRunning_ || IsBusy())
        return;
    aborted_ = false;
    roundRunning_ = true;
    LastError = TAlignError();
    emit errorShown(-1, LastError);  // empty cells while the image comes
    Add(WithTarget(QStringLiteral("Getting")));
    QPointer<TAlignFlow> self(this);
    Expose([self](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->FinishRound(false);
        self->MarkDone();
        if (!self->AutoSolve)
            return self->FinishRound(false);
        self->SolveLastImage();
    });
}

void TAlignFlow::SolveLastImage()
{
    if (phase_ != 4 || solving_ || lastImage_.isEmpty() || lastSolved_)
        return;
    roundRunning_ = true;
    QPointer<TAlignFlow> self(this);
    Add(WithTarget(QStringLiteral("Solving")));
    emit errorShown(0, TAlignError());
    ReadMount([self](bool) {
        if (!self)
            return;
        self->Solve(true, [self](bool ok, const TSolverOutput& solved) {
            if (ok) {
                self->MarkDone();
                self->LogSolved(solved);
                self->Measure(solved);
            } else {
                emit self->errorShown(int(solved.Status), TAlignError());
                self->LogSolveFailure(solved);
            }
            self->FinishRound(ok);
        });
    });
}

void TAlignFlow::Abort()
{
    aborted_ = true;
    ++run_;
    Add(T(QStringLiteral("Stopped")));
    // The solve under way ends with status 7 and its step fails; a copy, as the solve may
    // end, and forget its stop function, while it is told to stop.
    if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
        stop();
    switch (wait_) {
    case Wait::SlewAnswer:
    case Wait::StarChoice:
        SetWait(Wait::None);
        End(false);
        break;
    case Wait::Device:
        // A settle pause ends here; the camera's exposure and the mount's slew end at
        // their next poll and call back with a failure, which ends the step. A read or a
        // sync ends by itself, and the next step does not start.
        if (settle_->isActive()) {
            settle_->stop();
            SetWait(Wait::None);
            End(false);
            break;
        }
        if (exposing_)
            camera_.Stop();
        if (slewing_)
            mount_.Stop();
        break;
    case Wait::None:
        break;
    }
}
