// Solves as jobs of one process: several at once in folders of their own, each stopped on
// its own, none holding up the event loop, and never an answer from files another run left.
#include "SolverSetup.h"
#include "solver/SolveQueue.h"
#include "solver/Solver.h"
#include "solver/SolverProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {

// The longest pause between two rounds of the event loop while it runs.
class TLoopWatch : public QObject {
public:
    TLoopWatch()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (clock_.isValid())
                MaxGapMs = qMax(MaxGapMs, clock_.restart());
            else
                clock_.start();
        });
        timer_.start(5);
    }
    qint64 MaxGapMs = 0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace

class TestSolveJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TSolverSetup setup;
        QVERIFY2(setup.Ready, qPrintable(setup.Problem));
    }

    // Two images at once: both answers right, each in its own folder, and the event loop
    // never stalls while they are staged and solved.
    void twoJobsAtOnce()
    {
        TSolverSetup setup;
        const auto truthA = setup.RenderField("a.jpg", 40.5, 60.2, 10, 20, 3200, 2400, "jpeg");
        const auto truthB = setup.RenderField("b.fits", 310.7, -12.4, 10, -50, 2000, 1500, "fits16");
        QVERIFY(!truthA.isEmpty() && !truthB.isEmpty());
        TSolveQueue queue(setup.Settings, &setup.Log, 2);
        TLoopWatch watch;
        TSolver* a = queue.Submit(setup.Request(setup.Path("a.jpg")), true);
        TSolver* b = queue.Submit(setup.Request(setup.Path("b.fits")));
        QMap<TSolver*, TSolverOutput> results;
        QMap<TSolver*, QString> folders;
        QElapsedTimer sinceSubmit;
        sinceSubmit.start();
        qint64 quickerJobMs = 0;  // the first job to end: the shorter of the two runs
        connect(&queue, &TSolveQueue::jobFinished, [&](TSolver* job, const TSolverOutput& o) {
            results[job] = o;
            folders[job] = job->WorkFolder;
            if (quickerJobMs == 0)
                quickerJobMs = sinceSubmit.elapsed();
        });
        QTRY_COMPARE_WITH_TIMEOUT(queue.RunningCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 300000);
        QVERIFY2(results[a].Status == SolveStatus::Solved, qPrintable(results[a].Message));
        QVERIFY2(results[b].Status == SolveStatus::Solved, qPrintable(results[b].Message));
        QVERIFY(TestData::SeparationArcsec(results[a].RightAscension, results[a].Declination,
                                           truthA["ra"], truthA["dec"]) < 10);
        QVERIFY(TestData::SeparationArcsec(results[b].RightAscension, results[b].Declination,
                                           truthB["ra"], truthB["dec"]) < 5);
        QCOMPARE(folders[a], setup.Settings.SolverRoot + "temp");
        QCOMPARE(folders[b], setup.Settings.SolverRoot + "temp/1");
        // A job that ran its solve (or waited for it) on this thread would stop the event
        // loop for about as long as the job took, seconds. A busy machine delays rounds of
        // the loop too, but by far less than that, and a loaded machine that stretches the
        // pauses stretches the solves as well: so the bound is half the quicker job's time,
        // not a fixed number of milliseconds that a loaded machine might miss.
        qInfo("longest pause of the event loop: %lld ms; quicker job %lld ms", watch.MaxGapMs,
              quickerJobMs);
        QVERIFY2(watch.MaxGapMs < quickerJobMs / 2,
                 qPrintable(QStringLiteral("the event loop stood still for %1 ms of a %2 ms job")
                                .arg(watch.MaxGapMs).arg(quickerJobMs)));
        QCOMPARE(setup.LogRows().size(), 2);
    }

    // Stopping one job leaves the other running to its answer.
    void stopOneOfTwo()
    {
        TSolverSetup setup;
        const auto truth = setup.RenderField("good.fits", 120.2, 15.5, 12, 0, 1200, 900, "fits16");
        QVERIFY(!truth.isEmpty());
        const QString busy = setup.Path("random.fits");
        // About 5 "/px with random stars keeps a solver busy for long.
        QVERIFY(TestData::WriteRandomStarField(busy, 1600, 1200, 400, 11,
                                               {"FOCALLEN= 200", "XPIXSZ  = 5.0"}));
        TSolveQueue queue(setup.Settings, &setup.Log, 2);
        TSolveRequest longOne = setup.Request(busy);
        longOne.FocalLengthAnswer = MsgResult::Yes;
        TSolver* stopped = queue.Submit(longOne, true);
        TSolver* other = queue.Submit(setup.Request(setup.Path("good.fits")));
        QMap<TSolver*, TSolverOutput> results;
        connect(&queue, &TSolveQueue::jobFinished,
                [&](TSolver* job, const TSolverOutput& o) { results[job] = o; });
        QTimer::singleShot(1500, [&] { queue.Stop(stopped); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 300000);
        QCOMPARE(results[stopped].Status, SolveStatus::Cancelled);
        QVERIFY2(results[other].Status == SolveStatus::Solved, qPrintable(results[other].Message));
        QVERIFY(TestData::SeparationArcsec(results[other].RightAscension, results[other].Declination,
                                           truth["ra"], truth["dec"]) < 5);
        QTRY_VERIFY_WITH_TIMEOUT(SolverProcesses::LingeringCount() == 0, 30000);
        QCOMPARE(setup.ProcessesInHome(), 0);
    }

    // One at a time: the jobs wait their turn and run in the order they were asked for;
    // a waiting job stopped ends at once.
    void jobsWaitTheirTurn()
    {
        TSolverSetup setup;
        QVERIFY(!setup.RenderField("x.fits", 20.0, 10.0, 20, 0, 800, 600, "fits16").isEmpty());
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        setup.Settings.IgnoreSolverLog = true;
        QList<TSolver*> order;
        QList<SolveStatus> statuses;
        connect(&queue, &TSolveQueue::jobFinished, [&](TSolver* job, const TSolverOutput& o) {
            order.append(job);
            statuses.append(o.Status);
        });
        TSolver* first = queue.Submit(setup.Request(setup.Path("x.fits")));
        TSolver* second = queue.Submit(setup.Request(setup.Path("x.fits")));
        TSolver* third = queue.Submit(setup.Request(setup.Path("x.fits")));
        QTRY_COMPARE_WITH_TIMEOUT(queue.RunningCount(), 1, 5000);
        QCOMPARE(queue.WaitingCount(), 2);
        queue.Stop(third);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 300000);
        QCOMPARE(order, QList<TSolver*>({third, first, second}));
        QCOMPARE(statuses, QList<SolveStatus>({SolveStatus::Cancelled, SolveStatus::Solved, SolveStatus::Solved}));
    }

    // A solver left behind by an Orvane that was killed still runs in the work folder, and
    // the files of its run are there: the next run stops it first and never reads them.
    void orphanOfAKilledProgramIsStoppedFirst()
    {
        TSolverSetup setup;
        const QString work = setup.Settings.SolverRoot + "temp";
        // The orphan: a process group whose command names the folder's staged image.
        QProcess orphan;
        orphan.setProgram("/bin/bash");
        orphan.setArguments({"-c", "trap '' TERM; sleep 600; true", "orphan", work + "/stars.fit"});
        orphan.setChildProcessModifier([] { ::setsid(); });
        orphan.start();
        QVERIFY(orphan.waitForStarted());
        {
            QFile pid(work + "/solver.pid");
            QVERIFY(pid.open(QIODevice::WriteOnly));
            pid.write(QByteArray::number(orphan.processId()) + '\n');
        }
        // What the orphan's run produced: the answer of another image.
        const auto truth = setup.RenderField("other.fits", 120.2, 15.5, 12, 0, 1200, 900, "fits16");
        TSolver earlier(setup.Settings, nullptr);
        QTemporaryDir elsewhere;
        earlier.SetWorkFolder(elsewhere.path());
        QCOMPARE(setup.Solve(earlier, setup.Path("other.fits")).Status, SolveStatus::Solved);
        for (const char* ext : {".solved", ".wcs"})
            QVERIFY(QFile::copy(elsewhere.path() + "/stars" + ext, work + "/stars" + ext));

        const QString blank = setup.Path("blank.fits");
        QVERIFY(TestData::WriteRandomStarField(blank, 600, 400, 0, 3));
        TSolver next(setup.Settings, &setup.Log);
        QCOMPARE(setup.Solve(next, blank).Status, SolveStatus::NotSolved);
        // It ignored SIGTERM, so it was ended the hard way after the grace time.
        orphan.waitForFinished(1000);
        QCOMPARE(orphan.state(), QProcess::NotRunning);
        QCOMPARE(orphan.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(work + "/solver.pid"));
    }
};

QTEST_GUILESS_MAIN(TestSolveJobs)
#include "tst_solvejobs.moc"
