/*
 * Drives a guided mount alignment as a chain of asynchronous device steps (expose, read the mount,
 * solve, sync, slew) over phases 1 to 3, then an open series of adjustment rounds in phase 4. Go
 * starts a step and issues its command. The command's callback calls StepEnded, whose switch picks
 * the next step or leaves through End or EnterSeries. Every device step increments step_ and
 * captures the new value, so only the callback of the step still running acts, and a QPointer
 * drops callbacks of a destroyed flow. Start, AnswerSlew, ChooseStar, TakeImage and Abort act only
 * in the states that expect them.
 */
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

// Decimal year from the UTC date alone, time of day ignored: 1 July of a 365-day year is day 182,
// giving year + 181/365, about year + 0.496.
double EpochOf(const QDateTime& t)
{
    const QDate d = t.toUTC().date();
    return d.year() + (d.dayOfYear() - 1) / double(d.daysInYear());
}

// Texts for the <RA> and <Dec> placeholders of the log lines.
QString Hms(double ra) { return DegToHMS(ra, QString(), QStringLiteral("::")); }
QString Dms(double dec) { return DegToDMS(dec, QString(), QStringLiteral("::"), false, false); }

}  // namespace

TAlignFlow::TAlignFlow(const TProgramSettings& settings, TCamera& camera, TMount& mount,
                       TSolveFunction solve, QObject* parent)
    : QObject(parent), settings_(settings), camera_(camera), mount_(mount), solve_(std::move(solve))
{
    // Single-shot: its timeout ends the Settle step successfully, which leads to SolveHere. End
    // stops it, so a pending timeout cannot restart an ended procedure.
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    connect(settle_, &QTimer::timeout, this, [this] { StepEnded(true); });
}

TAlignFlow::~TAlignFlow() = default;

QString TAlignFlow::T(const TTextRow& row) const
{
    // Without a Text lookup the row's default text is shown; with one, the row's key is looked up.
    return Text ? Text(row.KeyText()) : row.DefaultText();
}

QString TAlignFlow::WithTarget(const TTextRow& row) const
{
    QString text = T(row);
    // Matched case-insensitively, so <target> or <TARGET> in a translation is filled too.
    text.replace(QStringLiteral("<Target>"), targetText_, Qt::CaseInsensitive);
    return text;
}

// ---- the procedure ---------------------------------------------------------------------

// Where each step leads when it ends: its success goes on, its failure ends the procedure
// (or the round of phase 4). After Abort nothing goes on.
void TAlignFlow::StepEnded(bool ok)
{
    using S = State;
    const Outcome failed = Outcome::Failed;
    // After Abort, the callback of the stopped step lands here whatever ok says. In phase 4 the
    // series takes it as a Stopped round; otherwise the procedure ends Stopped.
    if (aborted_)
        return phase_ == 4 ? EnterSeries(Outcome::Stopped) : End(Outcome::Stopped);
    switch (state_) {
    case S::Idle:
    // Idle and Series wait on the user, so a late callback there changes nothing.
    case S::Series:             return;
    // phase 1
    case S::ExposeHere:         return ok ? Go(S::ReadHere) : End(failed);
    case S::ReadHere:           if (!ok)
                                    emit messageRequested(AlignmentTexts::MountDataUnavailable.KeyText());
                                return ok ? Go(S::Settle) : End(failed);
    case S::Settle:             return Go(S::SolveHere);
    case S::SolveHere:          return ok ? Go(S::SyncHere) : End(failed);
    case S::SyncHere:           return ok ? Go(S::AskSlew) : End(failed);
    // phase 2
    case S::AskSlew:            return ok ? Go(S::SlewFirst) : End(Outcome::Stopped);
    case S::SlewFirst:          return ok ? Go(S::ExposeFirst) : End(failed);
    case S::ExposeFirst:        return ok ? Go(S::ReadFirst) : End(failed);
    case S::ReadFirst:          return Go(S::SolveFirst);  // unread: the last position hints
    case S::SolveFirst:         return ok ? Go(S::SyncFirst) : End(failed);
    case S::SyncFirst:          return ok ? Go(S::AskStar) : End(failed);
    // phase 3
    case S::AskStar:            return ok ? Go(S::SlewStar) : End(Outcome::Stopped);
    case S::SlewStar:           return ok ? Go(S::ExposeNearStar) : End(failed);
    case S::ExposeNearStar:     return ok ? Go(S::ReadNearStar) : End(failed);
    // Like ReadFirst, a failed read still goes on to the solve.
    case S::ReadNearStar:       return Go(S::SolveNearStar);
    // A failed hinted solve near the star gets one blind retry before the procedure fails.
    case S::SolveNearStar:      return ok ? Go(S::SyncNearStar) : Go(S::SolveNearStarBlind);
    case S::SolveNearStarBlind: return ok ? Go(S::SyncNearStar) : End(failed);
    case S::SyncNearStar:       return ok ? Go(S::SlewStarAgain) : End(failed);
    case S::SlewStarAgain:      return ok ? Go(S::ExposeStar) : End(failed);
    case S::ExposeStar:         return ok ? Go(S::ReadStar) : End(failed);
    case S::ReadStar:           return Go(S::SolveStar);
    // EnterSeries ignores this outcome on its first call, since phase_ is still 3 here.
    case S::SolveStar:          return ok ? EnterSeries(Outcome::Done) : End(failed);
    // phase 4
    case S::ExposeRound:        if (ok)
                                    MarkDone();
                                // Without AutoSolve the round finishes once the image is taken;
                                // SolveLastImage can solve it later.
                                if (ok && AutoSolve)
                                    return Go(S::ReadRound);
                                return EnterSeries(ok ? Outcome::Done : failed);
    case S::ReadRound:          return Go(S::SolveRound);
    // Only a solved round is measured; a failed one is reported to the series as failed.
    case S::SolveRound:         if (ok)
                                    MeasureRound();
                                return EnterSeries(ok ? Outcome::Done : failed);
    }
}

// Starts a step: its log line, then its command. stateChanged follows once the command is
// on its way, so that whoever listens sees the step running.
void TAlignFlow::Go(State next)
{
    using S = State;
    // The state is set before the command is issued, so StepEnded switches on the new step when
    // its callback arrives.
    SetState(next);
    switch (next) {
    case S::Idle:
    case S::Series:
        break;
    case S::ExposeHere:
        Add(T(AlignmentTexts::GettingCurrentImage));
        Expose();
        break;
    case S::ReadHere:
    case S::ReadNearStar:
        ReadMount();
        break;
    case S::Settle:
        MarkDone();
        // No device command here: incrementing step_ makes any outstanding callback stale, and the
        // timer ends the step after SettleMs.
        ++step_;
        settle_->start(SettleMs);
        break;
    case S::SolveHere:
        Add(T(AlignmentTexts::SolvingCurrentPosition));
        Solve(false);
        break;
    case S::SyncHere:
    case S::SyncFirst:
        // Phase 2's solve becomes the alignment reference; phase 1 syncs by the same code without
        // keeping it.
        if (next == S::SyncFirst)
            alignment_ = solved_;
        MarkDone();
        LogSolved(solved_);
        SyncToSolved();
        break;
    case S::AskSlew:
        Add(T(AlignmentTexts::MountSynced));
        SetPhase(2);
        // Phase 2 aims at the first constellation row; its text fills <Target> in the following
        // log lines.
        targetText_ = first_.Constellation;
        targetRa_ = first_.RA;
        targetDec_ = first_.Dec;
        ++step_;
        // The flow then waits in AskSlew for AnswerSlew or Abort.
        emit slewConfirmationNeeded(targetText_);
        break;
    case S::SlewFirst:
    case S::SlewStar:
        log_.Header(phase_);
        Add(WithTarget(AlignmentTexts::SlewingToTarget));
        SlewToTarget();
        break;
    case S::ExposeFirst:
    case S::ExposeStar:
        LogTargetPosition();
        Add(WithTarget(AlignmentTexts::GettingTargetImage));
        Expose();
        break;
    case S::ReadFirst:
    case S::ReadStar:
        MarkDone();
        ReadMount();
        break;
    case S::SolveFirst:
    case S::SolveStar:
        Add(WithTarget(AlignmentTexts::SolvingTarget));
        Solve(true);
        break;
    case S::AskStar:
        Add(T(AlignmentTexts::MountSynced));
        SetPhase(3);
        // No target yet: ChooseStar sets its text and coordinates before the slew.
        targetText_.clear();
        ++step_;
        emit starChoiceNeeded(second_.Id, second_.Constellation, 2);
        break;
    case S::ExposeNearStar:
        Expose();
        break;
    case S::SolveNearStar:
        Solve(true);
        break;
    case S::SolveNearStarBlind:  // once more without the hint
        Solve(false);
        break;
    case S::SyncNearStar:
        SyncToSolved();
        break;
    case S::SlewStarAgain:
        SlewToTarget();
        break;
    case S::ExposeRound:
        Add(WithTarget(AlignmentTexts::GettingTargetImage));
        Expose();
        break;
    case S::ReadRound:
        Add(WithTarget(AlignmentTexts::SolvingTarget));
        // Clears the shown error before this round's mount read and solve.
        emit errorShown(0, TAlignError());
        ReadMount();
        break;
    case S::SolveRound:
        Solve(true);
        break;
    }
    emit stateChanged(next);
}

void TAlignFlow::End(Outcome outcome)
{
    // Ends only phases 1 to 3 and only once; a flow already Idle, or one in the series, is left as
    // it is.
    if (phase_ < 1 || phase_ > 3 || state_ == State::Idle)
        return;
    settle_->stop();
    // Makes any pending device callback stale.
    ++step_;
    outcome_ = outcome;
    SetState(State::Idle);
    emit stateChanged(State::Idle);
    emit procedureEnded(outcome);
}

// The adjustment series: entered once phase 3 has solved the star (whose image is the first
// of the series, measured at once), and again at the end of each round.
void TAlignFlow::EnterSeries(Outcome round)
{
    ++step_;
    // Clearing aborted_ here means an Abort in the series stops only the current round, and
    // TakeImage can start the next one.
    aborted_ = false;
    // First entry, from SolveStar: the star's solve becomes the alignment reference and is
    // measured at once, as the series' first image and a Done round.
    if (phase_ != 4) {
        alignment_ = solved_;
        MarkDone();
        LogSolved(solved_);
        outcome_ = Outcome::Done;
        SetPhase(4);
        log_.Header(4);
        Add(T(AlignmentTexts::GetSeries));
        SetState(State::Series);
        emit stateChanged(State::Series);
        emit adjustmentStarted();
        Measure(alignment_);
        emit roundFinished(Outcome::Done);
        return;
    }
    if (round == Outcome::Stopped)
        emit errorShown(7, TAlignError());
    SetState(State::Series);
    emit stateChanged(State::Series);
    emit roundFinished(round);
}

void TAlignFlow::Start(const TConstellationRow& first, const TConstellationRow& second)
{
    // Ignored while IsBusy holds.
    if (IsBusy())
        return;
    aborted_ = false;
    first_ = first;
    second_ = second;
    targetText_.clear();
    // Resets the reference and the log, then starts phase 1 with an image at the mount's current
    // position.
    alignment_ = TSolverOutput();
    log_.Clear();
    SetPhase(1);
    log_.Header(1);
    Go(State::ExposeHere);
}

void TAlignFlow::AnswerSlew(bool yes)
{
    // Accepted only in AskSlew and before any Abort. A No is logged, and through StepEnded it ends
    // the procedure Stopped.
    if (state_ != State::AskSlew || aborted_)
        return;
    if (!yes)
        Add(T(AlignmentTexts::StoppedByUser));
    StepEnded(yes);
}

void TAlignFlow::ChooseStar(const TStarAlignRow& star)
{
    if (state_ != State::AskStar || aborted_)
        return;
    // Star name plus the constellation's first three characters: "Vega" in "Lyra" gives "Vega
    // (Lyr)".
    targetText_ = star.Name + QStringLiteral(" (") + second_.Constellation.left(3)
                  + QStringLiteral(")");
    targetRa_ = star.RA;
    targetDec_ = star.Dec;
    StepEnded(true);
}

void TAlignFlow::CancelStar()
{
    if (state_ != State::AskStar || aborted_)
        return;
    Add(T(AlignmentTexts::StoppedByUser));
    StepEnded(false);
}

void TAlignFlow::TakeImage()
{
    if (state_ != State::Series)
        return;
    LastError = TAlignError();
    emit errorShown(-1, LastError);  // empty cells while the image comes
    Go(State::ExposeRound);
}

void TAlignFlow::SolveLastImage()
{
    // Only in the series, with an image taken and not yet solved. ReadRound reads the mount first,
    // so the solve's hint is current.
    if (state_ != State::Series || lastImage_.isEmpty() || lastSolved_)
        return;
    Go(State::ReadRound);
}

void TAlignFlow::Abort()
{
    // Does nothing when not busy or when already aborted.
    if (!IsBusy() || aborted_)
        return;
    // Set before the devices are told to stop, so their callbacks reach StepEnded as aborted.
    aborted_ = true;
    Add(T(AlignmentTexts::StoppedByUser));
    switch (state_) {
    case State::Settle:
    case State::AskSlew:
    case State::AskStar:
        // Nothing runs on a device: over at once.
        return End(Outcome::Stopped);
    default:
        break;
    }
    // The step under way is told to stop and calls back; StepEnded then ends. A read or a
    // sync ends by itself. A copy of the solve's stop, as the solve may end, and forget its
    // stop function, while it is told to stop.
    if (const TSolveStop stop = std::exchange(stopSolve_, nullptr))
        stop();
    switch (state_) {
    case State::ExposeHere:
    case State::ExposeFirst:
    case State::ExposeNearStar:
    case State::ExposeStar:
    case State::ExposeRound:
        camera_.Stop();
        break;
    case State::SlewFirst:
    case State::SlewStar:
    case State::SlewStarAgain:
        mount_.Stop();
        break;
    default:
        break;
    }
}

// ---- bookkeeping -------------------------------------------------------------------------

void TAlignFlow::SetPhase(int phase)
{
    phase_ = phase;
    emit phaseChanged(phase);
}

void TAlignFlow::SetState(State state)
{
    // busyChanged fires only when IsBusy flips, not on each change of state.
    const bool was = IsBusy();
    state_ = state;
    if (was != IsBusy())
        emit busyChanged(IsBusy());
}

void TAlignFlow::Add(const QString& line)
{
    log_.Add(line);
    emit statusText(line);
    emit logChanged();
}

void TAlignFlow::MarkDone()
{
    // The done mark goes to the log and is also sent as status text.
    log_.MarkDone(T(AlignmentTexts::StepDone));
    emit statusText(T(AlignmentTexts::StepDone));
    emit logChanged();
}

void TAlignFlow::ToMount(double ra, double dec, int coordType, double& raOut,
                         double& decOut) const
{
    // TMount speaks the program's epoch (CoordType) and converts to the mount's own.
    const double now = EpochOf(Now());
    // ra and dec convert from the epoch of coordType to the program's epoch (settings_.CoordType),
    // both resolved at today's decimal year.
    raOut = ra;
    decOut = dec;
    ConvertEpoch(CoordTypeEpoch(coordType, now), CoordTypeEpoch(settings_.CoordType, now), raOut,
                 decOut);
}

// ---- device steps ------------------------------------------------------------------------
// Each captures the step's number: the callback of a step the flow has left (or of a flow
// that is gone) does nothing.

void TAlignFlow::Expose()
{
    QPointer<TAlignFlow> self(this);
    // The callback compares this number with step_ and does nothing once any later step, End or
    // EnterSeries has incremented it.
    const int step = ++step_;
    const QString path = settings_.TempFitsFile;
    camera_.GetImage(path, [self, step, path](bool ok) {
        if (!self || self->step_ != step)
            return;
        // An aborted exposure still ends its step, but its file does not become the last image.
        if (ok && !self->aborted_) {
            self->lastImage_ = path;
            // A new image starts unsolved, which lets SolveLastImage act on it.
            self->lastSolved_ = false;
            emit self->imageTaken(path);
        }
        self->StepEnded(ok);
    });
}

void TAlignFlow::ReadMount()
{
    QPointer<TAlignFlow> self(this);
    const int step = ++step_;
    mount_.ReadPosition([self, step](bool ok) {
        if (!self || self->step_ != step)
            return;
        if (ok) {
            // The mount's position (in the program's epoch) as J2000, for the hint and the
            // image overlay.
            const double epoch = EpochOf(self->Now());
            self->MountRaJ2000 = self->mount_.RA;
            self->MountDecJ2000 = self->mount_.Dec;
            ConvertEpoch(CoordTypeEpoch(self->settings_.CoordType, epoch), 2000.0,
                         self->MountRaJ2000, self->MountDecJ2000);
        }
        self->StepEnded(ok);
    });
}

void TAlignFlow::Solve(bool hint)
{
    QPointer<TAlignFlow> self(this);
    const int step = ++step_;
    std::optional<TNearHint> near;
    if (hint) {
        // The last field's size as the search radius; a generous one before any solve.
        near = TNearHint{MountRaJ2000, MountDecJ2000,
                         settings_.LastFov > 0 ? settings_.LastFov / 60.0 : 5.0};
    }
    solving_ = true;
    // solve_ returns a stop function, kept in stopSolve_ for Abort. The callback clears it before
    // StepEnded, so Abort never calls the stop of a finished solve.
    stopSolve_ = solve_(lastImage_, near, [self, step](const TSolverOutput& result) {
        if (!self || self->step_ != step)
            return;
        self->stopSolve_ = nullptr;
        self->solving_ = false;
        self->solved_ = result;
        // Only Solved counts as success. lastSolved_ keeps SolveLastImage from solving the same
        // image twice.
        const bool ok = result.Status == SolveStatus::Solved;
        self->lastSolved_ = ok;
        if (!self->aborted_) {
            emit self->imageSolved(result);
            // The hinted solve near the star is tried again blind: its failure is no news.
            if (!ok && self->state_ != State::SolveNearStar)
                self->LogSolveFailure(result);
            // In the series a failed solve also reports its status, with an empty error.
            if (!ok && self->phase_ == 4)
                emit self->errorShown(int(result.Status), TAlignError());
        }
        self->StepEnded(ok);
    });
}

void TAlignFlow::SyncToSolved()
{
    double ra, dec;
    // The solve's epoch is converted to the program's epoch, which TMount expects.
    ToMount(solved_.RightAscension, solved_.Declination, solved_.CoordType, ra, dec);
    QPointer<TAlignFlow> self(this);
    const int step = ++step_;
    mount_.SyncTo(ra, dec, [self, step](bool ok) {
        if (self && self->step_ == step)
            self->StepEnded(ok);
    });
}

void TAlignFlow::SlewToTarget()
{
    double ra, dec;
    // Targets are passed to ToMount with coordinate type 1.
    ToMount(targetRa_, targetDec_, 1, ra, dec);
    QPointer<TAlignFlow> self(this);
    const int step = ++step_;
    mount_.SlewTo(ra, dec, [self, step](bool ok) {
        if (self && self->step_ == step)
            self->StepEnded(ok);
    });
}

void TAlignFlow::LogTargetPosition()
{
    MarkDone();
    QString text = T(AlignmentTexts::MountPosition);
    // Logs the target's coordinates, not a position read from the mount.
    text.replace(QStringLiteral("<RA>"), Hms(targetRa_), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<Dec>"), Dms(targetDec_), Qt::CaseInsensitive);
    Add(text);
}

void TAlignFlow::LogSolveFailure(const TSolverOutput& result)
{
    // A solve the user stopped needs no words beyond "stopped".
    if (result.Status != SolveStatus::Cancelled)
        Add(T(AlignmentTexts::SolverPrefix) + result.Message);
}

void TAlignFlow::LogSolved(const TSolverOutput& solved)
{
    QString text = T(AlignmentTexts::SolvedPosition);
    text.replace(QStringLiteral("<RA>"), Hms(solved.RightAscension), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<Dec>"), Dms(solved.Declination), Qt::CaseInsensitive);
    Add(text);
}

void TAlignFlow::MeasureRound()
{
    MarkDone();
    LogSolved(solved_);
    Measure(solved_);
}

void TAlignFlow::Measure(const TSolverOutput& solved)
{
    // Both positions of date, the frame of the site's altitude and azimuth.
    const double now = EpochOf(Now());
    double ra = solved.RightAscension, dec = solved.Declination, mra = mount_.RA, mdec = mount_.Dec;
    // The solve converts from its own epoch and the mount from the program's; both end at today's
    // epoch.
    ConvertEpoch(CoordTypeEpoch(solved.CoordType, now), now, ra, dec);
    ConvertEpoch(CoordTypeEpoch(settings_.CoordType, now), now, mra, mdec);
    const double lst = converter_.LocalSiderealTime(settings_.Longitude, Now());
    // LastError keeps this measure for the grid, and errorShown sends it with the solve's status.
    LastError = MeasureAlignError(converter_, settings_.Latitude, lst, mra, mdec, ra, dec);
    emit errorShown(int(solved.Status), LastError);
}
