// "orvane /solvefolder" as a script or a capture computer runs it: the real executable,
// without a display, in a fresh home, over a folder of rendered fields.
#include "SetupCheck.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <cmath>

#include <signal.h>
#include <unistd.h>

namespace {

// Outcome of one run. ExitCode stays -1 when the run timed out or did not exit normally. Out is
// kept as raw bytes so it can be compared byte for byte with a result file.
struct Run {
    int ExitCode = -1;
    QByteArray Out;
    QString Err;
};

// Starts from the system environment and drops the display variables, so the binary must run with
// no display at all, as a script or capture computer would start it.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

// Runs the binary and waits up to ten minutes by default. On timeout it returns a default Run
// (ExitCode -1, empty output). A non-empty prefix wraps the call: its first element becomes the
// program, and the rest go before the binary path.
Run orvane(const QStringList& args, const QStringList& prefix = {}, int timeoutMs = 600000)
{
    QProcess p;
    p.setProcessEnvironment(withoutDisplay());
    if (prefix.isEmpty())
        p.start(TestData::OrvaneBinary(), args);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{TestData::OrvaneBinary()} + args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    // An abnormal exit such as a crash maps to -1, so exit-code comparisons fail instead of
    // reading a meaningless code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns an empty array when the file is missing or cannot be opened. The refusals test relies on
// this: with no result file written, the file compares equal to an empty expectation.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits on CRLF only and drops the empty piece after the final terminator. "a\r\nb\r\n" gives two
// lines, and empty input gives an empty list. A bare LF does not split a line.
QStringList lines(const QByteArray& bytes)
{
    QStringList result = QString::fromUtf8(bytes).split("\r\n");
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Focal length from image scale and pixel size, rounded to an integer. For example, focalFor(10,
// 5) = lround(5 × 206.2648… / 10) = lround(103.13) = 103, and focalFor(5, 5) = 206.
int focalFor(double scale, double pixel)
{
    return int(std::lround(pixel * 206.26480624709637 / scale));
}

// Opens the home's database under a fresh unique connection name. Returns true only if the
// statement ran and changed at least one row, so an update that matches nothing counts as failure.
bool execSql(const QString& home, const QString& sql)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        // The inner scope destroys this handle before removeDatabase below; removing a connection
        // that is still held in use would leave it open.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(home + "/data/ReduzEdevod/ReduzEdevod.db");
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql) && q.numRowsAffected() > 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The name and the word (OK or ERROR) of a line, and the rest.
struct Line {
    QString Name, Word, Rest;
};
// For a quoted name, it looks for the closing quote followed by a comma. For `"m44,
// core.fits",OK,1.2` the search finds index 15, so Name = mid(1, 14) = m44, core.fits. at becomes
// 16 (the comma), the next comma is at 19, Word = "OK" and Rest = "1.2". With no comma after the
// word, Word takes the rest of the line and Rest is empty.
Line split(const QString& line)
{
    Line l;
    qsizetype at = 0;
    if (line.startsWith('"')) {
        at = line.indexOf("\",", 1);
        l.Name = line.mid(1, at - 1);
        at += 1;
    } else {
        at = line.indexOf(',');
        l.Name = line.left(at);
    }
    const qsizetype word = line.indexOf(',', at + 1);
    l.Word = line.mid(at + 1, word < 0 ? -1 : word - at - 1);
    l.Rest = word < 0 ? QString() : line.mid(word + 1);
    return l;
}

// The files standard error reports as solved or answered by this run ("[k/n] name: OK").
QSet<QString> okThisRun(const QString& err)
{
    // Matches progress lines of the form "[k/n] name: OK (" anywhere in the text. The greedy name
    // group captures everything between "] " and ": OK (" on that line.
    QSet<QString> names;
    const QRegularExpression re("\\[\\d+/\\d+\\] (.+): OK \\(");
    for (auto it = re.globalMatch(err); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// Returns -1 when the database cannot be opened or the count query yields no row, which keeps a
// failure distinct from an empty log (0).
int solverLogRows(const QString& home)
{
    const QString name = QUuid::createUuid().toString();
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(home + "/data/ReduzEdevod/ReduzEdevod.db");
        if (db.open()) {
            QSqlQuery q("Select count(*) From SolverLog", db);
            if (q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

}  // namespace

class TestSolveFolder : public QObject {
    Q_OBJECT

    QTemporaryDir images_;
    // The folder name contains a space, and one file name holds a comma and a space, so both
    // argument passing and CSV quoting are exercised.
    QString folder_;
    // File name mapped to what RenderStarField returned. Tests read its "ra" and "dec" entries as
    // the true centre. An empty map means rendering failed.
    QMap<QString, QMap<QString, double>> truth_;

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("orvane", "starfield", "solve-field");
        folder_ = images_.path() + "/night one";
        QVERIFY(QDir().mkpath(folder_));
        // Two rendered fields (FITS and JPEG, different centres and rotations) should solve. A
        // random field and a zero-byte file should not.
        truth_["m44, core.fits"] = TestData::RenderStarField(
            {"--ra", "130.1", "--dec", "19.67", "--scale", "10", "--rotation", "-35", "--width", "1200",
             "--height", "900", "--format", "fits16"},
            folder_ + "/m44, core.fits");
        truth_["m44_west.jpeg"] = TestData::RenderStarField(
            {"--ra", "128.4", "--dec", "20.5", "--scale", "10", "--rotation", "60", "--width", "1200",
             "--height", "900", "--format", "jpeg"},
            folder_ + "/m44_west.jpeg");
        for (const auto& t : truth_)
            QVERIFY(!t.isEmpty());
        QVERIFY(TestData::WriteRandomStarField(folder_ + "/m44_cloud.fits", 600, 400, 0, 5));
        // A zero-byte file, which must yield the "is empty" error rather than a solver attempt.
        QFile empty(folder_ + "/m44_empty.fit");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
    }

    // One line per file in folder order, with the result file's words and decimals; a
    // second run answers from the log; without a result file the lines go to stdout.
    void solvesTheFolder()
    {
        TTestHome home;
        // Settings first: a focal length matching 10″/px at 5 µm pixels, i.e. 103 by focalFor.
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        const QString result = home.Path() + "/night.csv";
        const Run run = orvane({"/solvefolder", folder_, result});
        QCOMPARE(run.ExitCode, 1);  // not every file solved
        QVERIFY2(run.Err.contains("[4/4]"), qPrintable(run.Err));
        QVERIFY(run.Err.contains("2 of 4 files solved"));
        const QByteArray bytes = readAll(result);
        // Every line ends with CRLF, including the last one.
        QVERIFY(bytes.endsWith("\r\n"));
        const QStringList l = lines(bytes);
        QCOMPARE(l.size(), 4);
        // Folder order: "m44, core.fits", m44_cloud.fits, m44_empty.fit, m44_west.jpeg.
        const QRegularExpression ok("^(\"[^\"]*\"|[^,]*),OK,(\\d+\\.\\d{10}),(-?\\d+\\.\\d{10}),(-?\\d+\\.\\d{2}),"
                                    "(\\d+\\.\\d{2}),(\\d+),(\\d+),(\\d+)$");
        const QRegularExpressionMatch core = ok.match(l[0]);
        QVERIFY2(core.hasMatch(), qPrintable(l[0]));
        QCOMPARE(core.captured(1), QString("\"m44, core.fits\""));
        QVERIFY(TestData::SeparationArcsec(core.captured(2).toDouble(), core.captured(3).toDouble(),
                                           truth_["m44, core.fits"]["ra"], truth_["m44, core.fits"]["dec"]) < 5);
        QCOMPARE(core.captured(4), QString("-35.00"));
        QCOMPARE(core.captured(5), QString("10.00"));
        // 1200 px × 10″ = 12000″, and 12000 / 60 = 200. The height gives 900 × 10 / 60 = 150.
        QVERIFY(std::abs(core.captured(6).toInt() - 200) <= 1);  // 1200 px x 10 "/px
        QVERIFY(std::abs(core.captured(7).toInt() - 150) <= 1);
        // The last field matches the focal length setting (103) within one.
        QVERIFY(std::abs(core.captured(8).toInt() - focalFor(10, 5)) <= 1);
        QCOMPARE(l[1], QString("m44_cloud.fits,ERROR,Cannot solve image file. Check the processing log file."));
        QCOMPARE(l[2], QString("m44_empty.fit,ERROR,File m44_empty.fit is empty"));
        const QRegularExpressionMatch west = ok.match(l[3]);
        QVERIFY2(west.hasMatch(), qPrintable(l[3]));
        QCOMPARE(west.captured(1), QString("m44_west.jpeg"));
        QVERIFY(std::abs(west.captured(4).toDouble() - 60) < 0.05);

        // Again, into standard output: the same lines, from the log, no new attempt logged
        // for the solved files.
        const int rows = solverLogRows(home.Path());
        const Run again = orvane({"/solvefolder", folder_});
        QCOMPARE(again.ExitCode, 1);
        // With no result path, standard output carries exactly the bytes the result file held.
        QCOMPARE(again.Out, bytes);
        QCOMPARE(solverLogRows(home.Path()), rows + 1);  // only the starless field is tried again

        // The earlier result file is replaced by the new one.
        QCOMPARE(orvane({"/solvefolder", folder_, result}).ExitCode, 1);
        // A file recognised as an earlier result is overwritten rather than refused, and the
        // content comes out identical.
        QCOMPARE(readAll(result), bytes);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("user's file") << "user";
        QTest::newRow("image name") << "image";
        QTest::newRow("no folder") << "folder";
        QTest::newRow("no settings") << "settings";
    }

    // Nothing of the user's is overwritten, and each refusal says why.
    void refusals()
    {
        QFETCH(QString, what);
        TTestHome home;
        // The "settings" row skips the first settings so that their absence is the reason for the
        // refusal.
        if (what != "settings")
            QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True"}).ExitCode, 0);
        QString folder = folder_;
        QString result = home.Path() + "/notes.csv";
        // Existing content that is not in result format; it must survive the refusal byte for
        // byte.
        QByteArray before = "name,value\r\nmine,1\r\n";
        if (what == "image")
            result = home.Path() + "/out.fits";
        if (what == "folder")
            folder = home.Path() + "/not here";
        // No file is created in this case. before is emptied, so readAll's empty result shows
        // nothing was written.
        if (what == "settings") {
            result = home.Path() + "/night.csv";
            before.clear();
        } else {
            QFile f(result);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
            f.close();
        }
        const Run run = orvane({"/solvefolder", folder, result});
        // Exit status 3 marks a refusal before any work.
        QCOMPARE(run.ExitCode, 3);
        QCOMPARE(readAll(result), before);
        const QString expected = what == "user" ? "is not an earlier result"
                                 : what == "image" ? "is an image name"
                                 : what == "folder" ? "does not exist"
                                                    : "You need to make the first settings";
        QVERIFY2(run.Err.contains(expected), qPrintable(run.Err));
    }

    // SIGINT during the batch: the jobs end, no solver is left, the lines so far are kept.
    void interruptKeepsTheLines()
    {
        TTestHome home;
        QTemporaryDir images;
        const QString folder = images.path();
        // The solvable field is named a_ so it sorts first. The four b_ random fields keep the
        // solver busy.
        QVERIFY(!TestData::RenderStarField({"--ra", "56.75", "--dec", "24.12", "--scale", "5", "--rotation", "0",
                                            "--width", "1200", "--height", "900", "--format", "fits16"},
                                           folder + "/a_first.fits")
                     .isEmpty());
        for (int i = 1; i <= 4; ++i)
            QVERIFY(TestData::WriteRandomStarField(folder + QString("/b_random%1.fits").arg(i), 1600, 1200, 400, 30 + i));
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5",
                         QString("FocalLength=%1").arg(focalFor(5, 5))}).ExitCode, 0);
        const QString result = home.Path() + "/busy.csv";
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(TestData::OrvaneBinary(), {"/solvefolder", folder, result});
        QVERIFY(p.waitForStarted());
        // Waits up to five minutes until one line is written and at least two processes refer to
        // the batch work folder, so the interrupt arrives while several jobs run at once.
        QTRY_VERIFY_WITH_TIMEOUT(lines(readAll(result)).size() >= 1
                                     && TestData::ProcessesMentioning(home.Path() + "/data/Astrometry/temp/batch") >= 2,
                                 300000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        qInfo("ended %lld ms after SIGINT", clock.elapsed());
        // The stop must take under 30 seconds, so running solvers are ended rather than waited
        // for.
        QVERIFY(clock.elapsed() < 30000);
        // Exit status 2 marks a run stopped by the user.
        QCOMPARE(p.exitCode(), 2);
        // No process that mentions the home path may survive.
        QCOMPARE(TestData::ProcessesMentioning(home.Path()), 0);
        const QStringList l = lines(readAll(result));
        // Every file still gets a line: the solved one, and a stop error for each of the rest.
        QCOMPARE(l.size(), 5);
        QVERIFY2(l[0].startsWith("a_first.fits,OK,"), qPrintable(l[0]));
        for (int i = 1; i < 5; ++i)
            QCOMPARE(l[i], QString("b_random%1.fits,ERROR,Process stopped by the user").arg(i));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("stopped; 1 of 5 files solved"));
        // Its own work folders are gone with it.
        QVERIFY(QDir(home.Path() + "/data/Astrometry/temp").entryList({"batch-*"}, QDir::Dirs).isEmpty());
    }

    // Run as an ordinary user (root reads and writes everything): an unreadable file is
    // named, the batch goes on; a result folder without write permission is said at once.
    void unreadableFileAndReadOnlyResultFolder()
    {
        QStringList asUser;
        // Root bypasses the permission bits this test depends on. Under root, setpriv reruns each
        // call as uid and gid 65534 with no supplementary groups; otherwise calls run directly.
        if (::geteuid() == 0) {
            if (!QFileInfo::exists("/usr/bin/setpriv"))
                QSKIP("running as root without setpriv");
            asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        TTestHome home;
        // Opens the home folders to every class in Qt's permission flags, so the other user can
        // write settings and the database.
        for (const QString& dir : {home.Path(), home.ConfigFolder(), home.DataFolder()})
            QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
        QTemporaryDir images;
        // The image folder can be listed and read by anyone but written only by owner flags.
        // a.fits becomes read-only for everyone, and b_locked.fits gets no permissions at all.
        QVERIFY(QFile::setPermissions(images.path(), QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::copy(folder_ + "/m44, core.fits", images.path() + "/a.fits"));
        QVERIFY(QFile::copy(folder_ + "/m44, core.fits", images.path() + "/b_locked.fits"));
        QVERIFY(QFile::setPermissions(images.path() + "/a.fits", QFileDevice::Permissions(0x4444)));
        QVERIFY(QFile::setPermissions(images.path() + "/b_locked.fits", QFileDevice::Permissions()));
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}, asUser).ExitCode, 0);

        const QString readOnly = home.Path() + "/read-only";
        QVERIFY(QDir().mkpath(readOnly));
        // Read and execute only, so creating r.csv inside it fails.
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::Permissions(0x5555)));
        const Run refused = orvane({"/solvefolder", images.path(), readOnly + "/r.csv"}, asUser);
        QCOMPARE(refused.ExitCode, 3);
        QVERIFY2(refused.Err.contains("cannot write " + readOnly + "/r.csv"), qPrintable(refused.Err));
        // No progress line appears, which shows the write check comes before solving.
        QVERIFY(!refused.Err.contains("[1/2]"));  // said before anything was solved

        const QString result = home.Path() + "/r.csv";
        const Run run = orvane({"/solvefolder", images.path(), result}, asUser);
        // Exit 1: one file failed, yet the batch went on to write both lines.
        QCOMPARE(run.ExitCode, 1);
        const QStringList l = lines(readAll(result));
        QCOMPARE(l.size(), 2);
        QVERIFY2(l[0].startsWith("a.fits,OK,"), qPrintable(l[0]));
        QVERIFY2(l[1].startsWith("b_locked.fits,ERROR,File b_locked.fits cannot be read"), qPrintable(l[1]));
    }

    // Stopped at several moments, with and without the log's answers: a line says OK only
    // for a file this run solved or answered from the log where the settings allow it;
    // every other line says ERROR with its reason, and the exit status says stopped.
    void stopAtSeveralMoments_data()
    {
        // Four rows: log ignored or allowed, crossed with stopping at once or while a solver runs.
        QTest::addColumn<bool>("ignoreLog");
        QTest::addColumn<QString>("moment");
        for (bool ignore : {true, false})
            for (const char* moment : {"at once", "while solving"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(ignore ? "log ignored" : "log allowed", moment)))
                    << ignore << QString(moment);
    }

    void stopAtSeveralMoments()
    {
        QFETCH(bool, ignoreLog);
        QFETCH(QString, moment);
        TTestHome home;
        QTemporaryDir images;
        const QString folder = images.path();
        QVERIFY(QFile::copy(folder_ + "/m44, core.fits", folder + "/a_core.fits"));
        QVERIFY(QFile::copy(folder_ + "/m44_west.jpeg", folder + "/b_west.jpeg"));
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "IgnoreSolverLog=False",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        // Both in the log from an earlier run; then three fields that keep the solver busy.
        const Run before = orvane({"/solvefolder", folder});
        QCOMPARE(before.ExitCode, 0);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(TestData::WriteRandomStarField(folder + QString("/c_busy%1.fits").arg(i), 1600, 1200, 400, 40 + i));
        // The log setting for the stopped run is changed only after the log has been filled.
        QCOMPARE(orvane({"/sfset", QString("IgnoreSolverLog=%1").arg(ignoreLog ? "True" : "False")}).ExitCode, 0);

        const QString result = home.Path() + "/stopped.csv";
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        QString err;
        // Collects standard error as it arrives, so the waits below can see progress text. The
        // lambda captures p and err by reference; both outlive the process.
        connect(&p, &QProcess::readyReadStandardError, this, [&] { err += QString::fromUtf8(p.readAllStandardError()); });
        p.start(TestData::OrvaneBinary(), {"/solvefolder", folder, result});
        QVERIFY(p.waitForStarted());
        // "at once" stops after the header line naming the folder. "while solving" stops once a
        // solver process refers to the batch folder.
        if (moment == "at once")
            QTRY_VERIFY_WITH_TIMEOUT(err.contains("image files in"), 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Path() + "/data/Astrometry/temp/batch") >= 1,
                                     300000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        // Appends whatever standard error still held after the process ended.
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.contains("stopped; "), qPrintable(err));
        QCOMPARE(TestData::ProcessesMentioning(home.Path()), 0);

        const QSet<QString> ok = okThisRun(err);
        const QStringList l = lines(readAll(result));
        QCOMPARE(l.size(), 5);
        const QStringList names{"a_core.fits", "b_west.jpeg", "c_busy1.fits", "c_busy2.fits", "c_busy3.fits"};
        int okLines = 0;
        for (int i = 0; i < 5; ++i) {
            const Line line = split(l[i]);
            QCOMPARE(line.Name, names[i]);
            // Only the first two files are in the log, and only a run that may use the log can
            // answer them without a progress line.
            const bool fromLogAllowed = !ignoreLog && i < 2;
            if (line.Word == "OK") {
                ++okLines;
                QVERIFY2(ok.contains(line.Name) || fromLogAllowed, qPrintable(l[i] + "\n" + err));
            } else {
                QCOMPARE(line.Word, QString("ERROR"));
                QVERIFY2(!ok.contains(line.Name), qPrintable(l[i] + "\n" + err));
                QVERIFY2(!line.Rest.trimmed().isEmpty(), qPrintable(l[i]));
                // An ERROR line for a file with no progress line of its own must carry the stop
                // reason.
                if (!err.contains("] " + line.Name + ": "))
                    QCOMPARE(line.Rest, QString("Process stopped by the user"));
            }
        }
        // The summary count must equal the OK lines actually written.
        QVERIFY2(err.contains(QString("stopped; %1 of 5 files solved").arg(okLines)), qPrintable(err));
    }

    // The result file cannot be written any more halfway (its folder went away): the lines
    // it lacks go to standard output in the same form, standard error names the file, and
    // the exit status says the result was not written.
    void resultFileLostMidRun()
    {
        TTestHome home;
        QTemporaryDir images;
        const QString folder = images.path();
        QVERIFY(QFile::copy(folder_ + "/m44, core.fits", folder + "/a_core.fits"));
        QVERIFY(QFile::copy(folder_ + "/m44_west.jpeg", folder + "/b_west.jpeg"));
        // c_busy keeps the solver occupied long enough for the rename. d_cloud is a starless copy
        // that fails.
        QVERIFY(TestData::WriteRandomStarField(folder + "/c_busy.fits", 1600, 1200, 400, 51));
        QVERIFY(QFile::copy(folder_ + "/m44_cloud.fits", folder + "/d_cloud.fits"));
        // The log is ignored so that every file is really solved in this run.
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "IgnoreSolverLog=True",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        const QString out = home.Path() + "/out";
        QVERIFY(QDir().mkpath(out));
        const QString result = out + "/r.csv";
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        QString err;
        connect(&p, &QProcess::readyReadStandardError, this, [&] { err += QString::fromUtf8(p.readAllStandardError()); });
        p.start(TestData::OrvaneBinary(), {"/solvefolder", folder, result});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lines(readAll(result)).size() >= 1, 300000);
        // Moves the result's folder away after the first line, so later writes to the original
        // path fail.
        QVERIFY(QDir().rename(out, out + ".moved"));
        // A file ends after that (the other of the first two, or the starless one); the busy
        // field is then stopped rather than waited for.
        QTRY_VERIFY_WITH_TIMEOUT(err.contains("cannot write " + result), 240000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        err += QString::fromUtf8(p.readAllStandardError());
        // Not written comes before stopped: the caller must look at standard output.
        QCOMPARE(p.exitCode(), 4);
        QVERIFY2(err.contains(result + " could not be written: the lines it lacks went to standard output"),
                 qPrintable(err));

        // Together the file written before and standard output hold every line once, in
        // folder order each.
        const QStringList inFile = lines(readAll(out + ".moved/r.csv"));
        const QStringList onStdout = lines(p.readAllStandardOutput());
        QVERIFY(!inFile.isEmpty());
        QVERIFY2(!onStdout.isEmpty(), qPrintable(err));
        QStringList all;
        // All names from both parts, sorted, must equal the four files exactly: each appears once,
        // none is missing.
        for (const QString& line : inFile + onStdout)
            all << split(line).Name;
        QStringList sorted = all;
        sorted.sort();
        QCOMPARE(sorted, QStringList({"a_core.fits", "b_west.jpeg", "c_busy.fits", "d_cloud.fits"}));
        // A looser form than the first test: OK with four decimal numbers and three integers, or
        // ERROR with a reason.
        const QRegularExpression form("^[^,]+,(OK(,-?\\d+\\.\\d+){4}(,\\d+){3}|ERROR,.+)$");
        for (const QString& line : inFile + onStdout)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        // Within each part, names must already be ascending. These names sort alphabetically in
        // folder order.
        for (const QStringList& part : {inFile, onStdout}) {
            QStringList names;
            for (const QString& line : part)
                names << split(line).Name;
            QStringList ordered = names;
            ordered.sort();
            QCOMPARE(names, ordered);
        }
        QVERIFY(inFile.first().startsWith("a_core.fits,OK,") || inFile.first().startsWith("b_west.jpeg,OK,"));
    }

    // A run killed outright leaves its work folder; the next run reclaims it (and ends any
    // solver of it), but leaves the folder of a run that still lives.
    void killedRunsFolderIsReclaimed()
    {
        TTestHome home;
        QTemporaryDir busy, empty;
        for (int i = 1; i <= 2; ++i)
            QVERIFY(TestData::WriteRandomStarField(busy.path() + QString("/busy%1.fits").arg(i), 1600, 1200, 400, 60 + i));
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "IgnoreSolverLog=True",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        const QString temp = home.Path() + "/data/Astrometry/temp";
        // Both background runs solve the busy folder and write to standard output.
        const auto start = [&](QProcess& p) {
            p.setProcessEnvironment(withoutDisplay());
            p.start(TestData::OrvaneBinary(), {"/solvefolder", busy.path()});
            return p.waitForStarted();
        };
        QProcess killed;
        QVERIFY(start(killed));
        // The work folder is named batch- followed by the process id, so the path is built from
        // the started process.
        const QString killedFolder = temp + QString("/batch-%1").arg(killed.processId());
        QTRY_VERIFY_WITH_TIMEOUT(TestData::ProcessesMentioning(killedFolder) >= 1, 300000);
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(30000));
        QVERIFY(QFileInfo(killedFolder).isDir());

        QProcess live;
        QVERIFY(start(live));
        const QString liveFolder = temp + QString("/batch-%1").arg(live.processId());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(liveFolder).isDir(), 300000);

        // A run over an empty folder exits 0 and, on the way, reclaims the dead run's folder while
        // leaving the live one's.
        const Run next = orvane({"/solvefolder", empty.path()});
        QCOMPARE(next.ExitCode, 0);
        QVERIFY2(!QFileInfo::exists(killedFolder), qPrintable(killedFolder));
        QCOMPARE(TestData::ProcessesMentioning(killedFolder), 0);
        QVERIFY(QFileInfo(liveFolder).isDir());

        ::kill(pid_t(live.processId()), SIGINT);
        QVERIFY(live.waitForFinished(60000));
        QCOMPARE(live.exitCode(), 2);
        // After a SIGINT, the live run removes its own folder, and no batch- folder remains.
        QVERIFY(QDir(temp).entryList({"batch-*"}, QDir::Dirs).isEmpty());
        QCOMPARE(TestData::ProcessesMentioning(home.Path()), 0);
    }

    // A solution that gives no place on the sky (a log row without a position) reads the
    // same through "/solvefile" and "/solvefolder": an error that says so.
    void solutionWithoutPosition()
    {
        TTestHome home;
        QTemporaryDir images;
        const QString image = images.path() + "/a_core.fits";
        QVERIFY(QFile::copy(folder_ + "/m44, core.fits", image));
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "IgnoreSolverLog=False",
                         QString("FocalLength=%1").arg(focalFor(10, 5))}).ExitCode, 0);
        // This first run stores a solved row in the log for the second run to answer from.
        QCOMPARE(orvane({"/solvefolder", images.path()}).ExitCode, 0);
        // Sets RightAscension to 0 on the solved rows. execSql fails the test if no row changed.
        QVERIFY(execSql(home.Path(), "Update SolverLog Set RightAscension = 0 Where Solved = 1"));

        const Run folderRun = orvane({"/solvefolder", images.path()});
        // Exit 1, with the single error line on standard output because no result path was given.
        QCOMPARE(folderRun.ExitCode, 1);
        QCOMPARE(QString::fromUtf8(folderRun.Out), QString("a_core.fits,ERROR,The solution has no position.\r\n"));

        const QString result = home.Path() + "/result.txt";
        QProcess caller;
        QProcessEnvironment env = withoutDisplay();
        // Set only for this /solvefile call.
        env.insert("ORVANE_INSTANCE_LINGER_MS", "0");
        caller.setProcessEnvironment(env);
        caller.start(TestData::OrvaneBinary(), {"/solvefile", image, result});
        QVERIFY(caller.waitForFinished(300000));
        // /solvefile still exits 0; the error is in the result file, as an ERROR line followed by
        // the message.
        QCOMPARE(caller.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(readAll(result)), QString("ERROR\r\nThe solution has no position.\r\n"));
        // Waits up to a minute for every process that mentions the home path to end.
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Path()), 0, 60000);
    }
};

// Runs the tests under a core application, with no GUI needed.
QTEST_GUILESS_MAIN(TestSolveFolder)
#include "tst_solvefolder.moc"
