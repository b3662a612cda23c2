// Every way a solve can end before, during and after the solver run, with the real
// solve-field and a real solve log: status codes, messages, and what gets logged.
#include "SolverSetup.h"
#include "solver/Solver.h"
#include "solver/SolverProcess.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QString fitsRecord(const QString& text)
{
    return text.leftJustified(80, ' ', true);
}

// A small but complete 16-bit FITS file with the given header records.
void writeTinyFits(const QString& path, const QStringList& records, bool withEnd = true,
                   qint64 dataBytes = 2880)
{
    QByteArray bytes;
    for (const QString& r : QStringList{"SIMPLE  =                    T", "BITPIX  =                   16",
                                        "NAXIS   =                    2"} + records)
        bytes += fitsRecord(r).toLatin1();
    if (withEnd)
        bytes += fitsRecord("END").toLatin1();
    bytes += QByteArray(2880 - bytes.size() % 2880, ' ');
    bytes += QByteArray(dataBytes, '\0');
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A tiny image whose header says 530 mm, where the settings say 1000 mm.
void writeFocalFits(const QString& path)
{
    writeTinyFits(path, {"NAXIS1  =                   32", "NAXIS2  =                   32",
                         "FOCALLEN=                 530."});
}

// What a job did around a stop sent from the event loop once its solver had run for a
// given time of its own clock (progress ticks). A stopped job reports no more progress,
// keeps the run time it had, starts no further run and finishes once. All of it is counted
// in the job's own events, never in wall time, so a loaded machine changes nothing.
struct TStopRecord {
    bool Stopped = false;
    int SolvedTimeAtStop = -1;
    bool NearFailedAtStop = false;
    int ProgressAfterStop = 0;
    int Finished = 0;
};

std::shared_ptr<TStopRecord> stopAfter(TSolver& job, int solverMs)
{
    auto record = std::make_shared<TStopRecord>();
    QObject::connect(&job, &TSolver::progress, &job, [record, &job, solverMs](const QString&) {
        if (record->Stopped) {
            ++record->ProgressAfterStop;
        } else if (job.Output.SolvedTime >= solverMs) {
            QTimer::singleShot(0, &job, [record, &job] {
                if (record->Stopped)
                    return;
                record->Stopped = true;
                record->SolvedTimeAtStop = job.Output.SolvedTime;
                record->NearFailedAtStop = job.Output.NearFailed;
                job.Stop();
            });
        }
    });
    QObject::connect(&job, &TSolver::finished, &job, [record] { ++record->Finished; });
    return record;
}

}  // namespace

class TestSolveOutcomes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TSolverSetup setup;
        QVERIFY2(setup.Ready, qPrintable(setup.Problem));
    }

    // Runs that end before the solver starts: fixed status, fixed message, nothing logged.
    void endsBeforeTheSolver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong extension") << "wrong" << 2 << "The current version accepts only fits and jpeg image files";
        QTest::newRow("missing file") << "missing" << 4 << "File missing.fits not found";
        QTest::newRow("no index files") << "noindex" << 21 << "Index installation wizard";
        QTest::newRow("no solver shell") << "noshell" << 22 << "Astrometry.net library not installed";
        QTest::newRow("work folder blocked") << "noworkfolder" << 5 << "";
        QTest::newRow("staging blocked") << "nostaging" << 6 << "";
        QTest::newRow("header without END") << "noend" << 15 << "Invalid FITS header";
        QTest::newRow("0-byte FITS") << "empty" << 15 << "Invalid FITS header";
        QTest::newRow("header value no number") << "nan" << 16 << "Invalid FITS header value\rXPIXSZ = 'abc'";
        QTest::newRow("absurd image size") << "huge" << 16 << "";
        QTest::newRow("truncated data") << "truncated" << 16 << "";
        QTest::newRow("corrupt JPEG") << "badjpeg" << 11 << "";
        QTest::newRow("command shown") << "debug" << 12 << "";
    }
    void endsBeforeTheSolver()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QString, message);
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        const QString work = s.SolverRoot + "temp";
        QString image = setup.Path("image.fits");
        writeTinyFits(image, {"NAXIS1  =                   32", "NAXIS2  =                   32"});

        if (name == "wrong") {
            image = setup.Path("image.png");
            QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(image));
        } else if (name == "missing") {
            image = setup.Path("missing.fits");
        } else if (name == "noindex") {
            s.IndexFolder = setup.Path("no-indexes");
        } else if (name == "noshell") {
            QVERIFY(QFile::remove(s.SolverRoot + "bin/bash"));
        } else if (name == "noworkfolder") {
            QDir(work).removeRecursively();
            QFile blocker(work);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            message = "Cannot create folder\r" + work + "\r\rTry again by launching the Orvane as Administrator";
        } else if (name == "nostaging") {
            QVERIFY(QDir().mkpath(work + "/stars.fit/x"));
            message = "Cannot copy image file to\r" + work + "/stars.fit";
        } else if (name == "noend") {
            writeTinyFits(image, {"NAXIS1  =                   32", "NAXIS2  =                   32"}, false, 0);
        } else if (name == "empty") {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        } else if (name == "nan") {
            writeTinyFits(image, {"NAXIS1  =                   32", "XPIXSZ  = 'abc'"});
        } else if (name == "huge") {
            writeTinyFits(image, {"NAXIS1  =           2000000000", "NAXIS2  =           2000000000"});
        } else if (name == "truncated") {
            writeTinyFits(image, {"NAXIS1  =                 1000", "NAXIS2  =                 1000"});
        } else if (name == "badjpeg") {
            image = setup.Path("broken.jpg");
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromHex("ffd8ffe000104a46494600") + QByteArray(500, 'x'));
        }
        TSolveRequest request = setup.Request(image);
        if (name == "debug") {
            request.DebugCommandLine = true;
            message = work + "/stars.fit";
        }

        TScriptedMessageBox box;
        TSolver solver(s, &setup.Log);
        setup.Run(solver, request);
        QCOMPARE(int(solver.Output.Status), status);
        if (!message.isEmpty())
            QCOMPARE(solver.Output.Message, message);
        else
            QVERIFY(!solver.Output.Message.isEmpty());
        QVERIFY(setup.LogRows().isEmpty());
        QCOMPARE(setup.ProcessesInHome(), 0);
        if (name == "badjpeg")
            QVERIFY(solver.Output.Message.startsWith("Cannot read the JPEG image: "));
        if (name == "huge" || name == "truncated")
            QVERIFY(solver.Output.Message.contains("NAXIS1 x NAXIS2"));
        if (name == "debug") {
            // The job only leaves the command; whoever started it shows it afterwards.
            QVERIFY(box.Commands.isEmpty());
            QVERIFY(solver.ShownCommand.contains("solve-field"));
        }
    }

    // The focal length of a FITS header that differs from the setting is asked about: the
    // job emits the question and waits, doing nothing, until it is answered.
    void focalLengthQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("focal");
        QTest::newRow("Yes keeps the header's") << int(MsgResult::Yes) << 12 << 530;
        QTest::newRow("No takes the setting") << int(MsgResult::No) << 12 << 1000;
        QTest::newRow("Cancel ends the run") << int(MsgResult::Cancel) << 7 << 530;
    }
    void focalLengthQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, status);
        QFETCH(int, focal);
        TSolverSetup setup;
        const QString image = setup.Path("focal.fits");
        writeFocalFits(image);
        TScriptedMessageBox box;
        TSolveRequest request = setup.Request(image);
        request.DebugCommandLine = true;  // stop right before the solver
        TSolver solver(setup.Settings, &setup.Log);
        QStringList asked;
        bool waitedBeforeAnswer = false;
        connect(&solver, &TSolver::focalLengthQuestion, this, [&](const QString& text) {
            asked << text;
            waitedBeforeAnswer = solver.IsRunning() && solver.IsAsking();
            // Answered later, from the event loop, as a window's box would.
            QTimer::singleShot(50, &solver, [&solver, answer] { solver.AnswerFocalLength(answer); });
        });
        setup.Run(solver, request);
        QCOMPARE(int(solver.Output.Status), status);
        if (status == 7)
            QCOMPARE(solver.Output.Message, QString("User cancel"));
        QCOMPARE(solver.FocalLength, focal);
        QCOMPARE(asked, QStringList{"Fits focal length is 530 mm.    Is this correct?\r\rIf NO, the default "
                                    "setting (1000 mm) will be used."});
        QVERIFY(waitedBeforeAnswer);
        QVERIFY(box.Messages.isEmpty());  // the job shows nothing itself
        QVERIFY(setup.LogRows().isEmpty());

        // An override, an answer given with the request, or the setting to ignore the
        // header asks nothing.
        asked.clear();
        request.FocalOverride = 700;
        setup.Run(solver, request);
        QCOMPARE(solver.FocalLength, 700);
        request.FocalOverride = 0;
        request.FocalLengthAnswer = answer;
        QCOMPARE(int(setup.Run(solver, request).Status), status);
        QCOMPARE(solver.FocalLength, focal);
        request.FocalLengthAnswer = 0;
        setup.Settings.IgnoreFitsFocalLength = true;
        setup.Run(solver, request);
        QCOMPARE(solver.FocalLength, 1000);
        QVERIFY(asked.isEmpty());
    }

    // A job stopped while its question is out ends at once as stopped, and an answer that
    // comes afterwards (a box closed late) starts nothing.
    void stopWhileAsking()
    {
        TSolverSetup setup;
        const QString image = setup.Path("focal.fits");
        writeFocalFits(image);
        TSolveRequest request = setup.Request(image);
        TSolver solver(setup.Settings, &setup.Log);
        QSignalSpy finished(&solver, &TSolver::finished);
        QSignalSpy asked(&solver, &TSolver::focalLengthQuestion);
        solver.Start(request);
        QVERIFY(asked.wait(30000));
        QVERIFY(solver.IsAsking());
        solver.Stop();
        QVERIFY(finished.wait(5000));
        QCOMPARE(solver.Output.Status, SolveStatus::Cancelled);
        solver.AnswerFocalLength(MsgResult::Yes);
        QTest::qWait(1500);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!solver.IsRunning());
        QVERIFY(!QFileInfo::exists(solver.SolverLogFile));  // no solver was started
        QCOMPARE(setup.ProcessesInHome(), 0);
    }

    // Nobody listening for the question (a device flow, a caller without a window): the
    // header's focal length is taken without waiting.
    void unheardQuestionTakesTheHeader()
    {
        TSolverSetup setup;
        const QString image = setup.Path("focal.fits");
        writeFocalFits(image);
        TSolveRequest request = setup.Request(image);
        request.DebugCommandLine = true;
        TSolver solver(setup.Settings, &setup.Log);
        QCOMPARE(setup.Run(solver, request).Status, SolveStatus::CommandShown);
        QCOMPARE(solver.FocalLength, 530);
    }

    // A JPEG takes size, pixel size and focal length from a same-named FITS file beside it.
    void jpegReadsTheFitsHeaderBesideIt()
    {
        TSolverSetup setup;
        const QString jpeg = setup.Path("shot.jpg");
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(jpeg));
        writeTinyFits(setup.Path("shot.fit"), {"NAXIS1  =                 2400", "NAXIS2  =                 1600",
                                               "XPIXSZ  =                  4.3", "FOCALLEN=                 530."},
                      true, 2880);
        TScriptedMessageBox box;
        TSolveRequest request = setup.Request(jpeg);
        request.DebugCommandLine = true;
        TSolver solver(setup.Settings, &setup.Log);
        int asked = 0;
        connect(&solver, &TSolver::focalLengthQuestion, this, [&] {
            ++asked;
            solver.AnswerFocalLength(MsgResult::Yes);
        });
        setup.Run(solver, request);
        QCOMPARE(solver.Output.Status, SolveStatus::CommandShown);
        QCOMPARE(solver.ImageWidth, 2400);
        QCOMPARE(solver.PixelSize, 4.3);
        QCOMPARE(solver.FocalLength, 530);
        QCOMPARE(asked, 1);
        // 4.3 um behind 530 mm: 1.67 "/px, searched from 1.6 to 1.8.
        QVERIFY2(solver.ShownCommand.contains("-z 4 --objs 100 -u arcsecperpix -L 1.6000 -H 1.8000 "),
                 qPrintable(solver.ShownCommand));
    }

    void solverFails_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("detail");
        // The shell runs but the command fails: its output is in the log.
        QTest::newRow("command fails") << "" << "Check the processing log file.";
        // The shell itself fails before anything is redirected.
        QTest::newRow("shell fails") << "#!/bin/sh\nexit 3\n" << "Log file not found.";
    }
    void solverFails()
    {
        QFETCH(QString, shell);
        QFETCH(QString, detail);
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        if (shell.isEmpty()) {
            s.CmdLine = "<LocalAppData>/Astrometry/bin/bash --login -c \"exit 4\"";
            s.EnsureSolverCommand();
        } else {
            QFile f(s.SolverRoot + "bin/bash");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(shell.toUtf8());
        }
        const QString image = setup.Path("image.fits");
        writeTinyFits(image, {"NAXIS1  =                   32", "NAXIS2  =                   32"});
        TSolver solver(s, &setup.Log);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::SolverError);
        QCOMPARE(solver.Output.Message, "Error running Astrometry.net plate solving.\r" + detail);
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Solved"].toInt(), 0);
        QCOMPARE(rows[0]["Aborted"].toInt(), 0);
        QCOMPARE(rows[0]["FileName"].toString(), QString("image.fits"));
    }

    // A solution file that carries no usable centre (a solver of one's own, through the
    // template, writes it).
    void solutionWithoutCoordinates()
    {
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        const QString wcs = setup.Path("zero.wcs");
        {
            QFile f(wcs);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (const char* r : {"CRVAL1  = 0.0", "CRVAL2  = 12.5", "IMAGEW  = 32", "END"})
                f.write(fitsRecord(r).toLatin1());
        }
        s.CmdLine = "<LocalAppData>/Astrometry/bin/bash --login -c \"f=<FileName>; "
                    "touch \\\"${f%.fit}.solved\\\"; cp '" + wcs + "' \\\"${f%.fit}.wcs\\\"\"";
        s.EnsureSolverCommand();
        const QString image = setup.Path("image.fits");
        writeTinyFits(image, {"NAXIS1  =                   32", "NAXIS2  =                   32"});
        TSolver solver(s, &setup.Log);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::NoCoordinates);
        QCOMPARE(solver.Output.Message, QString("Cannot get RA/Dec wcs data from Astrometry.net library"));
        QCOMPARE(solver.WcsLines.size(), 4);
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Solved"].toInt(), 0);
    }

    void blankImageIsNotSolved()
    {
        TSolverSetup setup;
        const QString image = setup.Path("blank.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 600, 400, 0, 1));
        TSolver solver(setup.Settings, &setup.Log);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::NotSolved);
        QCOMPARE(solver.Output.Message, QString("Cannot solve image file.\rCheck the processing log file."));
        QCOMPARE(setup.LogRows().size(), 1);
        QVERIFY(QFile::exists(solver.SolverLogFile));
    }

    // A stop writes the marker and ends the job at once: the job does not wait for the
    // solver, which ends by itself; one row, marked aborted.
    void stopDuringRun()
    {
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        s.FocalLength = 200;  // about 5 "/px, where random stars keep the solver busy
        s.PixelSize = 5.0;
        const QString image = setup.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 7));
        TSolver solver(s, &setup.Log);
        const auto stop = stopAfter(solver, 2430);  // nine ticks of the job's clock
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::Cancelled);
        QCOMPARE(solver.Output.Message, QString("Process stopped by the user"));
        QVERIFY(QFile::exists(solver.SolverCancelFile));
        QVERIFY(stop->Stopped);
        // The job's clock stopped with the stop: it did not go on waiting for its solver.
        QCOMPARE(solver.Output.SolvedTime, stop->SolvedTimeAtStop);
        QTRY_VERIFY_WITH_TIMEOUT(SolverProcesses::LingeringCount() == 0, 20000);
        QCOMPARE(setup.ProcessesInHome(), 0);
        QCOMPARE(stop->ProgressAfterStop, 0);
        QCOMPARE(stop->Finished, 1);
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Aborted"].toInt(), 1);
        QCOMPARE(rows[0]["Solved"].toInt(), 0);
        QCOMPARE(rows[0]["SolvedTime"].toInt(), solver.Output.SolvedTime);
        QCOMPARE(solver.Output.SolvedTime % 270, 0);
    }

    void timeLimit()
    {
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        s.FocalLength = 200;
        s.PixelSize = 5.0;
        const QString image = setup.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 8));
        TSolver solver(s, &setup.Log);
        QStringList texts;
        connect(&solver, &TSolver::progress, [&texts](const QString& t) { texts.append(t); });
        TSolveRequest request = setup.Request(image);
        request.ProgressText = "Working <TIME> s";
        request.SolveTimeout = 2;
        setup.Run(solver, request);
        QCOMPARE(solver.Output.Status, SolveStatus::TimedOut);
        QCOMPARE(solver.Output.Message, QString("Time out (2 seconds)."));
        QCOMPARE(solver.Output.SolvedTime, 2000);
        QVERIFY(solver.Output.TimedOut);
        QTRY_VERIFY_WITH_TIMEOUT(SolverProcesses::LingeringCount() == 0, 20000);
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Aborted"].toInt(), 0);
        QCOMPARE(rows[0]["SolvedTime"].toInt(), 2000);
        // One text before the run, then the time every 270 ms of polling.
        QCOMPARE(texts.value(0), QString("Image data analysis... "));
        QCOMPARE(texts.value(1), QString("Working 0.3 s"));
        QCOMPARE(texts.value(2), QString("Working 0.5 s"));
        QCOMPARE(texts.last(), QString("Working 2.2 s"));
    }

    // A stop while the solver is still starting: the solver clears its outputs as it starts,
    // the cancel marker among them, and must still end soon rather than search on.
    void stopAsTheSolverStarts_data()
    {
        QTest::addColumn<int>("solverMs");
        QTest::newRow("at launch") << 0;
        QTest::newRow("first tick") << 270;
        QTest::newRow("second tick") << 540;
    }
    void stopAsTheSolverStarts()
    {
        QFETCH(int, solverMs);
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        s.FocalLength = 200;
        s.PixelSize = 5.0;
        const QString image = setup.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 10));
        TSolver solver(s, &setup.Log);
        const auto stop = stopAfter(solver, solverMs);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::Cancelled);
        QCOMPARE(stop->Finished, 1);
        // The random field keeps a solver that missed the stop busy for minutes.
        QTRY_VERIFY_WITH_TIMEOUT(SolverProcesses::LingeringCount() == 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(setup.ProcessesInHome(), 0, 5000);
    }

    // A stop during the near run of a near solve ends the job: no blind run follows.
    void stopDuringNearRunEndsTheJob()
    {
        TSolverSetup setup;
        TProgramSettings& s = setup.Settings;
        s.FocalLength = 200;
        s.PixelSize = 5.0;
        const QString image = setup.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 9));
        TSolveRequest request = setup.Request(image, true);
        request.Near = TNearHint{120, 30, 20};
        TSolver solver(s, &setup.Log);
        const auto stop = stopAfter(solver, 1350);  // five ticks of the job's clock
        setup.Run(solver, request);
        QCOMPARE(solver.Output.Status, SolveStatus::Cancelled);
        QVERIFY(!solver.Output.NearFailed);
        QVERIFY2(stop->Stopped && !stop->NearFailedAtStop, "the stop came after the near run had ended");
        QCOMPARE(solver.Output.SolvedTime, stop->SolvedTimeAtStop);
        // Once the near run's solver has ended, nothing follows it: no process of a blind
        // run, no progress, no second end.
        QTRY_VERIFY_WITH_TIMEOUT(SolverProcesses::LingeringCount() == 0, 20000);
        QCOMPARE(setup.ProcessesInHome(), 0);
        QCOMPARE(stop->ProgressAfterStop, 0);
        QCOMPARE(stop->Finished, 1);
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Near"].toInt(), 0);
        QCOMPARE(rows[0]["NearFailed"].toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSolveOutcomes)
#include "tst_solveoutcomes.moc"
