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
// Every device wait and solve goes through the existing jobs (TCamera, TMount, the solve
// function of the solve queue) and reports by callback; the flow never waits in a loop.
// Questions are signals: slewConfirmationNeeded and starChoiceNeeded leave the flow waiting
// for AnswerSlew, ChooseStar or CancelStar; Abort ends any wait (it stops the camera's
// exposure, the mount's slew or the solve under way through their stop methods, and no
// further step starts). Phases 1 to 3 end exactly
// once, by procedureEnded(false) or by reaching phase 4 (adjustmentStarted); in phase 4 each
// round ends once by roundFinished and Abort ends only the round.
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
    enum class Wait { None, Device, SlewAnswer, StarChoice };

    TAlignFlow(TProgramSettings& settings, TCamera& camera, TMount& mount, TSolveFunction solve,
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
    void Abort();

    int Phase() const { return phase_; }
    bool IsBusy() const { return wait_ != Wait::None || solving_; }
    bool IsSolving() const { return solving_; }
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
    void procedureEnded(bool ok);
    void roundFinished(bool solved);
    void busyChanged(bool busy);

private:
    using Step = std::function<void(bool ok)>;
    void SetPhase(int phase);
    void Add(const QString& line);
    void MarkDone();
    QString T(const QString& key) const;
    QString WithTarget(const QString& key) const;
    void SetWait(Wait wait);
    // Ends phases 1 to 3 (once).
    void End(bool ok);
    bool Stale(int run) const { return run != run_; }

    void Phase1();
    void Phase2Slew();
    void Phase2Image();
    void Phase3Slew(const TStarAlignRow& star);
    void Phase3Image();
    void EnterAdjustment();
    void FinishRound(bool solved);

    // Device steps with the flow's bookkeeping: each calls next(ok) later.
    void Expose(Step next);
    void ReadMount(Step next);
    void Solve(bool hint, std::function<void(bool ok, const TSolverOutput& result)> next);
    void SyncToSolved(const TSolverOutput& solved, Step next);
    void SlewToJ2000(double ra, double dec, Step next);
    void LogSolved(const TSolverOutput& solved);
    void LogTargetPosition();  // marks the slew done, then the target's coordinates
    void LogSolveFailure(const TSolverOutput& result);
    void Measure(const TSolverOutput& solved);
    // A position of a CoordType's epoch in the program's epoch, as the mount is sent it.
    void ToMount(double ra, double dec, int coordType, double& raOut, double& decOut) const;

    TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    TSolveFunction solve_;
    TCoordConverter converter_;
    TAlignLog log_;
    int phase_ = 0;
    Wait wait_ = Wait::None;
    bool solving_ = false;
    bool running_ = false;  // phases 1 to 3
    bool roundRunning_ = false;
    int run_ = 0;           // bumped by Abort: callbacks of an abandoned wait are dropped
    bool aborted_ = false;  // Abort (or a refused question) until the next start or round
    TSolveStop stopSolve_;  // of the solve under way
    bool exposing_ = false, slewing_ = false;  // the device step under way
    TConstellationRow first_, second_;
    QString targetText_;
    double targetRa_ = 0, targetDec_ = 0;
    TSolverOutput alignment_;
    QString lastImage_;
    bool lastSolved_ = false;
    QTimer* settle_ = nullptr;
};
