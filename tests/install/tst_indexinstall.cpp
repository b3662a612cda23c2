// Installing index files from a download server on 127.0.0.1 that serves real archives:
// which archives are fetched, what a stop leaves, how faulty servers and archives are
// reported, and the version report that must never hold an installation up.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "app/StartUp.h"
#include "install/FileDownload.h"
#include "install/IndexCatalogue.h"
#include "install/IndexInstallJob.h"
#include "install/ServiceClient.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// Registering TRoute as a metatype lets it serve as a QTest data column, as the faulty server and
// archive rows do with whole route settings.
Q_DECLARE_METATYPE(TTestHttpServer::TRoute)

namespace {

// A failed QVERIFY here only returns from this helper. The failure is still recorded, but the
// calling test goes on. The parent folders are made first so that opening a file in a folder that
// does not exist yet does not fail.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Yields an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The archive of one index file, as the server holds it.
QByteArray indexArchive(const QString& indexFile, int size = 20000)
{
    // The zip is built in a temporary folder that is deleted when this returns, so its bytes are
    // read out first. If building fails, the result is empty, and the server would then serve an
    // empty body.
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    if (!BuildSingleFileZip(path, indexFile, IndexFileBytes(indexFile, size)))
        return {};
    return readAll(path);
}

// Like indexArchive, but for any list of entries, so the tests can shape hostile or multi-file
// archives.
QByteArray archiveOf(const QList<TZipEntrySpec>& entries)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    if (!BuildZip(path, entries))
        return {};
    return readAll(path);
}

// The leading slash makes the path match the paths the server records, so RequestedPaths can be
// compared with these strings directly.
QString urlPath(const QString& indexFile)
{
    return "/" + TIndexInstallJob::ArchiveUrlPath(indexFile);
}

// Files in the index folder that are neither index files nor expected: archives, partial
// downloads, temporary files.
QStringList leftovers(const QString& folder)
{
    // Hidden and system files are listed too, so leftover dot-files count.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // For example, "index-4210.fits.part" and "index-4210.zip" stay in the list because they do
    // not end in ".fits". "index-4210.fits" is dropped.
    names.removeIf([](const QString& n) { return n.startsWith("index-") && n.endsWith(".fits"); });
    return names;
}

// Collects what one run signalled, in the order it came, so a test can compare whole lists.
struct TRunLog {
    // Only non-empty label texts are kept; run filters out the empty ones.
    QStringList Labels;
    QStringList Failures;  // file: message
    QStringList Notes;
};

// Records each SetVersion call as one pipe-joined string, such as "4711|pc|me|1.0", so one
// comparison checks both the number of calls and their arguments.
class TRecordingService : public TServiceClient {
public:
    void SetVersion(int cod, const QString& computer, const QString& user, const QString& version) override
    {
        Calls.append(QStringLiteral("%1|%2|%3|%4").arg(cod).arg(computer, user, version));
    }
    QStringList Calls;
};

}  // namespace

// init gives each test a fresh home, settings and server, and reloads catalogue_; network_ lives
// as long as the test object.
class TestIndexInstall : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home_;
    // Created after the test home in init and reset before it in cleanup.
    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TTestHttpServer> server_;
    QNetworkAccessManager network_;
    // Holds the series rows that Start receives; its local file counts are only current after
    // Recount.
    TIndexCatalogue catalogue_;

    // Every file the tests write or check lives under this folder.
    QString folder() const { return settings_->IndexFolder; }

    // Runs the job over first..last; aborts when abortAt says so.
    TRunLog run(int first, int last, int missing, std::function<void(TIndexInstallJob&)> setup = {})
    {
        // Returned by value after the job is gone; the connected lambdas write into it only while
        // the job exists.
        TRunLog log;
        // Recounting first makes the rows passed to Start reflect the files the test has just
        // written or removed.
        catalogue_.Recount(folder());
        TIndexInstallJob job(network_, QUrl(server_->BaseUrl()), folder());
        // The two-second stall limit is what the expected message "no data came for 2 s" in the
        // faulty server rows depends on.
        job.SetStallTimeout(2);
        // The connections capture log by reference, which holds because the job is destroyed at
        // the end of this function, before log leaves it.
        QObject::connect(&job, &TIndexInstallJob::labelChanged, [&](const QString& t) {
            if (!t.isEmpty())
                log.Labels.append(t);
        });
        QObject::connect(&job, &TIndexInstallJob::archiveFailed, [&](const QString& f, const QString& m) {
            log.Failures.append(f + ": " + m);
        });
        QObject::connect(&job, &TIndexInstallJob::archiveNote, [&](const QString& t) { log.Notes.append(t); });
        // Runs before the spy and Start, so signal connections a test adds see the whole run.
        if (setup)
            setup(job);
        // The spy is connected before Start, so no emission of finished is missed.
        QSignalSpy done(&job, &TIndexInstallJob::finished);
        // The last argument is the number of missing files; the expected labels such as "(1 of 4)"
        // show it as the total.
        job.Start(catalogue_.Rows(), first, last, missing);
        // A run that hangs becomes a failure entry, and every test's comparison of Failures with
        // an empty list then reports it.
        if (!done.wait(60000))
            log.Failures.append("the run did not finish");
        return log;
    }

private slots:
    void init()
    {
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        (void)UpgradeDatabase(*settings_);
        QVERIFY(catalogue_.Load(*settings_).Ok());
        server_ = std::make_unique<TTestHttpServer>();
        QVERIFY(server_->Listen());
    }
    void cleanup()
    {
        // Resets in the reverse order of init.
        server_.reset();
        settings_.reset();
        home_.reset();
    }

    void baseAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");  // empty: refused
        QTest::newRow("host only") << "files.example.org" << "http://files.example.org/";
        QTest::newRow("http path") << "http://127.0.0.1:8080/mirror" << "http://127.0.0.1:8080/mirror/";
        QTest::newRow("https kept") << "https://files.example.org/a/" << "https://files.example.org/a/";
        QTest::newRow("blanks") << "  http://h/  " << "http://h/";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("file scheme") << "file:///etc/" << "";
        QTest::newRow("ftp") << "ftp://h/" << "";
    }
    void baseAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const TExpected<QUrl> base = DownloadBaseUrl(text);
        // A refused text gives an empty QUrl, whose string is empty, matching the rows whose url
        // column is empty.
        QCOMPARE(base.ValueOr({}).toString(), url);
        // Exactly one of the two is set: an error text when refused, a URL otherwise.
        QCOMPARE(base.Error().isEmpty(), !url.isEmpty());
    }

    // Every file of 4202..4207 present but number 3 of 4203: one archive, "1 of 1".
    void oneMissingFileFetchesOneArchive()
    {
        // A one-byte "x" counts as present (unlike the empty file in emptyFileIsFetchedAgain), so
        // only index-4203-03 is missing from the six series.
        for (const TIndexSeries& row : catalogue_.Rows())
            if (row.OrderId >= 4202 && row.OrderId <= 4207)
                for (const QString& name : SeriesFileNames(row))
                    if (name != "index-4203-03.fits")
                        writeFile(folder() + '/' + name, "x");
        // Only that archive is served, so any other request would show up in RequestedPaths and
        // fail the comparison below.
        server_->Serve(urlPath("index-4203-03.fits"), indexArchive("index-4203-03.fits"));
        catalogue_.Recount(folder());
        const TRunLog log = run(4202, 4207, 1);
        QCOMPARE(log.Failures, QStringList{});
        QCOMPARE(server_->RequestedPaths(), QStringList{urlPath("index-4203-03.fits")});
        // Exactly two labels: the download with its counter, then the installation.
        QCOMPARE(log.Labels, QStringList({"Downloading index-4203-03.fits... (1 of 1)", "Installing index-4203-03.fits..."}));
        QCOMPARE(readAll(folder() + "/index-4203-03.fits"), IndexFileBytes("index-4203-03.fits", 20000));
        QCOMPARE(leftovers(folder()), QStringList{});
        // The requests carry the program's user agent and accept header.
        const TTestHttpServer::TRequest& r = server_->Requests.first();
        QCOMPARE(r.Headers.value("user-agent"), DownloadUserAgent);
        QCOMPARE(r.Headers.value("accept"), DownloadAccept);
    }

    void emptyFileIsFetchedAgain()
    {
        // A zero-length file is treated as missing, so the run fetches it even though a file of
        // that name exists.
        writeFile(folder() + "/index-4210.fits", "");
        server_->Serve(urlPath("index-4210.fits"), indexArchive("index-4210.fits"));
        const TRunLog log = run(4210, 4210, 1);
        QCOMPARE(log.Failures, QStringList{});
        QCOMPARE(server_->RequestedPaths(), QStringList{urlPath("index-4210.fits")});
        // 20000 is indexArchive's default size, so the installed file came from the archive.
        QCOMPARE(QFileInfo(folder() + "/index-4210.fits").size(), qint64(20000));
    }

    void tychoArchiveHoldsTheSeries()
    {
        QList<TZipEntrySpec> entries;
        // With n from 7 to 19, the field width 2 with '0' fill gives names from index-4107.fits to
        // index-4119.fits: 13 entries in the one 4100 archive.
        for (int n = 7; n <= 19; ++n) {
            const QString name = QStringLiteral("index-41%1.fits").arg(n, 2, 10, QLatin1Char('0'));
            entries.append({name, IndexFileBytes(name, 1000)});
        }
        server_->Serve(urlPath("index-4100.fits"), archiveOf(entries));
        // 13 is the number of files of the whole series, all missing, yet only one archive is
        // fetched.
        TRunLog log = run(TychoOrderId, TychoOrderId, 13);
        QCOMPARE(log.Failures, QStringList{});
        catalogue_.Recount(folder());
        QCOMPARE(catalogue_.Find(TychoOrderId)->LocalNumFiles, 13);
        // Complete now: a second run does not fetch it again.
        log = run(TychoOrderId, TychoOrderId, 0);
        // Still one request after both runs: the second run, with nothing missing, fetched
        // nothing.
        QCOMPARE(server_->Requests.size(), 1);
    }

    // Stop during the second of five: the first stays installed, the second is discarded;
    // the next run fetches the other four.
    void abortDuringTheSecondOfFive()
    {
        QStringList names;
        for (int id = 4210; id <= 4214; ++id) {
            const QString name = QStringLiteral("index-%1.fits").arg(id);
            names.append(name);
            TTestHttpServer::TRoute route;
            // A 400000-byte file sent in 8192-byte chunks 5 ms apart, so each transfer emits many
            // progress signals and the stop can land mid-transfer.
            route.Body = indexArchive(name, 400000);
            route.ChunkBytes = 8192;
            route.ChunkDelayMs = 5;
            server_->Route(urlPath(name), route);
        }
        bool aborted = false;
        TRunLog log = run(4210, 4214, 5, [&](TIndexInstallJob& job) {
            QObject::connect(&job, &TIndexInstallJob::transferProgress, &job, [&job, &aborted](qint64 got) {
                // Downloaded() reads 2 while the second archive transfers, as the checks below
                // show (only two requests, the first file present). The flag limits Abort to one
                // call, since progress signals may keep coming after it.
                if (job.Downloaded() == 2 && got > 0 && !aborted) {
                    aborted = true;
                    job.Abort();
                }
            });
            // A failing QVERIFY inside this lambda returns only from the lambda; the failure is
            // still recorded.
            QObject::connect(&job, &TIndexInstallJob::finished, &job, [&job] { QVERIFY(job.Aborted()); });
        });
        QVERIFY(aborted);
        QCOMPARE(log.Failures, QStringList{});  // a stop is not a failure
        QCOMPARE(server_->RequestedPaths(), QStringList({urlPath(names[0]), urlPath(names[1])}));
        QVERIFY(IndexFilePresent(folder() + '/' + names[0]));
        QVERIFY(!QFile::exists(folder() + '/' + names[1]));
        QCOMPARE(leftovers(folder()), QStringList{});

        // Cleared so the comparison after the second run shows only that run's requests.
        server_->Requests.clear();
        // Four are missing now: 4210 stayed installed, and 4211 to 4214 are fetched, so the first
        // label counts "1 of 4".
        log = run(4210, 4214, 4);
        QCOMPARE(log.Failures, QStringList{});
        QCOMPARE(server_->RequestedPaths(), QStringList({urlPath(names[1]), urlPath(names[2]), urlPath(names[3]), urlPath(names[4])}));
        QCOMPARE(log.Labels.first(), QStringLiteral("Downloading index-4211.fits... (1 of 4)"));
        for (const QString& name : names)
            QVERIFY2(IndexFilePresent(folder() + '/' + name), qPrintable(name));
    }

    // The first of two files fails: one message for it, the second is still installed, and
    // nothing of the first is left behind.
    void faultyServersAndArchives_data()
    {
        QTest::addColumn<TTestHttpServer::TRoute>("route");
        QTest::addColumn<QString>("message");  // part of the message
        // Large enough (300000 bytes) that cutting at half the archive falls inside its data.
        const QByteArray good = indexArchive("index-4210.fits", 300000);
        TTestHttpServer::TRoute r;
        r.Status = 404;
        r.Body = "no such file";
        // An empty message column, used by some rows below, accepts any text, since every string
        // contains "".
        QTest::newRow("404") << r << "Not Found";
        // Rows reuse r, so it is reset wherever a row must not inherit the previous row's fields.
        r = {};
        r.Status = 500;
        r.Body = "broken";
        QTest::newRow("500") << r << "Internal Server Error";
        r = {};
        r.Body = good;
        r.CloseAfter = good.size() / 2;
        QTest::newRow("closed mid-transfer") << r << "";
        // Not reset: this row keeps the previous Body and CloseAfter and only drops the length,
        // and the failure then names the zip file.
        r.OmitLength = true;
        QTest::newRow("closed mid-transfer, no length") << r << "index-4210.zip";
        r = {};
        r.Body = good;
        // The header promises 5000 bytes more than are sent.
        r.AnnouncedLength = good.size() + 5000;
        QTest::newRow("fewer bytes than announced") << r << "";
        r.StayOpenAfterCut = true;
        // All real bytes are sent and the connection stays open, waiting for the 5000 promised
        // bytes that never come; only the 2-second stall limit set in run ends it.
        r.CloseAfter = good.size();
        QTest::newRow("fewer bytes, connection kept open") << r << "the download stalled: no data came for 2 s";
        r = {};
        r.Body = "<html><body>Download page</body></html>";
        QTest::newRow("a page instead of an archive") << r << "index-4210.zip";
        r = {};
        // From here on, rows change only Body; the other fields stay at the defaults set by the
        // reset above.
        r.Body = archiveOf({{"../index-4210.fits", "evil"}});
        QTest::newRow("zip slip") << r << "climbs out";
        // qint64(64) << 20 is 67108864, that is, 64 MiB, passed as the entry's fourth field with
        // no data given.
        r.Body = archiveOf({{"index-4210.fits", {}, TZipEntrySpec::File, qint64(64) << 20}});
        QTest::newRow("zip bomb") << r << "zip bomb";
        r.Body = archiveOf({{"index-4210.fits", "/etc/passwd", TZipEntrySpec::Link, 0, 0777}});
        QTest::newRow("link") << r << "links";
        // "PK\x05\x06" is the zip end-of-central-directory signature; with 18 zero bytes it makes
        // the minimal 22-byte record with zero entries and no comment.
        r.Body = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');  // an archive without entries
        QTest::newRow("no entries") << r << "Error occurred installing index-4210.fits";
        r.Body = archiveOf({{"index-4210.txt", "hello"}});
        QTest::newRow("not the file it should hold") << r << "Error occurred installing index-4210.fits";
        r.Body = archiveOf({{"index-4210.fits", "<html>not an index file</html>"}});
        QTest::newRow("the file is no FITS file") << r << "index-4210.fits: not a FITS file";
    }
    void faultyServersAndArchives()
    {
        QFETCH(TTestHttpServer::TRoute, route);
        QFETCH(QString, message);
        server_->Route(urlPath("index-4210.fits"), route);
        // A normal second file shows that a failure of the first does not stop the run.
        server_->Serve(urlPath("index-4211.fits"), indexArchive("index-4211.fits"));
        // The parent of the index folder, where the "../index-4210.fits" entry of the zip slip row
        // would land.
        const QString outside = QFileInfo(folder()).path() + "/index-4210.fits";
        const TRunLog log = run(4210, 4211, 2);
        // Exactly one failure, for the faulty first file only.
        QCOMPARE(log.Failures.size(), 1);
        QVERIFY2(log.Failures.first().startsWith("index-4210.fits: "), qPrintable(log.Failures.first()));
        QVERIFY2(log.Failures.first().contains(message), qPrintable(log.Failures.first()));
        // No 4210 file either, even in rows whose archive does hold an entry of that name.
        QVERIFY(!QFile::exists(folder() + "/index-4210.fits"));
        QVERIFY(!QFile::exists(outside));
        QVERIFY(IndexFilePresent(folder() + "/index-4211.fits"));
        QCOMPARE(leftovers(folder()), QStringList{});
    }

    // An archive installs only the index file it was fetched for, wherever it lies in the
    // archive; everything else is skipped and named. A working link of another series that
    // the archive also holds (as junk) stays as it was.
    void archiveInstallsOnlyItsOwnFile()
    {
        // This real file lies outside the index folder; the index folder only links to it.
        const QString system = home_->Path() + "/system/index-tycho2-07.littleendian.fits";
        writeFile(system, IndexFileBytes("debian 4107", 3000));
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(system, folder() + "/index-4107.fits"));
        // The wanted file sits in a subfolder; the rest are a name clash with the link, a
        // dot-file, a text file and a nested .fits file.
        server_->Serve(urlPath("index-4215.fits"),
                       archiveOf({{"data/index-4215.fits", IndexFileBytes("index-4215.fits", 5000)},
                                  {"index-4107.fits", "junk"},
                                  {".bashrc", "rm -rf ~"},
                                  {"README.txt", "read me"},
                                  {"sub/deeper/x.fits", IndexFileBytes("x", 3000)}}));
        const TRunLog log = run(4215, 4215, 1);
        QCOMPARE(log.Failures, QStringList{});
        QCOMPARE(readAll(folder() + "/index-4215.fits"), IndexFileBytes("index-4215.fits", 5000));
        // The link still points at the same target, so the "junk" entry did not overwrite it.
        QCOMPARE(QFileInfo(folder() + "/index-4107.fits").symLinkTarget(), system);
        QCOMPARE(readAll(folder() + "/index-4107.fits"), IndexFileBytes("debian 4107", 3000));
        // Exactly two entries remain: no data/ or sub/ folder and no .bashrc were created.
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({"index-4107.fits", "index-4215.fits"}));
        // A single note names all four skipped entries.
        QCOMPARE(log.Notes.size(), 1);
        for (const char* name : {"index-4107.fits", ".bashrc", "README.txt", "sub/deeper/x.fits"})
            QVERIFY2(log.Notes.first().contains(name), qPrintable(log.Notes.first()));
    }

    // The 4100 archive fills in the series' missing files only: a working file stays, a
    // broken link is replaced.
    void tychoArchiveKeepsWorkingFiles()
    {
        const QString system = home_->Path() + "/system/index-tycho2-08.littleendian.fits";
        writeFile(system, IndexFileBytes("debian 4108", 3000));
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(system, folder() + "/index-4108.fits"));
        // A link to a file that does not exist, so index-4109 counts as missing.
        QVERIFY(QFile::link(home_->Path() + "/gone.fits", folder() + "/index-4109.fits"));
        QList<TZipEntrySpec> entries;
        for (int n = 7; n <= 19; ++n) {
            const QString name = QStringLiteral("index-41%1.fits").arg(n, 2, 10, QLatin1Char('0'));
            entries.append({name, IndexFileBytes(name, 1000)});
        }
        server_->Serve(urlPath("index-4100.fits"), archiveOf(entries));
        // 12 of the 13 files: the working 4108 link counts as present, the broken 4109 link does
        // not.
        const TRunLog log = run(TychoOrderId, TychoOrderId, 12);
        QCOMPARE(log.Failures, QStringList{});
        QCOMPARE(readAll(folder() + "/index-4108.fits"), IndexFileBytes("debian 4108", 3000));
        QVERIFY(QFileInfo(folder() + "/index-4108.fits").isSymLink());
        QCOMPARE(readAll(folder() + "/index-4109.fits"), IndexFileBytes("index-4109.fits", 1000));
        // The broken link was replaced by a regular file rather than written through.
        QVERIFY(!QFileInfo(folder() + "/index-4109.fits").isSymLink());
        catalogue_.Recount(folder());
        QCOMPARE(catalogue_.Find(TychoOrderId)->LocalNumFiles, 13);
        QCOMPARE(log.Notes.size(), 1);
        // The archive's own 4108 entry was skipped because a working file was there, and the note
        // says so.
        QVERIFY2(log.Notes.first().contains("index-4108.fits"), qPrintable(log.Notes.first()));
    }

    // One installation per index folder: a second one started meanwhile is refused at once
    // and says why; the first goes on undisturbed.
    void secondInstallationIsRefused()
    {
        TTestHttpServer::TRoute slow;
        // A 200000-byte file sent in 20000-byte chunks 200 ms apart keeps the first job busy while
        // the second starts.
        slow.Body = indexArchive("index-4210.fits", 200000);
        slow.ChunkBytes = 20000;
        slow.ChunkDelayMs = 200;
        server_->Route(urlPath("index-4210.fits"), slow);
        catalogue_.Recount(folder());
        TIndexInstallJob first(network_, QUrl(server_->BaseUrl()), folder());
        QSignalSpy firstDone(&first, &TIndexInstallJob::finished);
        first.Start(catalogue_.Rows(), 4210, 4210, 1);
        // Waiting for the first request ensures the first job is already running before the second
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(!server_->Requests.isEmpty(), 10000);

        TIndexInstallJob second(network_, QUrl(server_->BaseUrl()), folder());
        QSignalSpy secondDone(&second, &TIndexInstallJob::finished);
        QSignalSpy secondFailed(&second, &TIndexInstallJob::archiveFailed);
        second.Start(catalogue_.Rows(), 4210, 4210, 1);
        QVERIFY(secondDone.wait(5000));
        // The refusal ended the second job while the first was still running.
        QCOMPARE(firstDone.size(), 0);
        QCOMPARE(secondFailed.size(), 1);
        QVERIFY2(second.Failures().value(0).contains("Another installation of index files runs"),
                 qPrintable(second.Failures().join('|')));
        // The refused job made no request of its own.
        QCOMPARE(server_->Requests.size(), 1);

        QVERIFY(firstDone.wait(60000));
        QCOMPARE(first.Failures(), QStringList{});
        QVERIFY(IndexFilePresent(folder() + "/index-4210.fits"));
        QCOMPARE(leftovers(folder()), QStringList{});
        // Once the first has ended, the next installation runs.
        QFile::remove(folder() + "/index-4210.fits");
        QCOMPARE(run(4210, 4210, 1).Failures, QStringList{});
    }

    void nothingAnswersAtAll()
    {
        // Binding port 0 picks a free port; closing it right away leaves a port where connections
        // are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        TIndexInstallJob job(network_, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), folder());
        QStringList failures;
        QObject::connect(&job, &TIndexInstallJob::archiveFailed, [&](const QString& f, const QString& m) { failures.append(f + ": " + m); });
        QSignalSpy done(&job, &TIndexInstallJob::finished);
        // Both files fail, each with its own message.
        job.Start(catalogue_.Rows(), 4218, 4219, 2);
        QVERIFY(done.wait(30000));
        QCOMPARE(failures.size(), 2);
        QVERIFY2(failures.first().contains("refused", Qt::CaseInsensitive), qPrintable(failures.first()));
        QCOMPARE(leftovers(folder()), QStringList{});
    }

    void versionIsReportedAtTheStart()
    {
        settings_->SolverId = 4711;
        server_->Serve(urlPath("index-4219.fits"), indexArchive("index-4219.fits"));
        TRecordingService service;
        const TRunLog log = run(4219, 4219, 1, [&](TIndexInstallJob& job) { job.SetServiceClient(&service, settings_.get()); });
        QCOMPARE(log.Failures, QStringList{});
        // One call only, with the settings' identity and the program version.
        QCOMPARE(service.Calls, QStringList{QStringLiteral("4711|%1|%2|%3").arg(settings_->ComputerName, settings_->UserName, ORVANE_VERSION)});
    }

    // A service address that never answers, or where nothing listens, changes nothing.
    void unreachableServiceDoesNotHinder()
    {
        server_->Serve(urlPath("index-4219.fits"), indexArchive("index-4219.fits"));
        TTestHttpServer::TRoute silent;
        silent.NoAnswer = true;
        // The fully encoded path the client will request, so the silent route catches exactly that
        // request.
        const QString versionPath = TRestServiceClient::SetVersionUrl(QUrl(server_->BaseUrl() + "svc/"), 0, settings_->ComputerName,
                                                                       settings_->UserName, ORVANE_VERSION).path(QUrl::FullyEncoded);
        server_->Route(versionPath, silent);
        // The service's request only ends at its time-out (10 minutes): an installation that
        // waited for it would end after that request, not before.
        TRestServiceClient service(network_, QUrl(server_->BaseUrl() + "svc/"), 600000);
        bool serviceEnded = false, serviceEndedFirst = true;
        // Marks when the service request ends, seen through the shared network manager.
        const QMetaObject::Connection watch = connect(&network_, &QNetworkAccessManager::finished, this, [&](QNetworkReply* reply) {
            if (reply->url().path(QUrl::FullyEncoded) == versionPath)
                serviceEnded = true;
        });
        TRunLog log = run(4219, 4219, 1, [&](TIndexInstallJob& job) {
            job.SetServiceClient(&service, settings_.get());
            // At the moment the job finishes, the service request must not have ended yet.
            QObject::connect(&job, &TIndexInstallJob::finished, &job, [&] { serviceEndedFirst = serviceEnded; });
        });
        // Disconnected here because the lambda captures locals by reference, while network_
        // outlives this test.
        disconnect(watch);
        QCOMPARE(log.Failures, QStringList{});
        QVERIFY(IndexFilePresent(folder() + "/index-4219.fits"));
        QVERIFY(server_->RequestedPaths().contains(versionPath));
        QVERIFY2(!serviceEndedFirst, "the installation waited for the service");

        QFile::remove(folder() + "/index-4219.fits");
        TRestServiceClient nowhere(network_, QUrl("http://127.0.0.1:9/svc/"));
        log = run(4219, 4219, 1, [&](TIndexInstallJob& job) { job.SetServiceClient(&nowhere, settings_.get()); });
        QCOMPARE(log.Failures, QStringList{});
        QVERIFY(IndexFilePresent(folder() + "/index-4219.fits"));
    }

    void setVersionAddress()
    {
        // The space becomes %20, and the slash in the user name becomes %2F, so the name stays one
        // path segment.
        const QUrl url = TRestServiceClient::SetVersionUrl(QUrl("https://svc.example.org/restkalvoroxe7/"), 12, "my pc", "anna/b", "1.0.0.0");
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://svc.example.org/restkalvoroxe7/TKalvoroMethods/SetVersion/12/my%20pc/anna%2Fb/1.0.0.0"));
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestIndexInstall)
#include "tst_indexinstall.moc"
