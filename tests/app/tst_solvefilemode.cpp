// "orvane /solvefile" as another capture program uses it: the real executable, started
// without a display, in a fresh home, answering through its result file.
#include "SetupCheck.h"
#include "LockedFolder.h"
#include "TestSupport.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

struct Run {
    int ExitCode = -1;
    QString Err;
};

// No window system at all: the command-line program, not the window.
void withoutDisplay(QProcess& p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
}

Run orvane(const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    withoutDisplay(p);
    p.start(TestData::OrvaneBinary(), args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int focalFor(double scale, double pixel)
{
    return int(std::lround(pixel * 206.26480624709637 / scale));
}

// The file in the work folder of the running instance's first job (temp/1).
QString workFile(const TProgramSettings& settings, const QString& name)
{
    return settings.SolverRoot + "temp/1/" + name;
}

// The holder of the home's single-instance lock, 0 when none.
qint64 instancePid(const TTestHome& home)
{
    QLockFile lock(home.ConfigFolder() + "/ORVS/ReduzEdevod.lock");
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) && QFileInfo::exists(QString("/proc/%1").arg(pid)) ? pid : 0;
}

}  // namespace

class TestSolveFileMode : public QObject {
    Q_OBJECT

    // A rendered field and its truth, shared by the cases below.
    QMap<QString, double> truth_;
    QTemporaryDir images_;
    QString fits_;

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("orvane", "starfield", "solve-field");
        fits_ = images_.path() + "/field one.fits";
        truth_ = TestData::RenderStarField({"--ra", "66.9", "--dec", "24.1", "--scale", "10", "--rotation", "-35",
                                            "--width", "1400", "--height", "1000", "--format", "fits16"},
                                           fits_);
        QVERIFY(!truth_.isEmpty());
    }

    // From a fresh home: start-up assembles the solver package, links the index files,
    // solves, and writes "OK" and seven values with CR LF line ends.
    void solvesAndWritesTheResultFile()
    {
        TTestHome home;
        Run set = orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5",
                          QString("FocalLength=%1").arg(focalFor(10, 5))});
        QCOMPARE(set.ExitCode, 0);
        const QString result = home.Path() + "/result.txt";
        Run run = orvane({"/solvefile", fits_, result});
        QCOMPARE(run.ExitCode, 0);

        const QByteArray bytes = readAll(result);
        QVERIFY2(bytes.endsWith("\r\n"), bytes.constData());
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        QCOMPARE(lines.size(), 8);
        for (const QByteArray& l : lines.mid(0, 7))
            QVERIFY(l.endsWith('\r'));
        QStringList v;
        for (const QByteArray& l : lines)
            v << QString::fromUtf8(l).remove('\r');
        QCOMPARE(v[0], QString("OK"));
        const QRegularExpression tenDecimals("^-?\\d+\\.\\d{10}$"), twoDecimals("^-?\\d+\\.\\d{2}$"),
            integer("^-?\\d+$");
        QVERIFY(tenDecimals.match(v[1]).hasMatch() && tenDecimals.match(v[2]).hasMatch());
        QVERIFY(integer.match(v[3]).hasMatch() && integer.match(v[4]).hasMatch());
        QVERIFY(twoDecimals.match(v[5]).hasMatch() && twoDecimals.match(v[6]).hasMatch());
        QVERIFY(integer.match(v[7]).hasMatch());
        QVERIFY(TestData::SeparationArcsec(v[1].toDouble(), v[2].toDouble(), truth_["ra"], truth_["dec"]) < 3);
        QVERIFY(std::abs(v[3].toInt() - 233) <= 1);  // 1400 px x 10 "/px
        QVERIFY(std::abs(v[4].toInt() - 166) <= 1);
        QCOMPARE(v[5], QString("10.00"));
        QCOMPARE(v[6], QString("-35.00"));
        QCOMPARE(v[7].toInt(), focalFor(10, 5));

        // What start-up left behind for the next run.
        TProgramSettings settings;
        QVERIFY(QFileInfo(settings.SolverRoot + "bin/bash").isExecutable());
        QVERIFY(QFile::exists(settings.SolverRoot + "home/" + settings.UserName + "/done"));
        QVERIFY(!QDir(settings.IndexFolder).entryList({"index-41*.fits"}).isEmpty());
        QVERIFY(QFile::exists(settings.DataFolder + "/ReduzEdevod.db"));

        // Asked again, the log answers at once with the same values.
        QFile::remove(result);
        QCOMPARE(orvane({"/SOLVEFILE", fits_, result}).ExitCode, 0);
        QCOMPARE(readAll(result), bytes);
    }

    // Focal length and pixel size from the command line win over the settings; a hint
    // from the command line makes a near solve.
    void commandLineOptics()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=9", "FocalLength=2000"}).ExitCode, 0);
        const QString result = home.Path() + "/r.txt";
        QCOMPARE(orvane({"/solvefile", fits_, result, QString::number(focalFor(10, 3.8)), "3.8",
                         QString::number(truth_["ra"] + 0.5), QString::number(truth_["dec"] - 0.5), "3"})
                     .ExitCode,
                 0);
        const QList<QByteArray> lines = readAll(result).split('\n');
        QVERIFY2(lines.value(0).startsWith("OK"), readAll(result).constData());
        QCOMPARE(lines.value(7).trimmed().toInt(), focalFor(10, 3.8));

        TProgramSettings settings;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(settings.DataFolder + "/ReduzEdevod.db");
            QVERIFY(db.open());
            QSqlQuery q("Select Near, NearFailed, FocalLength From SolverLog", db);
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QCOMPARE(q.value(1).toInt(), 0);
            QCOMPARE(q.value(2).toInt(), focalFor(10, 3.8));
        }
        QSqlDatabase::removeDatabase("check");
    }

    // A FITS focal length that differs from the setting: nobody is there to answer, the
    // header's value is taken.
    void focalQuestionWithoutAnyone()
    {
        TTestHome home;
        const QString image = home.Path() + "/with-focal.fits";
        QVERIFY(!TestData::RenderStarField({"--ra", "66.9", "--dec", "24.1", "--scale", "10", "--rotation", "-35",
                                            "--width", "1400", "--height", "1000", "--format", "fits16",
                                            "--focal", QString::number(focalFor(10, 5)), "--pixel", "5"},
                                           image)
                     .isEmpty());
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "FocalLength=300"}).ExitCode, 0);
        const QString result = home.Path() + "/r.txt";
        // Solved only if the header's 529 mm were used, not the setting's 300 mm.
        const Run run = orvane({"/solvefile", image, result});
        QVERIFY2(readAll(result).startsWith("OK\r\n"), readAll(result).constData());
    }

    // A calling program that gives up (SIGTERM) stops the solve: the solver ends through
    // its cancel marker, no process stays behind, and the quick stop writes no result.
    void terminatedCallerLeavesNoSolver()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const QString image = home.Path() + "/random.fits";
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 11));
        const QString result = home.Path() + "/result.txt";
        QProcess p;
        withoutDisplay(p);
        p.start(TestData::OrvaneBinary(), {"/solvefile", image, result});
        QVERIFY(p.waitForStarted());
        TProgramSettings settings;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workFile(settings, "stars.log")), 30000);
        QTest::qWait(1000);
        p.terminate();
        QVERIFY(p.waitForFinished(40000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("stopped; no result file written"));
        QVERIFY(!QFile::exists(result));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workFile(settings, "abort")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Path()), 0, 40000);
        QTRY_COMPARE_WITH_TIMEOUT(instancePid(home), 0, 40000);
        QVERIFY(!QFile::exists(result));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "stopped");
            db.setDatabaseName(settings.DataFolder + "/ReduzEdevod.db");
            QVERIFY(db.open());
            QSqlQuery q("Select Aborted, Solved, FocalLength, PixelSize From SolverLog", db);
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QCOMPARE(q.value(1).toInt(), 0);
            QCOMPARE(q.value(2).toInt(), 200);
            QCOMPARE(q.value(3).toDouble(), 5.0);
        }
        QSqlDatabase::removeDatabase("stopped");
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("expected");  // whole result file; empty = none written
        QTest::addColumn<int>("exitCode");
        QTest::newRow("missing image") << "missing" << QByteArray("ERROR\r\nFile nothing.fits not found\r\n") << 0;
        QTest::newRow("unsolvable image")
            << "blank" << QByteArray("ERROR\r\nCannot solve image file. Check the processing log file.\r\n") << 0;
        QTest::newRow("first settings not made") << "nosettings" << QByteArray() << 1;
        QTest::newRow("output folder missing") << "nofolder" << QByteArray() << 1;
        QTest::newRow("result argument missing") << "oneargument" << QByteArray() << 2;
        QTest::newRow("another instance runs") << "locked" << QByteArray() << 1;
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, expected);
        QFETCH(int, exitCode);
        TTestHome home;
        if (kind != "nosettings")
            QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        QString image = fits_;
        QString result = home.Path() + "/result.txt";
        QStringList extra;
        std::unique_ptr<QLockFile> lock;
        if (kind == "missing")
            image = home.Path() + "/nothing.fits";
        if (kind == "blank") {
            image = home.Path() + "/blank.fits";
            QVERIFY(TestData::WriteRandomStarField(image, 400, 300, 0, 3));
        }
        if (kind == "nofolder")
            result = home.Path() + "/no such folder/result.txt";
        if (kind == "locked") {
            QDir().mkpath(home.ConfigFolder() + "/ORVS");
            lock = std::make_unique<QLockFile>(home.ConfigFolder() + "/ORVS/ReduzEdevod.lock");
            QVERIFY(lock->tryLock(0));
        }
        QStringList args = {"/solvefile", image, result};
        if (kind == "oneargument")
            args = {"/solvefile", image};
        const Run run = orvane(args);
        QCOMPARE(run.ExitCode, exitCode);
        QCOMPARE(readAll(result), expected);
        if (kind == "nosettings")
            QVERIFY(run.Err.contains("You need to make the first settings."));
        if (kind == "nofolder")
            QVERIFY(run.Err.contains("Output folder not found"));
        if (kind == "locked")
            QVERIFY2(run.Err.contains("does not answer; no result file written"), qPrintable(run.Err));
    }

    // Without index files the caller is told how to get them, in the result file too.
    void noIndexFilesSaysHowToGetThem()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        const QString result = home.Path() + "/result.txt";
        QProcess p;
        withoutDisplay(p);
        QProcessEnvironment env = p.processEnvironment();
        env.insert("ORVANE_SYSTEM_INDEX_DIRS", home.Path() + "/no index here");
        p.setProcessEnvironment(env);
        p.start(TestData::OrvaneBinary(), {"/solvefile", fits_, result});
        QVERIFY(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QList<QByteArray> lines = readAll(result).split('\n');
        QCOMPARE(lines.size(), 3);  // "ERROR", one line of text, and the end
        QCOMPARE(lines[0], QByteArray("ERROR\r"));
        QVERIFY2(lines[1].contains("apt-get install astrometry-data-tycho2") && lines[1].contains("/sfindex"),
                 lines[1].constData());
        QVERIFY2(err.contains("astrometry-data-tycho2"), qPrintable(err));
        QCOMPARE(p.exitCode(), 0);
    }

    // An earlier result file that cannot be removed (a folder nobody may change) makes the
    // run fail loudly: non-zero, said on standard error, nothing solved.
    void earlierResultThatStaysFailsTheRun()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        const QString folder = home.Path() + "/locked";
        QVERIFY(QDir().mkpath(folder));
        const QString result = folder + "/result.txt";
        {
            QFile f(result);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OK\r\n10.0\r\n20.0\r\n");
        }
        const TLockedFolder locked(folder);
        QVERIFY(locked.Locked());
        const Run run = orvane({"/solvefile", fits_, result});
        QVERIFY2(run.ExitCode != 0, qPrintable(run.Err));
        QVERIFY2(run.Err.contains("cannot be removed"), qPrintable(run.Err));
        QCOMPARE(readAll(result), QByteArray("OK\r\n10.0\r\n20.0\r\n"));
    }

    // A windowed mode without a display ends with a failure, not a success.
    void windowedModeWithoutDisplayFails()
    {
        TTestHome home;
        const Run run = orvane({"/solve"});
        QCOMPARE(run.ExitCode, 2);
        QVERIFY(run.Err.contains("/solve needs a display"));
    }

    // The caller's files are never destroyed: a result path that is the image, or a file
    // that is not an earlier result, is refused with a reason and left byte for byte.
    void callerFilesAreProtected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("arguments swapped") << "swapped" << "already exists and is not a result file";
        QTest::newRow("result is the image") << "same" << "is the image itself";
        QTest::newRow("result is the image by another name") << "relative" << "is the image itself";
        QTest::newRow("a document of the user") << "document" << "already exists and is not a result file";
    }
    void callerFilesAreProtected()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        const QString image = home.Path() + "/photo.fits";
        QVERIFY(QFile::copy(fits_, image));
        const QByteArray imageBytes = readAll(image);
        const QString notes = home.Path() + "/notes.txt";
        {
            QFile f(notes);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OKAY, my observing notes\n");
        }
        QStringList args;
        if (kind == "swapped")
            args = {"/solvefile", home.Path() + "/result.txt", image};
        else if (kind == "same")
            args = {"/solvefile", image, image};
        else if (kind == "relative")
            args = {"/solvefile", image, home.Path() + "/./sub/../photo.fits"};
        else
            args = {"/solvefile", image, notes};
        const Run run = orvane(args);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(reason), qPrintable(run.Err));
        QCOMPARE(readAll(image), imageBytes);
        QCOMPARE(readAll(notes), QByteArray("OKAY, my observing notes\n"));
    }

    // An earlier result file at the path is gone as soon as the run starts: whatever ends
    // the run, a file there now belongs to it.
    void earlierResultIsRemovedAtTheStart()
    {
        TTestHome home;  // first settings never made: this run writes nothing
        const QString result = home.Path() + "/result.txt";
        {
            QFile f(result);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OK\r\n10.0\r\n20.0\r\n");
        }
        const Run run = orvane({"/solvefile", fits_, result});
        QVERIFY(run.Err.contains("You need to make the first settings."));
        QVERIFY(!QFile::exists(result));
    }

    // Three programs ask at once with one home: the first becomes the running instance,
    // the others hand their requests over; three right answers, a sound database.
    void threeCallersAtOnce()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        struct TField {
            double Ra, Dec, Scale;
        };
        const TField fields[] = {{30.5, 35.2, 8}, {150.2, -10.4, 12}, {250.8, 55.1, 10}};
        QList<QMap<QString, double>> truths;
        QList<std::shared_ptr<QProcess>> callers;
        for (int i = 0; i < 3; ++i) {
            const QString image = QString("%1/field %2.fits").arg(home.Path()).arg(i);
            truths.append(TestData::RenderStarField(
                {"--ra", QString::number(fields[i].Ra), "--dec", QString::number(fields[i].Dec),
                 "--scale", QString::number(fields[i].Scale), "--rotation", "20", "--width", "1200",
                 "--height", "900", "--format", "fits16"}, image));
            QVERIFY(!truths.last().isEmpty());
        }
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_shared<QProcess>();
            p->setWorkingDirectory(home.Path());
            withoutDisplay(*p);
            p->start(TestData::OrvaneBinary(),
                     {"/solvefile", QString("field %1.fits").arg(i), QString("result%1.txt").arg(i),
                      QString::number(focalFor(fields[i].Scale, 5)), "5"});
            callers.append(p);
        }
        for (int i = 0; i < 3; ++i) {
            QVERIFY(callers[i]->waitForFinished(300000));
            const QList<QByteArray> lines = readAll(QString("%1/result%2.txt").arg(home.Path()).arg(i)).split('\n');
            QVERIFY2(lines.value(0).startsWith("OK"), callers[i]->readAllStandardError().constData());
            const double off = TestData::SeparationArcsec(lines.value(1).trimmed().toDouble(),
                                                          lines.value(2).trimmed().toDouble(),
                                                          truths[i]["ra"], truths[i]["dec"]);
            QVERIFY2(off < fields[i].Scale * 0.3, qPrintable(QString::number(off)));
        }
        TProgramSettings settings;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "integrity");
        db.setDatabaseName(settings.DatabasePath());
        QVERIFY(db.open());
        QSqlQuery q("pragma integrity_check", db);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("ok"));
        QSqlQuery rows("Select count(*) From SolverLog Where Solved = 1", db);
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 3);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("integrity");
    }

    // The running instance killed during a solve: its solver goes with it, every caller
    // waiting on it is told, and the next image that cannot be solved is answered as such,
    // never with the position of the image the killed run was solving.
    void killedInstance()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "IgnoreSolverLog=True",
                         "PixelSize=5", QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        const QString slow = home.Path() + "/random.fits";
        QVERIFY(TestData::WriteRandomStarField(slow, 1600, 1200, 400, 21, {"FOCALLEN= 200", "XPIXSZ  = 5.0"}));
        QProcess first;
        withoutDisplay(first);
        first.start(TestData::OrvaneBinary(), {"/solvefile", slow, home.Path() + "/slow.txt"});
        TProgramSettings settings;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workFile(settings, "solver.pid")), 30000);
        QProcess waiting;
        withoutDisplay(waiting);
        waiting.start(TestData::OrvaneBinary(), {"/solvefile", fits_, home.Path() + "/waiting.txt"});
        QVERIFY(waiting.waitForStarted());
        QTest::qWait(1500);
        const qint64 instance = instancePid(home);
        QVERIFY(instance != 0 && instance != first.processId());
        ::kill(pid_t(instance), SIGKILL);
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(waiting.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(first.readAllStandardError()).contains("went away"));
        QVERIFY(QString::fromUtf8(waiting.readAllStandardError()).contains("went away"));
        QVERIFY(first.exitCode() != 0 && waiting.exitCode() != 0);
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Path()), 0, 10000);

        const QString blank = home.Path() + "/blank.fits";
        QVERIFY(TestData::WriteRandomStarField(blank, 600, 400, 0, 5));
        const QString result = home.Path() + "/blank.txt";
        orvane({"/solvefile", blank, result});
        QCOMPARE(readAll(result), QByteArray("ERROR\r\nCannot solve image file. Check the processing log file.\r\n"));
    }

    // "orvane /stop" stops the running solves: the caller ends as after a stop.
    void stopRequest()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        QCOMPARE(orvane({"/stop"}).ExitCode, 1);  // nobody runs
        const QString slow = home.Path() + "/random.fits";
        QVERIFY(TestData::WriteRandomStarField(slow, 1600, 1200, 400, 22, {"FOCALLEN= 200", "XPIXSZ  = 5.0"}));
        QProcess caller;
        withoutDisplay(caller);
        caller.start(TestData::OrvaneBinary(), {"/solvefile", slow, home.Path() + "/slow.txt"});
        TProgramSettings settings;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workFile(settings, "solver.pid")), 30000);
        QCOMPARE(orvane({"/stop"}).ExitCode, 0);
        // The stopped solver is given up to 30 s to end by itself before Orvane exits.
        QVERIFY(caller.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(caller.readAllStandardError()).contains("was stopped: no result file written"));
        QCOMPARE(caller.exitCode(), 1);
        QVERIFY(!QFile::exists(home.Path() + "/slow.txt"));
    }
};

QTEST_GUILESS_MAIN(TestSolveFileMode)
#include "tst_solvefilemode.moc"
