// The polar alignment procedure against indiserver's telescope and CCD simulators: the CCD
// photographs the Tycho-2 sky around where the telescope reports it points, shifted in
// declination by the simulator's polar-error setting, and solve-field solves every image
// through the solve queue. Phases 1 to 4 run with only the two answers a user gives; the
// measured error matches the simulator's, and goes away when the simulator's error is set
// to zero. Aborting in each phase ends the procedure once and leaves camera, mount and
// solver idle; an exposure under way is stopped rather than waited for.
#include "AlignSimulators.h"
#include "../solver/SolverSetup.h"

#include "align/AlignFlow.h"
#include "align/StarSelection.h"
#include "db/DMGenerale.h"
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

// The declination shift the CCD simulator draws for a polar error of pae arc minutes after
// drift minutes of tracking (its own model: drift * pae * cos(dec) / 3.81 arc seconds).
double SimulatorShiftDeg(double pae, double drift, double dec)
{
    return drift * pae * std::cos(dec * M_PI / 180.0) / 3.81 / 3600.0;
}
}  // namespace

class TestAlignFlow : public QObject {
    Q_OBJECT

    TProgramSettings& S() { return setup_->Settings; }

    // Everything one run needs, on the simulators.
    struct TRun {
        TIndiTestRig rig;
        std::unique_ptr<TMount> mount;
        std::unique_ptr<TCamera> camera;
        std::unique_ptr<TSolveQueue> queue;
        std::unique_ptr<TAlignFlow> flow;
        TConstellationRow first, second;
        TStarAlignRow star;
        QString error;
        int ended = 0;
        bool endedOk = false;
        bool answerSlew = true, answerStar = true;  // a user answering the two questions

        bool Start(TProgramSettings& s, TSolveLog& log)
        {
            if (!rig.Start()) {
                error = rig.Error;
                return false;
            }
            UseAlignSimulators(s, rig);
            s.Latitude = 45.0;
            s.Longitude = 10.0;
            mount = std::make_unique<TMount>(s);
            camera = std::make_unique<TCamera>(s);
            queue = std::make_unique<TSolveQueue>(s, &log);
            TQueueSolveOptions options;
            options.FocalLengthAnswer = MsgResult::Yes;
            flow = std::make_unique<TAlignFlow>(s, *camera, *mount,
                                                SolveThroughQueue(*queue, s, options));
            flow->SettleMs = 100;
            QObject::connect(flow.get(), &TAlignFlow::procedureEnded, [this](bool ok) {
                ++ended;
                endedOk = ok;
            });
            error = PrepareAlignMount(*mount, rig);
            if (!error.isEmpty())
                return false;

            TDMGenerale db(s.DatabasePath());
            db.UpgradeSchema();
            TSkyMoment now{s.Latitude, s.Longitude, QDateTime::currentDateTime()};
            TCoordConverter converter;
            for (const TConstellationRow& row :
                 BuildConstellationLists(db.ReadStarAlign(), converter, now)) {
                if (row.Id == "Cyg")
                    first = row;
                if (row.Id == "Lyr")
                    second = row;
            }
            for (const TStarAlignRow& r : db.ReadStarConst("Lyr"))
                if (r.Name == "Vega")
                    star = r;
            if (first.Id.isEmpty() || second.Id.isEmpty() || star.Name.isEmpty()) {
                error = "Cygnus, Lyra or Vega missing from the tables";
                return false;
            }
            // Answers as a user gives them.
            QObject::connect(flow.get(), &TAlignFlow::slewConfirmationNeeded, flow.get(),
                             [this] {
                                 if (answerSlew)
                                     flow->AnswerSlew(true);
                             }, Qt::QueuedConnection);
            QObject::connect(flow.get(), &TAlignFlow::starChoiceNeeded, flow.get(),
                             [this] {
                                 if (answerStar)
                                     flow->ChooseStar(star);
                             }, Qt::QueuedConnection);
            return true;
        }

        bool Idle() const
        {
            return !flow->IsBusy() && !camera->IsExposing() && !mount->IsSlewing()
                   && queue->RunningCount() == 0 && queue->WaitingCount() == 0;
        }
    };

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("solve-field").isEmpty())
            QSKIP("solve-field is not installed");
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY(setup_->Ready);
    }
    void init()
    {
        boxes_ = std::make_unique<TScriptedMessageBox>();
    }
    void cleanup() { boxes_.reset(); }

    void measuresTheSimulatedPolarError();
    void abortInEveryPhase_data();
    void abortInEveryPhase();

private:
    std::unique_ptr<TSolverSetup> setup_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

void TestAlignFlow::measuresTheSimulatedPolarError()
{
    TRun run;
    QVERIFY2(run.Start(S(), setup_->Log), qPrintable(run.error));
    const double pae = 300, drift = 30;  // arc minutes, minutes
    QVERIFY(run.rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=300;30"));

    QSignalSpy phases(run.flow.get(), &TAlignFlow::phaseChanged);
    QSignalSpy adjustment(run.flow.get(), &TAlignFlow::adjustmentStarted);
    QSignalSpy errors(run.flow.get(), &TAlignFlow::errorShown);
    run.flow->Start(run.first, run.second);
    QVERIFY2(QTest::qWaitFor([&] { return adjustment.count() == 1 || run.ended > 0; }, kSolveWait),
             qPrintable(run.flow->Log().Text()));
    QVERIFY2(adjustment.count() == 1, qPrintable(run.flow->Log().Text()));
    QCOMPARE(run.ended, 0);
    QCOMPARE(run.flow->Phase(), 4);
    QVERIFY(QTest::qWaitFor([&] { return run.Idle(); }, 30000));
    QList<int> seen;
    for (const auto& p : phases)
        seen.append(p.at(0).toInt());
    QCOMPARE(seen, QList<int>({1, 2, 3, 4}));
    QCOMPARE(run.flow->TargetText(), QString("Vega (Lyr)"));
    // Every step of phases 1 to 3 ended "...done".
    const QString log = run.flow->Log().Text();
    QVERIFY2(!log.contains("...\n"), qPrintable(log));
    QVERIFY2(log.contains("Mount synchronized"), qPrintable(log));

    // The star image: the field lies north of the mount's position by the simulator's shift.
    const TSolverOutput aligned = run.flow->AlignmentResult();
    const double expected = SimulatorShiftDeg(pae, drift, aligned.Declination);
    TAlignError e = run.flow->LastError;
    qInfo("polar error set %.4f deg, measured %.4f deg (az %.4f, alt %.4f)", expected, e.ErrAltAz,
          e.ErrAz, e.ErrAlt);
    QVERIFY(e.Valid);
    // Solve-field centres the field to an arc second or two; the simulator moves the telescope's
    // position to J2000 with nutation and aberration while the procedure precesses only, which
    // leaves up to about 40 arc seconds: 0.015 degrees covers both.
    QVERIFY2(std::fabs(e.ErrAltAz - expected) < 0.015,
             qPrintable(QString("%1 vs %2").arg(e.ErrAltAz).arg(expected)));
    // The azimuth and altitude parts make up the same angle on the sky: the great circle
    // between the two horizontal positions (haversine), exact at any height. An azimuth step
    // times the cosine of one of the two altitudes is not: with Vega some 70 degrees high
    // and 1.4 degrees of azimuth it is 0.005 degrees off.
    const double d2r = M_PI / 180;
    const double h = std::pow(std::sin(e.ErrAlt * d2r / 2), 2)
                     + std::cos(e.MountAlt * d2r) * std::cos(e.SolvedAlt * d2r)
                           * std::pow(std::sin(e.ErrAz * d2r / 2), 2);
    const double horizontal = 2 * std::asin(std::sqrt(h)) / d2r;
    QVERIFY2(std::fabs(horizontal - e.ErrAltAz) < 0.002,
             qPrintable(QString("%1 vs %2").arg(horizontal).arg(e.ErrAltAz)));

    // The user removes the error; the next image shows it gone.
    QVERIFY(run.rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=0;30"));
    QSignalSpy rounds(run.flow.get(), &TAlignFlow::roundFinished);
    run.flow->TakeImage();
    QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 1; }, kSolveWait));
    QVERIFY2(rounds.at(0).at(0).toBool(), qPrintable(run.flow->Log().Text()));
    e = run.flow->LastError;
    qInfo("after the simulator's error is removed: %.4f deg (az %.4f, alt %.4f)", e.ErrAltAz,
          e.ErrAz, e.ErrAlt);
    QVERIFY(e.Valid);
    QVERIFY2(e.ErrAltAz < 0.015 && e.ErrAltAz < expected / 10,
             qPrintable(QString::number(e.ErrAltAz)));
    QVERIFY(QTest::qWaitFor([&] { return run.Idle(); }, 30000));
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    run.mount->Disconnect();
}

void TestAlignFlow::abortInEveryPhase_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("when");
    QTest::newRow("1, exposing") << 1 << "exposing";
    QTest::newRow("1, solving") << 1 << "solving";
    QTest::newRow("2, slew question") << 2 << "question";
    QTest::newRow("2, slewing") << 2 << "slewing";
    QTest::newRow("3, star choice") << 3 << "question";
    QTest::newRow("3, solving") << 3 << "solving";
    QTest::newRow("4, exposing") << 4 << "exposing";
    QTest::newRow("4, solving") << 4 << "solving";
}

void TestAlignFlow::abortInEveryPhase()
{
    QFETCH(int, phase);
    QFETCH(QString, when);
    TRun run;
    QVERIFY2(run.Start(S(), setup_->Log), qPrintable(run.error));
    QVERIFY(run.rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=0;0"));
    if (when == "question") {
        // Nobody answers: the flow waits at its question.
        run.answerSlew = phase != 2;
        run.answerStar = false;
    }
    if (phase == 4) {
        QSignalSpy adjustment(run.flow.get(), &TAlignFlow::adjustmentStarted);
        run.flow->Start(run.first, run.second);
        QVERIFY(QTest::qWaitFor([&] { return adjustment.count() == 1 || run.ended; }, kSolveWait));
        QCOMPARE(adjustment.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return run.Idle(); }, 30000));
        run.camera->PollMs = 100;
        S().Seconds = when == "exposing" ? 20 : 1;
        QSignalSpy rounds(run.flow.get(), &TAlignFlow::roundFinished);
        QSignalSpy taken(run.flow.get(), &TAlignFlow::imageTaken);
        run.flow->TakeImage();
        if (when == "exposing")
            QVERIFY(QTest::qWaitFor([&] { return run.camera->IsExposing(); }, 30000));
        else
            QVERIFY(QTest::qWaitFor([&] { return run.flow->IsSolving(); }, 60000));
        const int takenBefore = int(taken.count());
        run.flow->Abort();
        QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 1; }, 60000));
        QCOMPARE(rounds.at(0).at(0).toBool(), false);
        // An exposure is stopped, not waited for: no image comes of it.
        QCOMPARE(int(taken.count()), takenBefore);
        QVERIFY(QTest::qWaitFor([&] { return run.Idle(); }, 30000));
        QCOMPARE(run.flow->Phase(), 4);  // the series goes on: the next image can be taken
        QCOMPARE(run.ended, 0);
        // The abort ended with its round: the next one exposes and delivers its image.
        S().Seconds = 1;
        run.flow->AutoSolve = false;
        run.flow->TakeImage();
        QVERIFY(QTest::qWaitFor([&] { return rounds.count() == 2; }, 60000));
        QCOMPARE(int(taken.count()), takenBefore + 1);
        run.mount->Disconnect();
        return;
    }

    if (phase == 1 && when == "exposing")
        S().Seconds = 20;
    run.flow->Start(run.first, run.second);
    const auto reached = [&] {
        if (run.flow->Phase() != phase)
            return false;
        if (when == "exposing")
            return run.camera->IsExposing();
        if (when == "solving")
            return run.flow->IsSolving();
        if (when == "slewing")
            return run.mount->IsSlewing();
        return run.flow->IsBusy() && !run.camera->IsExposing() && !run.mount->IsSlewing()
               && !run.flow->IsSolving();
    };
    if (phase == 2 && when == "slewing") {
        // A long slew: the first constellation far from where the mount stands.
        run.first.RA = std::fmod(run.first.RA + 150, 360);
    }
    QVERIFY2(QTest::qWaitFor(reached, kSolveWait), qPrintable(run.flow->Log().Text()));
    QSignalSpy taken(run.flow.get(), &TAlignFlow::imageTaken);
    run.flow->Abort();
    QVERIFY(QTest::qWaitFor([&] { return run.ended > 0; }, 60000));
    QTest::qWait(300);
    QCOMPARE(run.ended, 1);
    QCOMPARE(run.endedOk, false);
    if (when == "exposing")
        QCOMPARE(taken.count(), 0);  // the exposure was stopped, not waited for
    QVERIFY(QTest::qWaitFor([&] { return run.Idle(); }, 30000));
    QVERIFY2(run.flow->Log().Lines().last() == "Process stopped by the user"
                 || run.flow->Log().Text().contains("Process stopped by the user"),
             qPrintable(run.flow->Log().Text()));
    run.mount->Disconnect();
}

QTEST_MAIN(TestAlignFlow)
#include "tst_alignflow.moc"
