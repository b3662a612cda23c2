// The solver package installed from its archive on a local download server, the older
// layout's marker, the older package's index files, and IsProgramInstalled.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "install/SystemPackages.h"
#include "settings/ProgramSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray zipBytes(const QList<TZipEntrySpec>& entries)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/z.zip";
    return BuildZip(path, entries) ? readAll(path) : QByteArray();
}

QStringList tree(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

// The package as the server publishes it: a shell, the home folder as shipped, and an
// archive inside holding the solver's tree (with an entry the unpacking never writes).
QByteArray packageArchive(const QByteArray& nested)
{
    return zipBytes({{"Astrometry/", {}, TZipEntrySpec::Folder},
                     {"Astrometry/bin/bash", "#!/bin/sh\nexec /bin/bash \"$@\"\n", TZipEntrySpec::File, 0, 0755},
                     {"Astrometry/home/user/.profile", "# profile\n"},
                     {"Astrometry/usr.zip", nested}});
}

QByteArray solverTree()
{
    return zipBytes({{"usr/share/astrometry/data/index-4219.fits", "index"},
                     {"usr/bin/tool", "tool"},
                     {"usr/_keep", "never unpacked"},
                     {"usr/_notes.txt", "unpacked"}});
}

}  // namespace

class TestPackageArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home_;
    std::unique_ptr<TTestHttpServer> server_;
    std::unique_ptr<TScriptedMessageBox> box_;
    QNetworkAccessManager network_;

    void publish(const QByteArray& archive, const QByteArray& sum = {})
    {
        server_->Serve("/downloads/Astrometry.zip", archive);
        const QByteArray hex = sum.isEmpty() ? QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() : sum;
        server_->Serve("/downloads/Astrometry.zip.sha256", hex + "  Astrometry.zip\n");
    }

    // How a run ended, as its caller sees it.
    struct TOutcome {
        bool Ok = false;
        QString Error;       // the reason the job leaves for its caller
        QStringList Labels;  // progress texts, each change once
        QStringList Notes;
    };
    TOutcome install(TProgramSettings& s)
    {
        TOutcome outcome;
        TSolverPackageInstall job(s, network_, QUrl(server_->BaseUrl()), s.DataFolder + "/Astrometry.zip");
        job.SetStallTimeout(2);
        QSignalSpy done(&job, &TSolverPackageInstall::finished);
        QObject::connect(&job, &TSolverPackageInstall::progress, [&outcome](int, qint64, qint64, const QString& l) {
            if (outcome.Labels.isEmpty() || outcome.Labels.last() != l)
                outcome.Labels.append(l);
        });
        QObject::connect(&job, &TSolverPackageInstall::note, [&outcome](const QString& t) { outcome.Notes.append(t); });
        job.InstallSolverPackage();
        if (!done.wait(60000)) {
            outcome.Error = "the installation did not end";
            return outcome;
        }
        outcome.Error = job.ErrorText();
        // Ended once, and what it says agrees with how it ended.
        QTest::qWait(0);
        outcome.Ok = done.size() == 1 && done.first().value(0).toBool() && job.Succeeded();
        if (done.size() != 1)
            outcome.Error += " (finished " + QString::number(done.size()) + " times)";
        return outcome;
    }

private slots:
    void init()
    {
        home_ = std::make_unique<TTestHome>();
        server_ = std::make_unique<TTestHttpServer>();
        QVERIFY(server_->Listen());
        box_ = std::make_unique<TScriptedMessageBox>();
    }
    void cleanup()
    {
        box_.reset();
        server_.reset();
        home_.reset();
    }

    void progressLabel_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing yet") << 1 << qint64(0) << qint64(1000) << "Step 1/2:  (0%)";
        QTest::newRow("unknown size") << 1 << qint64(10) << qint64(-1) << "Step 1/2:  (0%)";
        QTest::newRow("one decimal") << 1 << qint64(453) << qint64(1000) << "Step 1/2:  (45.3%)";
        QTest::newRow("done") << 2 << qint64(3779) << qint64(3779) << "Step 2/2:  (100.0%)";
    }
    void progressLabel()
    {
        QFETCH(int, step);
        QFETCH(qint64, position);
        QFETCH(qint64, maximum);
        QFETCH(QString, label);
        QCOMPARE(PackageProgressLabel(step, position, maximum), label);
    }

    void installsFromTheServer()
    {
        publish(packageArchive(solverTree()));
        TProgramSettings s;
        const TOutcome outcome = install(s);
        QVERIFY2(outcome.Ok, qPrintable(outcome.Error));
        const QStringList& labels = outcome.Labels;
        const QString root = s.SolverRoot;
        QCOMPARE(readAll(root + "usr/share/astrometry/data/index-4219.fits"), QByteArray("index"));
        QCOMPARE(readAll(root + "usr/_notes.txt"), QByteArray("unpacked"));
        QVERIFY(!QFileInfo::exists(root + "usr/_keep"));
        QVERIFY(!QFileInfo::exists(root + "usr.zip"));
        QVERIFY(QFileInfo(root + "bin/bash").isExecutable());
        // The shipped home folder becomes the user's, with the marker in it.
        QVERIFY(!QFileInfo::exists(root + "home/user") || s.UserName == "user");
        QCOMPARE(readAll(root + "home/" + s.UserName + "/.profile"), QByteArray("# profile\n"));
        QCOMPARE(readAll(root + "home/" + s.UserName + "/done"), QByteArray("done\n"));
        QVERIFY(QFileInfo(root + "tmp").isDir());
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
        QVERIFY(IsSolverInstalled(s));
        QVERIFY(labels.contains("Step 1/2:  (0%)"));
        QVERIFY(labels.contains("Step 1/2:  (100.0%)"));
        QCOMPARE(labels.last(), QStringLiteral("Step 2/2:  (100.0%)"));
        QCOMPARE(box_->Messages.size(), 0);
        // Nothing outside the package folder and the data folder.
        QCOMPARE(QDir(s.LocalAppDataFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Astrometry", "ReduzEdevod"}));
        // The download carries the program's headers.
        QCOMPARE(server_->Requests.last().Headers.value("user-agent"), QByteArray("Mozilla/5.0 (Windows; U; Windows NT 6.0; it; rv:1.8.1.12)"));
    }

    void archiveAlreadyPresentIsNotDownloaded()
    {
        const QByteArray archive = packageArchive(solverTree());
        publish(archive);
        TProgramSettings s;
        writeFile(s.DataFolder + "/Astrometry.zip", archive);
        QVERIFY(install(s).Ok);
        QCOMPARE(server_->RequestedPaths(), QStringList{"/downloads/Astrometry.zip.sha256"});
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
        QVERIFY(QFileInfo::exists(s.SolverRoot + "usr/bin/tool"));
    }

    void existingHomeIsKept()
    {
        publish(packageArchive(solverTree()));
        TProgramSettings s;
        if (s.UserName == "user")
            QSKIP("the user is called user");
        writeFile(s.SolverRoot + "home/" + s.UserName + "/mine.txt", "mine");
        QVERIFY(install(s).Ok);
        QCOMPARE(readAll(s.SolverRoot + "home/" + s.UserName + "/mine.txt"), QByteArray("mine"));
        QVERIFY(QFileInfo::exists(s.SolverRoot + "home/user/.profile"));
        QCOMPARE(readAll(s.SolverRoot + "home/" + s.UserName + "/done"), QByteArray("done\n"));
    }

    void rerunSkipsNestedFilesThatExist()
    {
        publish(packageArchive(solverTree()));
        TProgramSettings s;
        QVERIFY(install(s).Ok);
        writeFile(s.SolverRoot + "usr/bin/tool", "changed by the user");
        QFile::remove(s.SolverRoot + "usr/_notes.txt");
        QVERIFY(install(s).Ok);
        QCOMPARE(readAll(s.SolverRoot + "usr/bin/tool"), QByteArray("changed by the user"));
        QCOMPARE(readAll(s.SolverRoot + "usr/_notes.txt"), QByteArray("unpacked"));
    }

    void damagedNestedArchiveStopsOnlyItself()
    {
        QByteArray nested = zipBytes({{"usr/first.txt", "first"}, {"usr/second.fits", IndexFileBytes("s", 200000)}});
        nested.replace(nested.size() / 2, 64, QByteArray(64, '\x33'));
        publish(packageArchive(nested));
        TProgramSettings s;
        const TOutcome outcome = install(s);
        QVERIFY2(outcome.Ok, qPrintable(outcome.Error));
        QCOMPARE(readAll(s.SolverRoot + "usr/first.txt"), QByteArray("first"));
        QVERIFY(!QFileInfo::exists(s.SolverRoot + "usr/second.fits"));
        QVERIFY(!QFileInfo::exists(s.SolverRoot + "usr.zip"));
        QVERIFY(IsSolverInstalled(s));
        QCOMPARE(box_->Messages.size(), 0);
        // Told, though it did not stop the installation.
        QCOMPARE(outcome.Notes.size(), 1);
        QVERIFY2(outcome.Notes.first().contains("usr.zip was not unpacked completely") && outcome.Notes.first().contains("second.fits"),
                 qPrintable(outcome.Notes.first()));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("sum");  // empty: the right one
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QByteArray good = packageArchive(solverTree());
        QTest::newRow("wrong sum") << good << QByteArray(64, 'a') << 200 << "does not match";
        QTest::newRow("no sum file") << good << QByteArray("-") << 200 << "published sum";
        QTest::newRow("archive missing") << QByteArray() << QByteArray() << 404 << "Not Found";
        QTest::newRow("entry outside the package") << zipBytes({{"Astrometry/bin/bash", "x"}, {"ReduzEdevod/ReduzEdevod.db", "x"}})
                                                   << QByteArray() << 200 << "outside the archive's folder";
        QTest::newRow("zip slip") << zipBytes({{"Astrometry/../../evil", "x"}}) << QByteArray() << 200 << "climbs out";
        // Refused halfway through the unpacking: what was written before goes again.
        QTest::newRow("damaged entry after good ones")
            << [] {
                   QByteArray bytes = zipBytes({{"Astrometry/bin/bash", "#!/bin/sh\n"},
                                                {"Astrometry/home/user/.profile", "# profile\n"},
                                                {"Astrometry/usr/share/big.fits", IndexFileBytes("big", 300000)}});
                   // Damage the big entry's data (the directory at the end stays whole).
                   bytes.replace(bytes.size() / 2, 64, QByteArray(64, '\x33'));
                   return bytes;
               }()
            << QByteArray() << 200 << "big.fits";
    }
    void refusals()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, sum);
        QFETCH(int, status);
        QFETCH(QString, message);
        publish(archive, sum);
        if (sum == "-")
            server_->Route("/downloads/Astrometry.zip.sha256", TTestHttpServer::TRoute{404});
        if (status != 200)
            server_->Route("/downloads/Astrometry.zip", TTestHttpServer::TRoute{status});
        TProgramSettings s;
        const QStringList before = tree(home_->Path());
        const TOutcome outcome = install(s);
        QVERIFY(!outcome.Ok);
        const QString& error = outcome.Error;
        // The running work shows nothing: its caller says the reason.
        QCOMPARE(box_->Messages.size(), 0);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!IsSolverInstalled(s));
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
        QStringList after = tree(home_->Path());
        after.removeAll("data/Astrometry");  // the package folder and the data folder may have been made
        after.removeAll("data/ReduzEdevod");
        QCOMPARE(after, before);
    }

    void abortIsQuiet()
    {
        TTestHttpServer::TRoute slow;
        slow.Body = packageArchive(zipBytes({{"usr/big.fits", IndexFileBytes("b", 2 << 20)}}));
        slow.ChunkBytes = 16384;
        slow.ChunkDelayMs = 5;
        publish(slow.Body);
        server_->Route("/downloads/Astrometry.zip", slow);
        TProgramSettings s;
        TSolverPackageInstall job(s, network_, QUrl(server_->BaseUrl()), s.DataFolder + "/Astrometry.zip");
        QSignalSpy done(&job, &TSolverPackageInstall::finished);
        QObject::connect(&job, &TSolverPackageInstall::progress, [&job](int step, qint64 position) {
            if (step == 1 && position > 0)
                job.Abort();
        });
        job.InstallSolverPackage();
        QVERIFY(done.wait(30000));
        QVERIFY(!job.Succeeded());
        QVERIFY(job.Aborted());
        QCOMPARE(box_->Messages.size(), 0);
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip.part"));
    }

    // A transfer that gets no more data says it stalled, for the sum and the archive alike,
    // and leaves nothing behind.
    void stalledTransferSaysSo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("archive") << "/downloads/Astrometry.zip";
        QTest::newRow("published sum") << "/downloads/Astrometry.zip.sha256";
    }
    void stalledTransferSaysSo()
    {
        QFETCH(QString, path);
        const QByteArray archive = packageArchive(solverTree());
        publish(archive);
        TTestHttpServer::TRoute cut;
        cut.Body = path.endsWith(".sha256") ? QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() : archive;
        cut.CloseAfter = cut.Body.size() / 2;
        cut.StayOpenAfterCut = true;
        server_->Route(path, cut);
        TProgramSettings s;
        const QStringList before = tree(home_->Path());
        const TOutcome outcome = install(s);
        QVERIFY(!outcome.Ok);
        const QString& error = outcome.Error;
        QVERIFY2(error.contains("the download stalled: no data came for 2 s"), qPrintable(error));
        QVERIFY2(!error.contains("Operation canceled"), qPrintable(error));
        QCOMPARE(box_->Messages.size(), 0);
        QVERIFY(!IsSolverInstalled(s));
        QStringList after = tree(home_->Path());
        after.removeAll("data/Astrometry");
        after.removeAll("data/ReduzEdevod");
        QCOMPARE(after, before);
    }

    // Stopped while unpacking, in the package's own archive or in the one inside it: no
    // part of the package stays, a file that was there before stays, and the stop is no
    // failure to report.
    void abortWhileUnpackingLeavesNoPartialPackage_data()
    {
        QTest::addColumn<int>("abortAtFile");
        // The package writes bin/bash, home/user/.profile, usr.zip, then usr.zip's three.
        QTest::newRow("package archive") << 2;
        QTest::newRow("archive inside") << 5;
    }
    void abortWhileUnpackingLeavesNoPartialPackage()
    {
        QFETCH(int, abortAtFile);
        publish(packageArchive(solverTree()));
        TProgramSettings s;
        writeFile(s.SolverRoot + "mine.txt", "mine");
        writeFile(s.SolverRoot + "bin/bash", "an older shell");
        QStringList before = tree(home_->Path());
        before.removeAll("data/ReduzEdevod");
        TSolverPackageInstall job(s, network_, QUrl(server_->BaseUrl()), s.DataFolder + "/Astrometry.zip");
        QSignalSpy done(&job, &TSolverPackageInstall::finished);
        bool aborted = false;
        QObject::connect(&job, &TSolverPackageInstall::progress, [&](int step, qint64 position) {
            if (step == 2 && position == abortAtFile && !aborted) {
                aborted = true;
                job.Abort();
            }
        });
        job.InstallSolverPackage();
        QVERIFY(done.wait(30000));
        QVERIFY(aborted);
        QVERIFY(!job.Succeeded());
        QVERIFY(job.Aborted());
        QCOMPARE(job.ErrorText(), QString());
        QCOMPARE(box_->Messages.size(), 0);
        QVERIFY(!IsSolverInstalled(s));
        QStringList after = tree(home_->Path());
        after.removeAll("data/ReduzEdevod");  // the data folder may have been made
        QCOMPARE(after, before);
        QCOMPARE(readAll(s.SolverRoot + "mine.txt"), QByteArray("mine"));
        // Replaced by a complete file of the package before the stop, never removed.
        QVERIFY(QFileInfo(s.SolverRoot + "bin/bash").isFile());
    }

    // Without a window the failure is told in the job's own words on standard error (and to
    // the callers of the running instance), and the run says it could not go on.
    void headlessFailureIsTold()
    {
        publish(packageArchive(solverTree()), QByteArray(64, 'b'));
        QProcess p;
        p.start(TestData::OrvaneBinary(), {"/sfset", "IndexServer=" + server_->BaseUrl(), "FirstSettingsDone=True"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        QVERIFY(TestData::WriteRandomStarField(home_->Path() + "/stars.fits", 400, 300, 40, 5));
        QSignalSpy done(&p, &QProcess::finished);
        p.start(TestData::OrvaneBinary(), {"/solvefile", home_->Path() + "/stars.fits", home_->Path() + "/result.txt"});
        QVERIFY(done.wait(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("Error: Astrometry.zip does not match the sum its server publishes; it is not installed."), qPrintable(err));
        QVERIFY2(err.contains("the solver package could not be installed"), qPrintable(err));
        TProgramSettings s;
        QVERIFY(!IsSolverInstalled(s));
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
    }

    // The program's first run with a download server set installs the package from it
    // before anything else, and goes on when that worked.
    void firstRunInstallsFromTheServer()
    {
        publish(packageArchive(solverTree()));
        QProcess p;
        p.start(TestData::OrvaneBinary(), {"/sfset", "IndexServer=" + server_->BaseUrl(), "FirstSettingsDone=True"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QSignalSpy done(&p, &QProcess::finished);
        // The command-line run without a display, which reports its progress on standard error.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        // An image that passes the caller's own checks, so the request reaches the running
        // instance, whose start-up installs the package (its output is in instance.log).
        QVERIFY(TestData::WriteRandomStarField(home_->Path() + "/stars.fits", 400, 300, 40, 5));
        p.start(TestData::OrvaneBinary(), {"/solvefile", home_->Path() + "/stars.fits", home_->Path() + "/result.txt"});
        QVERIFY(done.wait(120000));
        QFile log(home_->ConfigFolder() + "/ORVS/instance.log");
        QTRY_VERIFY_WITH_TIMEOUT(log.exists(), 10000);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString err = QString::fromUtf8(p.readAllStandardError()) + QString::fromUtf8(log.readAll());
        QVERIFY2(err.contains("Step 1/2:  (0%)") && err.contains("Step 2/2:  (100.0%)"), qPrintable(err));
        TProgramSettings s;
        QVERIFY(IsSolverInstalled(s));
        QVERIFY(QFileInfo::exists(s.SolverRoot + "usr/bin/tool"));
        // The run went on to the solve, which answers in the result file.
        QVERIFY(QFileInfo::exists(home_->Path() + "/result.txt"));
    }

    // Only the older marker of an installed package. No home folder yet: the folder is made
    // and the marker moves, so the package stays installed on the next look as well. A home
    // folder that cannot be made (a file stands in its place): the new marker is not
    // written, so the old one stays and the package does not count as installed. Each
    // answer is asked twice: the second look sees what the first one left.
    void olderMarker_data()
    {
        QTest::addColumn<bool>("homeBlocked");
        QTest::addColumn<bool>("installed");
        QTest::newRow("no home folder yet") << false << true;
        QTest::newRow("home cannot be made") << true << false;
    }
    void olderMarker()
    {
        QFETCH(bool, homeBlocked);
        QFETCH(bool, installed);
        TProgramSettings s;
        writeFile(s.SolverRoot + "opt/ansvr/done", "done\n");
        if (homeBlocked)
            writeFile(s.SolverRoot + "home", "not a folder\n");
        for (int look = 1; look <= 2; ++look) {
            QCOMPARE(IsSolverInstalled(s), installed);
            QCOMPARE(QFileInfo::exists(s.SolverRoot + "home/" + s.UserName + "/done"), installed);
            // Moved: the old folder is gone; kept: the old marker is still there.
            QCOMPARE(QFileInfo::exists(s.SolverRoot + (installed ? "opt/ansvr" : "opt/ansvr/done")), !installed);
        }
    }

    void olderPackageIndexFilesMoveOver()
    {
        TProgramSettings s;
        const QString old = s.LocalAppDataFolder + "/cygwin_ansvr";
        writeFile(old + "/usr/share/astrometry/data/index-4208.fits", "old 4208");
        writeFile(old + "/usr/share/astrometry/data/index-4205-01.fits", "old 4205");
        writeFile(old + "/bin/bash.exe", "x");
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", QFile::encodeName(home_->Path() + "/none"));
        MigrateOldSolverIndexes(s);
        qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
        QCOMPARE(readAll(s.IndexFolder + "/index-4208.fits"), QByteArray("old 4208"));
        QCOMPARE(readAll(s.IndexFolder + "/index-4205-01.fits"), QByteArray("old 4205"));
        QVERIFY(!QFileInfo::exists(old));  // no such package is installed here
    }

    void isProgramInstalled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("installed");
        QTest::newRow("solver package") << "astrometry.net" << true;
        QTest::newRow("letter case ignored") << "Astrometry.NET" << true;
        QTest::newRow("beginning of a name") << "astrometry-data-tycho2-1" << true;
        QTest::newRow("not installed") << "orvane-no-such-package" << false;
        QTest::newRow("the Windows package") << "astrometry.net local solver" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isProgramInstalled()
    {
        QFETCH(QString, name);
        QFETCH(bool, installed);
        if (QStandardPaths::findExecutable("dpkg-query").isEmpty())
            QSKIP("no dpkg-query");
        QCOMPARE(IsProgramInstalled(name), installed);
    }
};

QTEST_GUILESS_MAIN(TestPackageArchive)
#include "tst_packagearchive.moc"
