#pragma once
// TAlignFlow: the guided polar alignment as a state machine on the event loop.
//
//   phase 1  image the current position, solve it blind, synchronise the mount there;
//   phase 2  (after the user confirms the slew) go to the first constellation, image,
//            solve with the hint, synchronise;
//   phase 3  (after the user picks a star of the second constellation) go to the star with
//            one plate-solve correction (slew, image, solve, synchronise, slew again), then
//            image and solve it: the alignment reference;
//   phase 4  rounds of "take an image, solve it, measure": the user turns the mount's
//            azimuth and altitude adjusters, each solved image shows how far the field lies
//            from the position the mount reports (TAlignError).
//
// Each state is one step: a device command, a solve, a pause or a question. Go(state) starts
// the step; every device, solver and timer callback comes back through one place, StepEnded,
// which picks the next state from the table in AlignFlow.cpp (one screen: phases 1 to 4 and
// their transitions). Callbacks of an abandoned step (the flow gone, a new start) are
// dropped by their step number.
//
// Abort is honoured in every state: a question or a pause ends at once; a device step or a
// solve is told to stop (camera, mount and solver stop methods) and the flow waits for its
// callback, then ends. After Abort no further device command is sent and no question is
// asked, whatever the callback says. Phases 1 to 3 end exactly once, by
// procedureEnded(Failed or Stopped) or by reaching phase 4 (adjustmentStarted); in phase 4
// each round ends once by roundFinished and Abort ends only the round.
//
// Epochs: the shipped stars and the solutions are J2000 (or of the date when the solver is
// set so), the mount speaks the equator of the date (INDI's EOD coordinates). Everything
// sent to the mount is of the date, and the measurement compares the two positions in the
// mount's frame.
#include "align/AlignError.h"
#include "align/AlignLog.h"
#include "align/StarSelection.h"
#include "astro/CoordConverter.h"
#include "devices/CaptureSolveJob.h"
#include "i18n/TextTable.h"
#include "solver/SolverOutput.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class TCamera;
class TMount;
class TProgramSettings;
class QTimer;

class TAlignFlow : public QObject {
    Q_OBJECT
public:
    // The steps, in the order of the procedure (the name says the phase and the target).
    enum class State {
        Idle,
        ExposeHere, ReadHere, Settle, SolveHere, SyncHere,                        // phase 1
        AskSlew, SlewFirst, ExposeFirst, ReadFirst, SolveFirst, SyncFirst,        // phase 2
        AskStar, SlewStar, ExposeNearStar, ReadNearStar, SolveNearStar,           // phase 3
        SolveNearStarBlind, SyncNearStar, SlewStarAgain, ExposeStar, ReadStar, SolveStar,
        Series, ExposeRound, ReadRound, SolveRound,                               // phase 4
    };
    Q_ENUM(State)
    // How phases 1 to 3, or a round of phase 4, ended.
    enum class Outcome { Done, Failed, Stopped };
    Q_ENUM(Outcome)

    TAlignFlow(const TProgramSettings& settings, TCamera& camera, TMount& mount, TSolveFunction solve,
               QObject* parent = nullptr);
    ~TAlignFlow() override;

    // Texts of the log by key (the window's translated texts); English by default.
    std::function<QString(const QString& key)> Text;
    // The clock of the sidereal time and the epoch of the date.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Pause after the first image before solving (the mount settles).
    int SettleMs = 1000;

    // Phases 1 to 3, then the first adjustment round. Ignored while a procedure runs.
    void Start(const TConstellationRow& first, const TConstellationRow& second);
    void AnswerSlew(bool yes);
    void ChooseStar(const TStarAlignRow& star);
    void CancelStar();
    // Phase 4: one round: exposure, then (with AutoSolve) solve and measure.
    void TakeImage();
    // Phase 4: solves the last image when it is not solved yet (AutoSolve just switched on).
    void SolveLastImage();
    bool AutoSolve = true;
    // Stops the running step or wait. Phases 1 to 3 end; in phase 4 only the round ends.
    // Does nothing when nothing runs.
    void Abort();

    State CurrentState() const { return state_; }
    int Phase() const { return phase_; }
    // A step under way, a question open, or an Abort waiting for its step to end.
    bool IsBusy() const { return state_ != State::Idle && state_ != State::Series; }
    bool IsSolving() const { return solving_; }
    bool IsStopping() const { return aborted_ && IsBusy(); }
    // How the last procedure (phases 1 to 3) ended; Done once phase 4 is reached.
    Outcome LastOutcome() const { return outcome_; }
    const TAlignLog& Log() const { return log_; }
    QString TargetText() const { return targetText_; }
    double TargetRA() const { return targetRa_; }
    double TargetDec() const { return targetDec_; }
    const TSolverOutput& AlignmentResult() const { return alignment_; }
    QString LastImage() const { return lastImage_; }
    bool LastImageSolved() const { return lastSolved_; }
    // The last measurement and the two positions it compared (J2000 for the image overlay).
    TAlignError LastError;
    double MountRaJ2000 = 0, MountDecJ2000 = 0;

signals:
    void stateChanged(TAlignFlow::State state);
    void phaseChanged(int phase);
    void logChanged();
    void statusText(const QString& text);
    // A message the window shows by key (MntDataErr).
    void messageRequested(const QString& key);
    void slewConfirmationNeeded(const QString& targetText);
    void starChoiceNeeded(const QString& constellation, const QString& constellationName,
                          int list);
    void imageTaken(const QString& path);
    void imageSolved(const TSolverOutput& result);
    // Status 1: error holds the values; 7 (stopped): empty cells; others: "<error>";
    // 0 means "solving" ("<wait>").
    void errorShown(int status, const TAlignError& error);
    void adjustmentStarted();
    void procedureEnded(TAlignFlow::Outcome outcome);
    void roundFinished(TAlignFlow::Outcome outcome);
    void busyChanged(bool busy);

private:
    // The one place every step's end comes back to.
    void StepEnded(bool ok);
    void Go(State next);
    // Ends phases 1 to 3 (once) or the round of phase 4.
    void End(Outcome outcome);
    void EnterSeries(Outcome round);
    void SetPhase(int phase);
    void SetState(State state);
    // A callback for the step under way: runs StepEnded(ok) unless the flow is gone or the
    // step was abandoned.
    std::function<void(bool)> Callback();

    void Add(const QString& line);
    void MarkDone();
    QString T(const TTextRow& text) const;
    QString WithTarget(const TTextRow& text) const;

    // The device steps; each ends through Callback().
    void Expose();
    void ReadMount();
    void Solve(bool hint);
    void SyncToSolved();
    void SlewToTarget();
    void LogSolved(const TSolverOutput& solved);
    void LogTargetPosition();  // marks the slew done, then the target's coordinates
    void LogSolveFailure(const TSolverOutput& result);
    void Measure(const TSolverOutput& solved);
    void MeasureRound();  // logs the round's solve, then measures it
    // A position of a CoordType's epoch in the program's epoch, as the mount is sent it.
    void ToMount(double ra, double dec, int coordType, double& raOut, double& decOut) const;

    const TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TCoordConverter converter_;
    TAlignLog log_;
    State state_ = State::Idle;
    int phase_ = 0;
    int step_ = 0;          // numbers each step: callbacks of an older one are dropped
    bool aborted_ = false;  // Abort: the step under way ends the procedure or the round
    bool solving_ = false;
    Outcome outcome_ = Outcome::Failed;
    TSolveStop stopSolve_;  // of the solve under way
    TSolverOutput solved_;  // the last solve's answer
    TConstellationRow first_, second_;
    QString targetText_;
    double targetRa_ = 0, targetDec_ = 0;
    TSolverOutput alignment_;
    QString lastImage_;
    bool lastSolved_ = false;
    QTimer* settle_ = nullptr;
};
