// Many programs calling "orvane /solvefile" at once with one home, as capture programs and
// observatory scripts do: the running instance is a process of its own, a caller that
// leaves (by any signal) or stops ends only its own job, every other caller gets its own
// answer, a silent instance is reported instead of waited for without end, and what needs
// no solver is answered at once. The real executable, without a display, in a fresh home.
#include "SetupCheck.h"
#include "TestSupport.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>

#include <signal.h>

namespace {

// How long the running instance stays after its last caller in these tests.
constexpr int LingerMs = 1000;

QProcessEnvironment callerEnvironment(const QStringList& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("ORVANE_INSTANCE_LINGER_MS", QString::number(LingerMs));
    for (const QString& pair : extra)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return env;
}

struct TRun {
    int ExitCode = -1;
    QString Err;
};

TRun orvane(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    p.setProcessEnvironment(callerEnvironment(env));
    p.start(TestData::OrvaneBinary(), args);
    if (!p.waitForFinished(300000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

std::shared_ptr<QProcess> startCaller(const QStringList& args, const QStringList& env = {})
{
    auto p = std::make_shared<QProcess>();
    p->setProcessEnvironment(callerEnvironment(env));
    p->start(TestData::OrvaneBinary(), args);
    return p;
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

// The running instance of the home: the holder of its lock (0 when none runs).
qint64 instancePid(const TTestHome& home)
{
    QLockFile lock(home.ConfigFolder() + "/ORVS/ReduzEdevod.lock");
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return 0;
    return QFileInfo::exists(QString("/proc/%1").arg(pid)) ? pid : 0;
}

// Every process of this home: the instance (by its ORVANE_HOME) and the solvers (by the
// paths on their command lines).
int processesOfHome(const TTestHome& home)
{
    const QByteArray entry = "ORVANE_HOME=" + home.Path().toUtf8();
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile environ("/proc/" + pid + "/environ");
        QFile cmdline("/proc/" + pid + "/cmdline");
        const bool byEnv = environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry);
        const bool byArgs = cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(home.Path().toUtf8());
        if (byEnv || byArgs)
            ++count;
    }
    return count;
}

// True once a solver of this home has begun its run (its log is there).
bool solverRunning(const TTestHome& home)
{
    QDirIterator it(home.DataFolder(), {"stars.log"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

QString instanceLog(const TTestHome& home)
{
    return QString::fromUtf8(readAll(home.ConfigFolder() + "/ORVS/instance.log"));
}

struct TField {
    QString Image;
    QMap<QString, double> Truth;
    double Scale = 0;
};

}  // namespace

class TestSolveFileCallers : public QObject {
    Q_OBJECT

    // Renders a field with a known answer into the home.
    static TField render(const TTestHome& home, const QString& name, double ra, double dec, double scale,
                         const QString& format = "fits16", int width = 1200, int height = 900)
    {
        TField f;
        f.Image = home.Path() + "/" + name;
        f.Scale = scale;
        f.Truth = TestData::RenderStarField({"--ra", QString::number(ra), "--dec", QString::number(dec), "--scale",
                                             QString::number(scale), "--rotation", "15", "--width",
                                             QString::number(width), "--height", QString::number(height),
                                             "--format", format},
                                            f.Image);
        return f;
    }

    // The result file holds this field's own answer.
    static bool ownAnswer(const TField& f, const QString& result, QString* why)
    {
        const QList<QByteArray> lines = readAll(result).split('\n');
        if (!lines.value(0).startsWith("OK")) {
            *why = result + ": " + QString::fromUtf8(readAll(result));
            return false;
        }
        const double off = TestData::SeparationArcsec(lines.value(1).trimmed().toDouble(),
                                                      lines.value(2).trimmed().toDouble(), f.Truth["ra"], f.Truth["dec"]);
        *why = QString("%1 is %2\" off").arg(result).arg(off);
        return off < f.Scale * 0.5;
    }

    // A field that keeps a solver busy for long: random stars that match no part of the sky.
    static QString busyImage(const TTestHome& home, const QString& name, quint32 seed)
    {
        const QString path = home.Path() + "/" + name;
        return TestData::WriteRandomStarField(path, 1600, 1200, 400, seed, {"FOCALLEN= 200", "XPIXSZ  = 5.0"})
                   ? path
                   : QString();
    }

    // A home with its first settings made and one caller whose busy field keeps a solver
    // running; nullptr when that could not be set up.
    static std::shared_ptr<QProcess> busyCallerSolving(const TTestHome& home, quint32 seed,
                                                       const QStringList& env = {})
    {
        if (orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode != 0)
            return nullptr;
        const QString busy = busyImage(home, "busy.fits", seed);
        if (busy.isEmpty())
            return nullptr;
        auto caller = startCaller({"/solvefile", busy, home.Path() + "/busy.txt"}, env);
        if (!QTest::qWaitFor([&home] { return solverRunning(home); }, 60000))
            return nullptr;
        return caller;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("orvane", "starfield", "solve-field");
    }

    // A caller that leaves while its solve runs, by any signal: it ends, writes nothing,
    // and the instance goes on serving the other caller, which gets its own answer. The
    // instance itself ends normally afterwards (its log says so) and leaves no process.
    void callerLeavingHurtsNobody_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void callerLeavingHurtsNobody()
    {
        QFETCH(int, signal);
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const QString busy = busyImage(home, "busy.fits", 31);
        const TField good = render(home, "good.fits", 201.3, -12.4, 9);
        QVERIFY(!busy.isEmpty() && !good.Truth.isEmpty());

        auto leaving = startCaller({"/solvefile", busy, home.Path() + "/busy.txt"});
        QTRY_VERIFY_WITH_TIMEOUT(solverRunning(home), 60000);
        auto staying = startCaller({"/solvefile", good.Image, home.Path() + "/good.txt",
                                    QString::number(focalFor(9, 5)), "5"});
        QVERIFY(staying->waitForStarted());
        QTest::qWait(500);
        ::kill(pid_t(leaving->processId()), signal);
        QVERIFY(leaving->waitForFinished(60000));
        if (signal == SIGKILL)
            QCOMPARE(leaving->exitStatus(), QProcess::CrashExit);
        else
            QVERIFY2(leaving->exitStatus() == QProcess::NormalExit && leaving->exitCode() != 0,
                     leaving->readAllStandardError().constData());
        QVERIFY(!QFile::exists(home.Path() + "/busy.txt"));

        QVERIFY(staying->waitForFinished(300000));
        QString why;
        QVERIFY2(ownAnswer(good, home.Path() + "/good.txt", &why),
                 qPrintable(why + "\n" + staying->readAllStandardError()));
        QCOMPARE(staying->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
        QVERIFY2(instanceLog(home).contains("running instance ended"), qPrintable(instanceLog(home)));
        QVERIFY(!QFile::exists(home.Path() + "/busy.txt"));
    }

    // The first caller is a caller like the others: its process ends with its own answer
    // while a later caller's solve still runs.
    void firstCallerEndsWithItsOwnAnswer()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const TField good = render(home, "good.fits", 45.2, 33.3, 10);
        const QString busy = busyImage(home, "busy.fits", 32);
        QVERIFY(!busy.isEmpty() && !good.Truth.isEmpty());
        auto first = startCaller({"/solvefile", good.Image, home.Path() + "/good.txt", QString::number(focalFor(10, 5)), "5"});
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(instancePid(home) != 0, 30000);
        auto later = startCaller({"/solvefile", busy, home.Path() + "/busy.txt"});
        QVERIFY(later->waitForStarted());
        QVERIFY(first->waitForFinished(300000));
        QCOMPARE(first->exitCode(), 0);
        QString why;
        QVERIFY2(ownAnswer(good, home.Path() + "/good.txt", &why), qPrintable(why));
        // The later caller's solve goes on without the first caller's process.
        QVERIFY2(later->state() == QProcess::Running,
                 qPrintable(later->readAllStandardError() + readAll(home.Path() + "/busy.txt")));
        QVERIFY(!QFile::exists(home.Path() + "/busy.txt"));
        later->terminate();
        QVERIFY(later->waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
    }

    // An instance that stops answering (SIGSTOP) is reported by its caller after the
    // silence limit: non-zero exit, a line on standard error, no result file.
    void silentInstanceIsReported()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const QString busy = busyImage(home, "busy.fits", 33);
        QVERIFY(!busy.isEmpty());
        auto caller = startCaller({"/solvefile", busy, home.Path() + "/busy.txt"},
                                  {"ORVANE_INSTANCE_SILENCE_SECONDS=3"});
        // Progress lines come while the instance speaks.
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(caller->readAllStandardError())).contains("solving busy.fits"),
                                 60000);
        const qint64 instance = instancePid(home);
        QVERIFY(instance != 0);
        QVERIFY(instance != caller->processId());
        ::kill(pid_t(instance), SIGSTOP);
        const bool ended = caller->waitForFinished(120000);
        ::kill(pid_t(instance), SIGCONT);
        QVERIFY(ended);
        err += QString::fromUtf8(caller->readAllStandardError());
        QCOMPARE(caller->exitStatus(), QProcess::NormalExit);
        QVERIFY2(caller->exitCode() != 0, qPrintable(err));
        QVERIFY2(err.contains("has said nothing for 3 s"), qPrintable(err));
        QVERIFY(!QFile::exists(home.Path() + "/busy.txt"));
        // Continued, the instance finds its caller gone: the job stops, nothing is written.
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
        QVERIFY(!QFile::exists(home.Path() + "/busy.txt"));
    }

    // What needs no solver is answered at once, also while every solver is busy: the busy
    // callers are still running when every answer has come. One set of busy callers serves
    // the whole table.
    void instantAnswersWhileBusy()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const TField good = render(home, "good.fits", 10.0, 20.0, 10, "fits16", 600, 400);
        QVERIFY(!good.Truth.isEmpty());
        const QString wrongExtension = home.Path() + "/photo.txt";
        QVERIFY(QFile::copy(good.Image, wrongExtension));
        const QString brokenHeader = home.Path() + "/broken.fits";
        {
            QFile f(brokenHeader);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(5000, 'x'));
        }
        const struct {
            const char* Name;
            QString Image;
            QStringList Extra;
            QByteArray Line2;  // the result file's second line begins so
        } cases[] = {
            {"missing image", home.Path() + "/nothing.fits", {}, "File nothing.fits not found"},
            {"wrong extension", wrongExtension, {}, "The current version accepts only fits and jpeg"},
            {"unreadable header", brokenHeader, {}, "Invalid FITS header"},
            {"negative focal length", good.Image, {"-50", "5"}, "The focal length -50 mm is out of range"},
            {"absurd focal length", good.Image, {"1e12", "5"}, "The focal length 1e+12 mm is out of range"},
            {"negative pixel size", good.Image, {"500", "-3.8"}, "The pixel size -3.8 um is out of range"},
            {"absurd pixel size", good.Image, {"500", "5000"}, "The pixel size 5000 um is out of range"},
        };

        // As many busy callers as the machine has cores, so every solver is taken.
        QList<std::shared_ptr<QProcess>> busy;
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            const QString image = busyImage(home, QString("busy%1.fits").arg(i), 40 + i);
            busy.append(startCaller({"/solvefile", image, home.Path() + QString("/busy%1.txt").arg(i)}));
            QVERIFY(busy.last()->waitForStarted());
        }
        QTRY_VERIFY_WITH_TIMEOUT(solverRunning(home), 60000);

        QStringList faults;
        for (const auto& c : cases) {
            const QString result = home.Path() + "/result.txt";
            const TRun run = orvane(QStringList{"/solvefile", c.Image, result} + c.Extra);
            const QList<QByteArray> lines = readAll(result).split('\n');
            if (run.ExitCode != 0 || lines.value(0) != "ERROR\r" || !lines.value(1).startsWith(c.Line2))
                faults << QString("%1: exit %2, result %3").arg(c.Name).arg(run.ExitCode)
                              .arg(QString::fromUtf8(lines.mid(0, 2).join('|')));
        }
        const bool busyStillRunning = std::all_of(busy.begin(), busy.end(), [](const auto& p) {
            return p->state() == QProcess::Running;
        });
        for (const auto& p : busy)
            p->terminate();
        for (const auto& p : busy)
            QVERIFY(p->waitForFinished(60000));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY2(busyStillRunning, "an answer waited for a free solver");
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
    }

    // A desktop start (a display, no arguments) while the running instance without a window
    // serves a caller: it says why it waits, a caller that comes meanwhile gets its own
    // answer, the instance ends as soon as its solves are done (not after its linger of a
    // minute) and the desktop program then holds the lock with its window.
    void desktopStartWaitsForTheInstance()
    {
        TTestHome home;
        const QStringList longLinger = {"ORVANE_INSTANCE_LINGER_MS=60000"};
        auto busyCaller = busyCallerSolving(home, 34, longLinger);
        QVERIFY(busyCaller);
        const TField good = render(home, "good.fits", 150.1, 22.2, 9);
        QVERIFY(!good.Truth.isEmpty());
        const qint64 instance = instancePid(home);
        QVERIFY(instance != 0);

        auto desktop = startCaller({}, {"QT_QPA_PLATFORM=offscreen"});
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(desktop->readAllStandardError()))
                                     .contains("Orvane is finishing 1 solve(s) for other programs"),
                                 30000);
        QCOMPARE(desktop->state(), QProcess::Running);

        auto meanwhile = startCaller({"/solvefile", good.Image, home.Path() + "/good.txt",
                                      QString::number(focalFor(9, 5)), "5"}, longLinger);
        QVERIFY(meanwhile->waitForFinished(300000));
        QString why;
        QVERIFY2(ownAnswer(good, home.Path() + "/good.txt", &why),
                 qPrintable(why + "\n" + meanwhile->readAllStandardError()));
        QCOMPARE(meanwhile->exitCode(), 0);
        QCOMPARE(desktop->state(), QProcess::Running);

        busyCaller->terminate();
        QVERIFY(busyCaller->waitForFinished(60000));
        // Well within the instance's linger.
        QTRY_COMPARE_WITH_TIMEOUT(instancePid(home), desktop->processId(), 30000);
        QVERIFY2(instanceLog(home).contains("running instance ended"), qPrintable(instanceLog(home)));

        desktop->terminate();
        QVERIFY(desktop->waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
    }

    // A desktop start gives up after its limit while the instance is still busy: it says
    // why (standard error and a box) and leaves the instance and its caller alone.
    void desktopStartGivesUpOnABusyInstance()
    {
        TTestHome home;
        auto busyCaller = busyCallerSolving(home, 35);
        QVERIFY(busyCaller);
        const qint64 instance = instancePid(home);
        QVERIFY(instance != 0);

        auto desktop = startCaller({}, {"QT_QPA_PLATFORM=offscreen", "ORVANE_DESKTOP_WAIT_SECONDS=3"});
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(desktop->readAllStandardError()))
                                     .contains("Orvane cannot open its window: it is still solving for other "
                                               "programs after 3 seconds."),
                                 60000);
        QCOMPARE(instancePid(home), instance);
        QCOMPARE(busyCaller->state(), QProcess::Running);
        desktop->kill();  // its box waits for a click
        QVERIFY(desktop->waitForFinished(60000));
        QCOMPARE(busyCaller->state(), QProcess::Running);
        busyCaller->terminate();
        QVERIFY(busyCaller->waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
    }

    // A holder of the lock that never answers (a window that cannot listen, say) is not
    // waited for long: the desktop start says Orvane is already running and ends.
    void desktopStartWithAnUnreachableHolder()
    {
        TTestHome home;
        QLockFile lock(home.ConfigFolder() + "/ORVS/ReduzEdevod.lock");
        QVERIFY(QDir().mkpath(home.ConfigFolder() + "/ORVS"));
        QVERIFY(lock.tryLock(0));
        const TRun run = orvane({}, {"QT_QPA_PLATFORM=offscreen", "ORVANE_DESKTOP_WAIT_SECONDS=600"});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.Err.contains("Orvane is already running."), qPrintable(run.Err));
        QVERIFY(!run.Err.contains("finishing"));
    }

    // Ten callers at once with mixed images (FITS of three kinds, JPEG): two are killed
    // mid-solve by different signals, one is stopped with SIGSTOP and continued later.
    // Every other caller gets its own answer, the stopped one too once continued, the
    // killed ones end without a result, and no process is left.
    // Callers that all find nobody listening start one instance between them, not one
    // each, and the log of the instance that serves them is its own, whole.
    void simultaneousCallersStartOneInstance()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const TField field = render(home, "field.fits", 120.5, 12.5, 10, "fits16", 800, 600);
        QVERIFY(!field.Truth.isEmpty());
        QList<std::shared_ptr<QProcess>> callers;
        for (int i = 0; i < 6; ++i)
            callers.append(startCaller({"/solvefile", field.Image, home.Path() + QString("/r%1.txt").arg(i),
                                        QString::number(focalFor(field.Scale, 5)), "5"}));
        for (int i = 0; i < 6; ++i) {
            QVERIFY(callers[i]->waitForFinished(300000));
            QString why;
            QVERIFY2(ownAnswer(field, home.Path() + QString("/r%1.txt").arg(i), &why),
                     qPrintable(why + "\n" + callers[i]->readAllStandardError()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
        const QString log = instanceLog(home);
        QCOMPARE(log.count(QRegularExpression("running instance \\d+ started")), 1);
        QVERIFY2(!log.contains("another process is the running instance"), qPrintable(log));
        QVERIFY2(log.contains("running instance ended"), qPrintable(log));
    }

    void tenCallersSomeKilledOneStopped()
    {
        TTestHome home;
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=5", "FocalLength=200"}).ExitCode, 0);
        const QStringList formats = {"fits16", "fits8", "fitsfloat", "jpeg"};
        QList<TField> fields;
        for (int i = 0; i < 8; ++i) {
            const QString format = formats[i % formats.size()];
            const QString name = QString("field%1.%2").arg(i).arg(format == "jpeg" ? "jpg" : "fits");
            fields.append(render(home, name, 20.0 + 40 * i, -30.0 + 8 * i, 8 + i % 3, format, 1000, 800));
            QVERIFY(!fields.last().Truth.isEmpty());
        }
        QList<std::shared_ptr<QProcess>> callers;
        for (int i = 0; i < 2; ++i)
            callers.append(startCaller({"/solvefile", busyImage(home, QString("busy%1.fits").arg(i), 50 + i),
                                        home.Path() + QString("/busy%1.txt").arg(i)}));
        for (int i = 0; i < 8; ++i)
            callers.append(startCaller({"/solvefile", fields[i].Image, home.Path() + QString("/r%1.txt").arg(i),
                                        QString::number(focalFor(fields[i].Scale, 5)), "5"}));
        QTRY_VERIFY_WITH_TIMEOUT(solverRunning(home), 60000);
        QTest::qWait(500);
        ::kill(pid_t(callers[0]->processId()), SIGKILL);
        ::kill(pid_t(callers[1]->processId()), SIGTERM);
        const pid_t stopped = pid_t(callers[9]->processId());
        ::kill(stopped, SIGSTOP);
        for (int i = 0; i < 2; ++i)
            QVERIFY(callers[i]->waitForFinished(60000));
        for (int i = 2; i < 9; ++i)
            QVERIFY(callers[i]->waitForFinished(600000));
        ::kill(stopped, SIGCONT);
        QVERIFY(callers[9]->waitForFinished(300000));
        for (int i = 0; i < 2; ++i)
            QVERIFY(!QFile::exists(home.Path() + QString("/busy%1.txt").arg(i)));
        for (int i = 0; i < 8; ++i) {
            QString why;
            QVERIFY2(ownAnswer(fields[i], home.Path() + QString("/r%1.txt").arg(i), &why),
                     qPrintable(why + "\n" + callers[i + 2]->readAllStandardError()));
            QCOMPARE(callers[i + 2]->exitCode(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(processesOfHome(home), 0, 60000);
        QVERIFY2(instanceLog(home).contains("running instance ended"), qPrintable(instanceLog(home)));
    }
};

QTEST_GUILESS_MAIN(TestSolveFileCallers)
#include "tst_solvefilecallers.moc"
