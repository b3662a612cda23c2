// The polar alignment procedure against indiserver's telescope and CCD simulators: the CCD
// photographs the Tycho-2 sky around where the telescope reports it points, shifted north in
// declination by the simulator's polar-error setting, and solve-field solves every image
// through the solve queue. One indiserver, mount, camera and flow serve the whole program;
// one run of phases 1 to 3 serves every check made in the adjustment series.
//
// The measured error is checked for size and sign against a model written apart from the
// program (HorizontalModel.h): at a northern and a southern site the azimuth and altitude
// parts say which way the field lies from where the mount points. Abort (and the user's No
// and Cancel) is tried at every kind of step: nothing runs afterwards, no question comes,
// the outcome says stopped, no solver is left, the mount stays where it is, and the same
// flow starts again.
#include "AlignSimulators.h"
#include "HorizontalModel.h"
#include "../solver/SolverSetup.h"

#include "align/AlignFlow.h"
#include "align/StarSelection.h"
#include "db/Database.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/QueueSolve.h"
#include "solver/SolveQueue.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

namespace {
constexpr int kSolveWait = 600000;
constexpr double kPae = 300, kDrift = 30;  // the simulator's polar error: arc minutes, minutes
using State = TAlignFlow::State;
using Outcome = TAlignFlow::Outcome;

// The declination shift the CCD simulator draws for a polar error of pae arc minutes after
// drift minutes of tracking (its own model: drift * pae * cos(dec) / 3.81 arc seconds).
double SimulatorShiftDeg(double pae, double drift, double dec)
{
    return drift * pae * std::cos(dec * M_PI / 180.0) / 3.81 / 3600.0;
}

int PhaseOf(State s)
{
    return s < State::AskSlew ? 1 : s < State::AskStar ? 2 : s < State::Series ? 3 : 4;
}
}  // namespace

class TestAlignFlow : public QObject {
    Q_OBJECT

    TProgramSettings& S() { return setup_->Settings; }

    bool Idle() const
    {
        return !flow_->IsBusy() && !camera_->IsExposing() && !mount_->IsSlewing()
               && queue_->RunningCount() == 0 && queue_->WaitingCount() == 0;
    }

    // The mount synchronised a few degrees from Lyra, so that every slew is short.
    QString PlaceMount()
    {
        bool done = false, ok = false;
        mount_->SyncTo(vega_.RA - 4, vega_.Dec - 3, [&](bool r) { done = true; ok = r; });
        if (!QTest::qWaitFor([&] { return done; }, 30000) || !ok)
            return "the mount does not synchronise";
        return {};
    }

    // The flow in the adjustment series, running phases 1 to 3 only when it is not there.
    QString ReachSeries()
    {
        if (flow_->CurrentState() == State::Series)
            return {};
        if (const QString e = PlaceMount(); !e.isEmpty())
            return e;
        QSignalSpy adjustment(flow_.get(), &TAlignFlow::adjustmentStarted);
        QSignalSpy ended(flow_.get(), &TAlignFlow::procedureEnded);
        flow_->Start(lyra_, lyra_);
        if (!QTest::qWaitFor([&] { return adjustment.count() == 1 || ended.count() > 0; }, kSolveWait)
            || adjustment.count() != 1)
            return "phases 1 to 3 did not reach the series:\n" + flow_->Log().Text();
        if (!QTest::qWaitFor([&] { return Idle(); }, 30000))
            return "the devices stay busy after phase 3";
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(),
                 "solve-field is not installed (Debian package astrometry.net; scripts/install-deps.sh)");
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY2(setup_->Ready, qPrintable(setup_->Problem));
        QVERIFY2(rig_.Start(), qPrintable(rig_.Error));
        TProgramSettings& s = S();
        UseAlignSimulators(s, rig_);
        s.Latitude = 45.0;
        s.Longitude = 10.0;
        mount_ = std::make_unique<TMount>(s);
        camera_ = std::make_unique<TCamera>(s);
        ShowErrorsInBoxes(*mount_);
        ShowErrorsInBoxes(*camera_);
        queue_ = std::make_unique<TSolveQueue>(s, &setup_->Log);
        TQueueSolveOptions options;
        options.FocalLengthAnswer = MsgResult::Yes;
        flow_ = std::make_unique<TAlignFlow>(s, *camera_, *mount_,
                                             SolveThroughQueue(*queue_, s, options));
        flow_->SettleMs = 100;
        const QString e = PrepareAlignMount(*mount_, rig_);
        QVERIFY2(e.isEmpty(), qPrintable(e));

        TDatabase db(s.DatabasePath());
        db.UpgradeSchema();
        TCoordConverter converter;
        for (const TConstellationRow& row : BuildConstellationLists(
                 db.ReadStarAlign(), converter, {s.Latitude, s.Longitude, QDateTime::currentDateTime()}))
            if (row.Id == "Lyr")
                lyra_ = row;
        for (const TStarAlignRow& r : db.ReadStarConst("Lyr"))
            if (r.Name == "Vega")
                vega_ = r;
        QVERIFY2(!lyra_.Id.isEmpty() && !vega_.Name.isEmpty(), "Lyra or Vega missing from the tables");
        // The user's answers: yes to the slew, Vega as the star.
        connect(flow_.get(), &TAlignFlow::slewConfirmationNeeded, this,
                [this] { flow_->AnswerSlew(true); }, Qt::QueuedConnection);
        connect(flow_.get(), &TAlignFlow::starChoiceNeeded, this,
                [this] { flow_->ChooseStar(vega_); }, Qt::QueuedConnection);
    }
    void cleanupTestCase()
    {
        if (mount_)
            mount_->Disconnect();
        flow_.reset();
        queue_.reset();
        rig_.Stop();
        QVERIFY2(!rig_.AnyRunning(), "indiserver or a driver outlived the test");
    }
    void init() { boxes_ = std::make_unique<TScriptedMessageBox>(); }
    void cleanup() { boxes_.reset(); }

    void measuresTheErrorAtBothSites();
    void abortInEveryKindOfStep_data();
    void abortInEveryKindOfStep();

private:
    TIndiTestRig rig_;  // first: it goes last
    std::unique_ptr<TSolverSetup> setup_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
    std::unique_ptr<TMount> mount_;
    std::unique_ptr<TCamera> camera_;
    std::unique_ptr<TSolveQueue> queue_;
    std::unique_ptr<TAlignFlow> flow_;
    TConstellationRow lyra_;
    TStarAlignRow vega_;
};

void TestAlignFlow::measuresTheErrorAtBothSites()
{
    QVERIFY(rig_.SetProp(QString("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=%1;%2")
                             .arg(kPae).arg(kDrift)));
    QSignalSpy phases(flow_.get(), &TAlignFlow::phaseChanged);
    const QString reached = ReachSeries();
    QVERIFY2(reached.isEmpty(), qPrintable(reached));
    QList<int> seen;
    for (const auto& p : phases)
        seen.append(p.at(0).toInt());
    QCOMPARE(seen, QList<int>({1, 2, 3, 4}));
    QCOMPARE(flow_->TargetText(), QString("Vega (Lyr)"));
    // Every step of phases 1 to 3 ended "...done".
    const QString log = flow_->Log().Text();
    QVERIFY2(!log.contains("...\n"), qPrintable(log));
    QVERIFY2(log.contains("Mount synchronized"), qPrintable(log));

    // The star image: the field lies north of the mount's position by the simulator's shift.
    const double expected = SimulatorShiftDeg(kPae, kDrift, flow_->AlignmentResult().Declination);
    TAlignError e = flow_->LastError;
    QVERIFY(e.Valid);
    // Solve-field centres the field to an arc second or two; the simulator moves the
    // telescope's position to J2000 with nutation and aberration while the procedure
    // precesses only, which leaves up to about 40 arc seconds: 0.015 degrees covers both.
    QVERIFY2(std::fabs(e.ErrAltAz - expected) < 0.015,
             qPrintable(QString("%1 vs %2").arg(e.ErrAltAz).arg(expected)));

    // The same error seen from a northern and a southern site, Vega two hours west of the
    // meridian: the azimuth and altitude parts (the way the field lies from where the mount
    // points, which the user removes with the two adjusters) against the model's.
    struct TSite {
        const char* Name;
        double Latitude, Longitude;
    };
    const TSite sites[] = {{"Milan", 45.46, 9.19}, {"Sydney", -33.87, 151.21}};
    for (const TSite& site : sites) {
        S().Latitude = site.Latitude;
        S().Longitude = site.Longitude;
        const QDateTime when = HorizontalModel::MomentOfSiderealTime(
            QDateTime::currentDateTimeUtc().date(), site.Longitude, vega_.RA + 30);
        flow_->Now = [when] { return when; };
        QSignalSpy rounds(flow_.get(), &TAlignFlow::roundFinished);
        flow_->TakeImage();
        QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 1; }, kSolveWait));
        QCOMPARE(rounds.at(0).at(0).value<Outcome>(), Outcome::Done);
        e = flow_->LastError;
        QVERIFY2(e.Valid, qPrintable(flow_->Log().Text()));
        // The model: the field drawn north of the mount's reported position (of date).
        const double lst = HorizontalModel::SiderealDeg(when, site.Longitude);
        const double shift = SimulatorShiftDeg(kPae, kDrift, mount_->Dec);
        const auto mount = HorizontalModel::Horizontal(mount_->RA, mount_->Dec, lst, site.Latitude);
        const auto field = HorizontalModel::Horizontal(mount_->RA, mount_->Dec + shift, lst,
                                                       site.Latitude);
        const double az = HorizontalModel::Wrapped(field.Az, mount.Az), alt = field.Alt - mount.Alt;
        qInfo("%s: field %s of the mount by %.4f deg of azimuth and %s by %.4f deg; measured "
              "%.4f / %.4f", site.Name, az > 0 ? "east" : "west", std::fabs(az),
              alt > 0 ? "higher" : "lower", std::fabs(alt), e.ErrAz, e.ErrAlt);
        // Both parts large enough that a wrong sign cannot pass for a right one.
        QVERIFY2(std::fabs(az) > 0.1 && std::fabs(alt) > 0.1, "the geometry does not decide");
        QVERIFY2(std::fabs(e.ErrAz - az) < 0.02,
                 qPrintable(QString("%1: azimuth %2, model %3").arg(site.Name).arg(e.ErrAz).arg(az)));
        QVERIFY2(std::fabs(e.ErrAlt - alt) < 0.02,
                 qPrintable(QString("%1: altitude %2, model %3").arg(site.Name).arg(e.ErrAlt).arg(alt)));
        QVERIFY(QTest::qWaitFor([&] { return Idle(); }, 30000));
    }
    flow_->Now = [] { return QDateTime::currentDateTime(); };
    S().Latitude = 45.0;
    S().Longitude = 10.0;

    // The user removes the error; the next image shows it gone.
    QVERIFY(rig_.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=0;30"));
    QSignalSpy rounds(flow_.get(), &TAlignFlow::roundFinished);
    flow_->TakeImage();
    QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 1; }, kSolveWait));
    QCOMPARE(rounds.at(0).at(0).value<Outcome>(), Outcome::Done);
    e = flow_->LastError;
    QVERIFY(e.Valid);
    QVERIFY2(e.ErrAltAz < 0.015 && e.ErrAltAz < expected / 10,
             qPrintable(QString::number(e.ErrAltAz)));
    QVERIFY(QTest::qWaitFor([&] { return Idle(); }, 30000));
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
}

// Abort, No or Cancel at a step: for each kind of step (exposure, mount read, pause, solve,
// synchronisation, slew, question) and each step where a device command or a question
// used to follow an Abort. Rows of the series come first and share its run.
void TestAlignFlow::abortInEveryKindOfStep_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("how");       // abort, or the user's refusal of the question
    QTest::addColumn<bool>("watchMount");   // a slew or a sync would follow: the mount is watched
    QTest::newRow("4, exposing") << State::ExposeRound << "abort" << false;
    QTest::newRow("4, solving") << State::SolveRound << "abort" << false;
    QTest::newRow("1, exposing") << State::ExposeHere << "abort" << false;
    QTest::newRow("1, reading the mount") << State::ReadHere << "abort" << false;
    QTest::newRow("1, settling") << State::Settle << "abort" << false;
    QTest::newRow("1, solving") << State::SolveHere << "abort" << false;
    QTest::newRow("1, synchronising") << State::SyncHere << "abort" << false;
    QTest::newRow("2, slew question") << State::AskSlew << "abort" << false;
    QTest::newRow("2, slew question, No") << State::AskSlew << "refuse" << false;
    QTest::newRow("2, slewing") << State::SlewFirst << "abort" << true;
    QTest::newRow("3, star question") << State::AskStar << "abort" << false;
    QTest::newRow("3, star question, Cancel") << State::AskStar << "refuse" << false;
    QTest::newRow("3, synchronising near the star") << State::SyncNearStar << "abort" << true;
}

void TestAlignFlow::abortInEveryKindOfStep()
{
    QFETCH(State, state);
    QFETCH(QString, how);
    QFETCH(bool, watchMount);
    const bool series = PhaseOf(state) == 4;
    QVERIFY(rig_.SetProp(QString("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=%1;%2")
                             .arg(kPae).arg(kDrift)));
    const QString ready = series ? ReachSeries() : PlaceMount();
    QVERIFY2(ready.isEmpty(), qPrintable(ready));
    flow_->AutoSolve = true;

    QSignalSpy states(flow_.get(), &TAlignFlow::stateChanged);
    QSignalSpy slewQuestions(flow_.get(), &TAlignFlow::slewConfirmationNeeded);
    QSignalSpy starQuestions(flow_.get(), &TAlignFlow::starChoiceNeeded);
    QSignalSpy ended(flow_.get(), &TAlignFlow::procedureEnded);
    QSignalSpy rounds(flow_.get(), &TAlignFlow::roundFinished);
    QSignalSpy taken(flow_.get(), &TAlignFlow::imageTaken);
    // Abort the moment the step has started (its command sent, its question asked).
    const QString stopped = "Process stopped by the user";
    // The series' log goes on from round to round; a start begins a new one.
    const qsizetype stoppedBefore = series ? flow_->Log().Lines().count(stopped) : 0;
    qsizetype statesThen = -1, slewThen = 0, starThen = 0, takenThen = 0;
    const auto hook = connect(flow_.get(), &TAlignFlow::stateChanged, this, [&](State now) {
        if (statesThen >= 0 || now != state)
            return;
        statesThen = states.count();
        slewThen = slewQuestions.count();
        starThen = starQuestions.count();
        takenThen = taken.count();
        if (how == "abort")
            flow_->Abort();
        else if (now == State::AskSlew)
            flow_->AnswerSlew(false);
        else
            flow_->CancelStar();
    });
    if (series)
        flow_->TakeImage();
    else
        flow_->Start(lyra_, lyra_);
    QVERIFY2(QTest::qWaitFor([&] { return statesThen >= 0 && !flow_->IsBusy(); }, kSolveWait),
             qPrintable("the step was not reached or the flow did not end:\n" + flow_->Log().Text()));
    disconnect(hook);
    QVERIFY2(QTest::qWaitFor([&] { return Idle(); }, 30000), "camera, mount or solver still busy");
    // No solver process of this home is left.
    QVERIFY(QTest::qWaitFor([&] { return TestData::ProcessesMentioning(setup_->Home.Path()) == 0; },
                            30000));

    // No step after the Abort: the flow went straight to its resting state.
    for (qsizetype i = statesThen; i < states.count(); ++i)
        QCOMPARE(states.at(i).at(0).value<State>(), series ? State::Series : State::Idle);
    QCOMPARE(slewQuestions.count(), slewThen);
    QCOMPARE(starQuestions.count(), starThen);
    QCOMPARE(taken.count(), takenThen);  // an exposure is stopped, not waited for
    const QStringList lines = flow_->Log().Lines();
    QCOMPARE(lines.last(), stopped);
    QCOMPARE(lines.count(stopped), stoppedBefore + 1);

    if (watchMount) {
        // The mount stays where the Abort left it: no slew and no synchronisation follow.
        // Two arc minutes cover the sky's drift if the mount does not track.
        const QString ra = "Telescope Simulator.EQUATORIAL_EOD_COORD.RA";
        const QString dec = "Telescope Simulator.EQUATORIAL_EOD_COORD.DEC";
        const double ra0 = rig_.GetNumber(ra), dec0 = rig_.GetNumber(dec);
        // A slew or sync sent after the Abort would leave the mount within its settling
        // pause (200 ms) and show in the simulator's position, reported every second: two
        // seconds see it twice.
        QTest::qWait(2000);
        const double ra1 = rig_.GetNumber(ra), dec1 = rig_.GetNumber(dec);
        QVERIFY(!std::isnan(ra0) && !std::isnan(ra1));
        const double moved = HorizontalModel::Wrapped(15 * ra1, 15 * ra0)
                             * std::cos(dec0 * M_PI / 180) * 60;
        QVERIFY2(std::fabs(moved) < 2 && std::fabs(dec1 - dec0) * 60 < 2,
                 qPrintable(QString("the mount moved %1' in R.A., %2' in Dec. after Abort")
                                .arg(moved).arg((dec1 - dec0) * 60)));
    }

    if (series) {
        // Only the round ended; the series goes on: the next image comes.
        QCOMPARE(rounds.count(), 1);
        QCOMPARE(rounds.at(0).at(0).value<Outcome>(), Outcome::Stopped);
        QCOMPARE(ended.count(), 0);
        QCOMPARE(flow_->Phase(), 4);
        flow_->AutoSolve = false;
        flow_->TakeImage();
        QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 2; }, 60000));
        QCOMPARE(rounds.at(1).at(0).value<Outcome>(), Outcome::Done);
        QCOMPARE(taken.count(), takenThen + 1);
        flow_->AutoSolve = true;
        return;
    }
    // Ended once, stopped.
    QTest::qWait(200);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<Outcome>(), Outcome::Stopped);
    QCOMPARE(flow_->LastOutcome(), Outcome::Stopped);
    QCOMPARE(flow_->Phase(), PhaseOf(state));
    // The same flow starts again from its first step with a fresh log.
    flow_->Start(lyra_, lyra_);
    QCOMPARE(flow_->CurrentState(), State::ExposeHere);
    QCOMPARE(flow_->Phase(), 1);
    QVERIFY(!flow_->Log().Text().contains("stopped"));
    flow_->Abort();
    QVERIFY(QTest::qWaitFor([&] { return Idle(); }, 30000));
    QCOMPARE(ended.count(), 2);
}

QTEST_MAIN(TestAlignFlow)
#include "tst_alignflow.moc"
