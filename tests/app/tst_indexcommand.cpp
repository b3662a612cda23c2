// "orvane /sfindex": the program itself, run as a script would run it, against a download
// server on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "install/IndexCatalogue.h"
#include "install/IndexInstallJob.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Code starts at -1 so that a run that timed out, for which orvane returns a default TRun, fails
// both the exit-code-0 and the exit-code-1 checks.
struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// An unreadable or missing file yields an empty array, so a failed read shows up as a failed
// comparison rather than an error.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary folder is deleted when this returns, so the archive's bytes are read inside it; a
// failed zip build yields an empty body.
QByteArray indexArchive(const QString& name)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    return BuildSingleFileZip(path, name, IndexFileBytes(name, 5000)) ? readAll(path) : QByteArray();
}

// Runs orvane while this process's event loop keeps the test server answering.
TRun orvane(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The display variables are removed so the child runs without a display, as a script would run
    // it.
    e.remove("DISPLAY");
    e.remove("WAYLAND_DISPLAY");
    // Points the system index search under the test home by default; an env entry given by the
    // caller is applied after this and replaces it.
    e.insert("ORVANE_SYSTEM_INDEX_DIRS", qEnvironmentVariable("ORVANE_HOME") + "/no-system-files");
    // Each entry splits at its first '=' only, so a value that itself contains '=' is kept whole.
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    // The spy exists before start so a quick exit is not missed; waiting on it runs this process's
    // event loop, which is what lets the in-process test server answer the child.
    QSignalSpy done(&p, &QProcess::finished);
    p.start(TestData::OrvaneBinary(), args);
    // After 120 s the child is killed and reaped, and the default TRun with Code -1 is returned.
    if (!done.wait(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Grid rows start with a two-character marker column, "* " or two spaces, so the name is matched
// from the third character; the trailing space stops "index-4203" from matching a longer name such
// as "index-4203-05". Returns an empty string if no row matches.
QString gridLine(const QString& out, const QString& name)
{
    for (const QString& line : out.split('\n'))
        if (line.mid(2).startsWith(name + ' '))
            return line;
    return {};
}

}  // namespace

class TestIndexCommand : public QObject {
    Q_OBJECT
private slots:
    void listsTheGridAndMarksTheRange()
    {
        TTestHome home;
        TProgramSettings s;
        // A one-byte file with a series name counts as present, which is why the index-4203 row
        // shows 1 present and 47 missing.
        QDir().mkpath(s.IndexFolder);
        QFile f(s.IndexFolder + "/index-4203-05.fits");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        const TRun r = orvane({"/sfindex", "1000", "7.4", "1000", "1000"});
        QCOMPARE(r.Code, 0);
        // The field from the true 7.4 mm chip: trunc(7.4 x 3438 / 1000) = 25'; mid 25, a fifth 5:
        // 4203 .. 4207, 48 x 2 + 12 x 3 files less the one present.
        QVERIFY2(r.Out.startsWith("Field of view 25 ' x 25 ' (chip 7 x 7 mm, focal length 1000 mm); series index-4203 to index-4207 (marked *), 131 files missing"), qPrintable(r.Out));
        // Rows outside the range carry no marker, so their leading spaces vanish under
        // simplified().
        QCOMPARE(gridLine(r.Out, "index-4201").simplified(), QStringLiteral("index-4201 2.8 ' 4.0 ' 48 0 48"));
        QCOMPARE(gridLine(r.Out, "index-4203").simplified(), QStringLiteral("* index-4203 5.6 ' 8.0 ' 48 1 47 2.4 GB 47 missing"));
        QCOMPARE(gridLine(r.Out, "index-4209").simplified(), QStringLiteral("index-4209 0.7 \u00B0 1.0 \u00B0 1 0 1"));
        QCOMPARE(gridLine(r.Out, "index-4100").simplified(), QStringLiteral("index-4100 33.3 \u00B0 180.0 \u00B0 13 0 13"));
        // Exactly the five series 4203 to 4207 carry the marker.
        QCOMPARE(r.Out.count("\n* "), 5);
    }

    void refusesWhatIsNotOptics_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("three numbers") << QStringList{"1000", "7.4", "1000"};
        QTest::newRow("not a number") << QStringList{"1000", "seven", "1000", "1000"};
        QTest::newRow("zero") << QStringList{"0", "7.4", "1000", "1000"};
        QTest::newRow("unknown word") << QStringList{"1000", "7.4", "1000", "1000", "now"};
    }
    // Every data row must fail with exit 1, print the usage on stderr and print nothing on stdout.
    void refusesWhatIsNotOptics()
    {
        QFETCH(QStringList, args);
        TTestHome home;
        const TRun r = orvane(QStringList{"/sfindex"} + args);
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("usage: orvane /sfindex"), qPrintable(r.Err));
        QCOMPARE(r.Out, QString());
    }

    // 200 mm, 3.8 um, 4000 x 3000: 261' x 195', series 4210 to 4214, one file each. One of
    // them fails on the server: exit 1 and one line naming it; the others are installed.
    void installsFromTheServer()
    {
        TTestHome home;
        TTestHttpServer server;
        QVERIFY(server.Listen());
        // 4212 is never served, so its download fails on the server while the other four succeed.
        for (int id = 4210; id <= 4214; ++id) {
            const QString name = QStringLiteral("index-%1.fits").arg(id);
            if (id != 4212)
                server.Serve("/" + TIndexInstallJob::ArchiveUrlPath(name), indexArchive(name));
        }
        // The server's address is stored in the settings of the test home before any install run
        // reads it.
        QCOMPARE(orvane({"/sfset", "IndexServer=" + server.BaseUrl()}).Code, 0);
        TRun r = orvane({"/sfindex", "200", "3.8", "4000", "3000", "install"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("Downloading index-4210.fits... (1 of 5)\nInstalling index-4210.fits...\n"), qPrintable(r.Err));
        QVERIFY2(r.Err.contains("Downloading index-4214.fits... (5 of 5)"), qPrintable(r.Err));
        QCOMPARE(r.Err.count("Failed "), 1);
        QVERIFY2(r.Err.contains("Failed index-4212.fits: "), qPrintable(r.Err));
        QCOMPARE(r.Err.count("index-4212.fits"), 2);  // its progress line and its failure
        TProgramSettings s;
        for (int id : {4210, 4211, 4213, 4214})
            QVERIFY(IndexFilePresent(s.IndexFolder + QStringLiteral("/index-%1.fits").arg(id)));
        QVERIFY(!QFileInfo::exists(s.IndexFolder + "/index-4212.fits"));

        // The missing file appears on the server: the next run fetches only it and succeeds.
        server.Serve("/" + TIndexInstallJob::ArchiveUrlPath("index-4212.fits"), indexArchive("index-4212.fits"));
        // Requests are cleared so that only the second run's paths are compared.
        server.Requests.clear();
        r = orvane({"/sfindex", "200", "3.8", "4000", "3000", "install"});
        QCOMPARE(r.Code, 0);
        QCOMPARE(server.RequestedPaths(), QStringList{"/" + TIndexInstallJob::ArchiveUrlPath("index-4212.fits")});
        QVERIFY2(r.Err.contains("Downloading index-4212.fits... (1 of 1)"), qPrintable(r.Err));
        QVERIFY2(r.Err.contains("Index installation complete."), qPrintable(r.Err));

        // Nothing left to do.
        r = orvane({"/sfindex", "200", "3.8", "4000", "3000", "install"});
        QCOMPARE(r.Code, 0);
        // Requests is not cleared after the second run, so a size of 1 means the third run
        // requested nothing.
        QCOMPARE(server.Requests.size(), 1);
    }

    // A narrow field without a server: the 156 missing files are summed up in one line.
    void longListsAreSummedUp()
    {
        TTestHome home;
        // Overrides the default system index folder set in orvane, so the search uses the test
        // home instead.
        const TRun r = orvane({"/sfindex", "2000", "9", "1024", "1024", "install"}, {"ORVANE_SYSTEM_INDEX_DIRS=" + home.Path()});
        QCOMPARE(r.Code, 1);
        QCOMPARE(r.Err.count("Not installed: "), 1);
        QVERIFY2(r.Err.contains("Not installed: 156 files: index-4202-00.fits .. index-4205-11.fits"), qPrintable(r.Err));
    }

    void fieldTooLargeInstallsNothing()
    {
        TTestHome home;
        // A 5 mm focal length with 9 µm pixels over 6000 px gives a field wider than any series
        // can cover.
        const TRun r = orvane({"/sfindex", "5", "9", "6000", "6000", "install"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("No index series covers a field of 37130 ' x 37130 '"), qPrintable(r.Err));
        QVERIFY2(r.Out.contains("no series covers it"), qPrintable(r.Out));
    }

    // No server set: the system's files are linked and the packages of what is still
    // missing named. The linked index-4110 covers 4210, so 4211 to 4214 remain.
    void withoutServerTheSystemPackagesAreNamed()
    {
        TTestHome home;
        const QString system = home.Path() + "/system";
        QDir().mkpath(system);
        QFile f(system + "/index-tycho2-10.littleendian.fits");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("tycho");
        f.close();
        // The system folder holds one file; it is expected to be linked as index-4110.fits
        // (checked at the end), and that link is what covers 4210.
        const TRun r = orvane({"/sfindex", "200", "3.8", "4000", "3000", "install"}, {"ORVANE_SYSTEM_INDEX_DIRS=" + system});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("1 system index files linked."), qPrintable(r.Err));
        QVERIFY2(r.Err.contains("sudo apt-get install astrometry-data-tycho2-10-19"), qPrintable(r.Err));
        QCOMPARE(r.Err.count("Not installed: "), 4);
        QVERIFY2(!r.Err.contains("Not installed: index-4210"), qPrintable(r.Err));
        QVERIFY2(r.Err.contains("Still missing: index-4211 .. index-4214: 4 files in 4 series."), qPrintable(r.Err));
        TProgramSettings s;
        QCOMPARE(QFileInfo(s.IndexFolder + "/index-4110.fits").symLinkTarget(), system + "/index-tycho2-10.littleendian.fits");
    }
};

// No widgets are needed; the tests only run child processes and a local server.
QTEST_GUILESS_MAIN(TestIndexCommand)
#include "tst_indexcommand.moc"
