// The solver package Orvane assembles from the system's Astrometry.net, and the index
// files it links in.
#include "SetupCheck.h"
#include "TestSupport.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

// Parent folders are made first, and any existing file is truncated. A failed open records a test
// failure and returns from this helper only, so the calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TestSolverPackage : public QObject {
    Q_OBJECT
private slots:
    void assembles()
    {
        REQUIRE_SETUP("solve-field");
        TTestHome home;
        TProgramSettings s;
        QVERIFY(!IsSolverInstalled(s));
        // On failure the installation's own error text becomes the failure message.
        const TResult installed = InstallSolverPackage(s);
        QVERIFY2(installed.Ok(), qPrintable(installed.Error()));
        QVERIFY(IsSolverInstalled(s));
        // The package must contain these folders as real directories after assembly.
        for (const char* folder : {"temp", "tmp", "usr/share/astrometry/data"})
            QVERIFY2(QFileInfo(s.SolverRoot + folder).isDir(), folder);

        QFile config(s.SolverRoot + "etc/astrometry.cfg");
        QVERIFY(config.open(QIODevice::ReadOnly));
        // The trailing newline makes the match require a whole add_path line ending exactly at the
        // index folder, not a longer path that starts with it.
        QVERIFY(config.readAll().contains("add_path " + s.IndexFolder.toUtf8() + "\n"));

        // The shell runs the system's bash with HOME and TMPDIR inside the package.
        QProcess shell;
        // With --login, the login startup files run, and the printed "HOME|TMPDIR" is compared to
        // paths under the package. SolverRoot ends with a slash (it is joined directly to
        // "bin/bash"), so cleanPath drops that slash before "/home/" and "/tmp" are added.
        shell.start(s.SolverRoot + "bin/bash", {"--login", "-c", "echo \"$HOME|$TMPDIR\""});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(),
                 QDir::cleanPath(s.SolverRoot) + "/home/" + s.UserName + "|" + QDir::cleanPath(s.SolverRoot) + "/tmp");
    }

    // A marker at the older place opt/ansvr/done must still count as installed. The check moves it
    // to home/<user>/done, whose folder is made beforehand, and removes opt/ansvr. The second
    // check then passes on the moved marker alone.
    void olderMarkerIsMoved()
    {
        TTestHome home;
        TProgramSettings s;
        writeFile(s.SolverRoot + "opt/ansvr/done", "done\n");
        QDir().mkpath(s.SolverRoot + "home/" + s.UserName);
        QVERIFY(IsSolverInstalled(s));
        QVERIFY(QFile::exists(s.SolverRoot + "home/" + s.UserName + "/done"));
        QVERIFY(!QFileInfo::exists(s.SolverRoot + "opt/ansvr"));
        QVERIFY(IsSolverInstalled(s));
    }

    void indexFilesPresent_data()
    {
        // "name:0" is split with section(':', 0, 0) to get the file name and is written empty; any
        // other name gets the single byte "x".
        QTest::addColumn<QStringList>("files");  // name, or name:0 for an empty file
        QTest::addColumn<bool>("present");
        // Rows: one non-empty Tycho-2 or 2MASS series file is enough. Empty files, other series
        // and no files give false.
        QTest::newRow("Tycho-2 series") << QStringList{"index-4107.fits"} << true;
        QTest::newRow("2MASS series") << QStringList{"index-4205-03.fits"} << true;
        QTest::newRow("empty files do not count") << QStringList{"index-4107.fits:0", "index-4208.fits:0"} << false;
        QTest::newRow("other series do not count") << QStringList{"index-5001-00.fits", "index-tycho2-07.littleendian.fits"} << false;
        QTest::newRow("no files") << QStringList{} << false;
    }
    void indexFilesPresent()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, present);
        TTestHome home;
        const QString folder = home.Path() + "/idx";
        QDir().mkpath(folder);
        for (const QString& f : files)
            writeFile(folder + '/' + f.section(':', 0, 0), f.endsWith(":0") ? QByteArray() : QByteArray("x"));
        QCOMPARE(IndexFilesInFolder(folder), present);
        // A folder that does not exist gives false rather than an error.
        QVERIFY(!IndexFilesInFolder(home.Path() + "/missing"));
    }

    // Debian's file names become the series names the solver looks for.
    void systemIndexFilesAreLinked()
    {
        TTestHome home;
        const QString system = home.Path() + "/system";
        writeFile(system + "/index-tycho2-07.littleendian.fits", "tycho 07");
        writeFile(system + "/index-tycho2-19.littleendian.fits", "tycho 19");
        writeFile(system + "/index-4205-03.fits", "2mass");
        writeFile(system + "/index-tycho2-08.bigendian.fits", "wrong byte order");
        writeFile(system + "/index-5001-00.fits", "gaia");
        writeFile(system + "/index-tycho2-09.littleendian.fits", "");
        // The environment variable points the migration at this test's own folder of system files
        // instead of the system's.
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", system.toUtf8());
        TProgramSettings s;
        // Six files are offered and three are linked. tycho2-07 becomes index-4107, tycho2-19
        // becomes index-4119, and index-4205-03 keeps its name. The big-endian file, the 5001
        // series and the empty tycho2-09 are passed over.
        QCOMPARE(MigrateOldSolverIndexes(s), 3);
        QStringList linked = QDir(s.IndexFolder).entryList(QDir::Files);
        linked.sort();
        QCOMPARE(linked, QStringList({"index-4107.fits", "index-4119.fits", "index-4205-03.fits"}));
        // The new name is a link to the system file itself, not a copy.
        QCOMPARE(QFileInfo(s.IndexFolder + "/index-4119.fits").symLinkTarget(),
                 system + "/index-tycho2-19.littleendian.fits");
        // Nothing more happens once index files are there.
        QCOMPARE(MigrateOldSolverIndexes(s), 0);
        qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
    }
};

QTEST_GUILESS_MAIN(TestSolverPackage)
#include "tst_solverpackage.moc"
