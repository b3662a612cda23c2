// Unpacking archives: what lands where, and what is refused before anything is written.
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "install/ZipExtractJob.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <sys/stat.h>

// The declaration lets QList<TZipEntrySpec> be used as a QTest data column.
Q_DECLARE_METATYPE(QList<TZipEntrySpec>)

namespace {

// Every path below a folder, relative, sorted (links listed as such, not followed).
QStringList tree(const QString& folder)
{
    // Hidden and System widen the listing, so a leftover dot file or special entry left by the job
    // still shows up when trees are compared.
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so a comparison against expected content fails with a
    // visible marker instead of an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Holds the job's outcome after it finished, copied out before the job is destroyed.
struct TRun {
    bool Ok = false;
    bool Aborted = false;
    QString Error;
    QStringList Extracted;
};

// Starts the job and waits up to 60 seconds for finished. Each fileExtracted raises a counter, and
// Abort is called when the counter reaches abortAfterFiles. The counter starts at 1 on the first
// file, so the default -1 never aborts; with 1, the abort comes right after the first file. A
// timeout yields Ok false with "did not finish".
TRun extract(const QString& archive, const TZipOptions& options, int abortAfterFiles = -1)
{
    TZipExtractJob job(archive, options);
    QSignalSpy done(&job, &TZipExtractJob::finished);
    int files = 0;
    // The lambda captures job and files by reference; both outlive it because the connection dies
    // with the job at return.
    QObject::connect(&job, &TZipExtractJob::fileExtracted, [&] {
        if (++files == abortAfterFiles)
            job.Abort();
    });
    job.Start();
    // QSignalSpy::wait runs an event loop until finished arrives, and it returns false if the
    // timeout passes first.
    if (!done.wait(60000))
        return {false, false, "did not finish", {}};
    return {job.Succeeded(), job.Aborted(), job.ErrorText(), job.Extracted()};
}

}  // namespace

class TestZipExtract : public QObject {
    Q_OBJECT
private slots:
    void safeEntryPath_data()
    {
        QTest::addColumn<QString>("name");
        // An empty expected path means the name is refused.
        QTest::addColumn<QString>("path");  // empty: refused
        QTest::newRow("plain") << "index-4210.fits" << "index-4210.fits";
        QTest::newRow("folder") << "a/b/c.txt" << "a/b/c.txt";
        // "./a//b/./c" loses its "." parts and doubled slashes and becomes "a/b/c".
        QTest::newRow("dots and doubled slashes") << "./a//b/./c" << "a/b/c";
        QTest::newRow("backslashes") << "a\\b.txt" << "a/b.txt";
        // The folder itself is accepted as ".", not refused.
        QTest::newRow("folder itself") << "./" << ".";
        QTest::newRow("climbs out") << "../evil.txt" << "";
        QTest::newRow("climbs out later") << "a/../../evil.txt" << "";
        // Any ".." part is refused, even one that would stay inside the target.
        QTest::newRow("climbs within") << "a/../b.txt" << "";
        QTest::newRow("backslash climb") << "..\\evil.txt" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("drive letter") << "C:\\Windows\\evil.dll" << "";
        QTest::newRow("empty") << "" << "";
        // Dots inside a name are not a ".." part, so "a..b/..c" is accepted as is.
        QTest::newRow("dots in a name are fine") << "a..b/..c" << "a..b/..c";
    }
    void safeEntryPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        const TExpected<QString> safe = SafeEntryPath(name);
        // On refusal ValueOr gives an empty string, and Error is non-empty exactly when the name
        // is refused.
        QCOMPARE(safe.ValueOr({}), path);
        QCOMPARE(safe.Error().isEmpty(), !path.isEmpty());
    }

    void unpacksFilesFoldersAndModes()
    {
        TTestHome home;
        const QString zip = home.Path() + "/a.zip";
        // One folder entry and three files. bin/tool asks for mode 04777, which adds set-user-id,
        // set-group-id and sticky bits to full read, write and execute for everyone. big.fits is 3
        // << 20 = 3,145,728 bytes, so more than one read buffer's worth is copied.
        QVERIFY(BuildZip(zip, {{"sub/", {}, TZipEntrySpec::Folder},
                               {"sub/one.txt", "one"},
                               {"bin/tool", "#!/bin/sh\n", TZipEntrySpec::File, 0, 04777},
                               {"big.fits", IndexFileBytes("big", 3 << 20)}}));
        const QString target = home.Path() + "/out";
        TZipOptions options;
        options.TargetFolder = target;
        const TRun run = extract(zip, options);
        QVERIFY2(run.Ok, qPrintable(run.Error));
        QCOMPARE(tree(target), QStringList({"big.fits", "bin", "bin/tool", "sub", "sub/one.txt"}));
        QCOMPARE(readAll(target + "/sub/one.txt"), QByteArray("one"));
        QCOMPARE(readAll(target + "/big.fits"), IndexFileBytes("big", 3 << 20));
        // Executable bits are kept; set-id bits and writing by others are not.
        const QFileDevice::Permissions p = QFile(target + "/bin/tool").permissions();
        QVERIFY(p & QFileDevice::ExeOwner);
        QVERIFY(!(p & QFileDevice::WriteOther));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target + "/bin/tool").constData(), &st) == 0);
        // 07000 selects the set-user-id, set-group-id and sticky bits, and all must be cleared.
        QCOMPARE(int(st.st_mode & 07000), 0);
        // Extracted counts the three file entries; the "sub" folder entry and the implied "bin"
        // folder are not in it.
        QCOMPARE(run.Extracted.size(), 3);
    }

    // Hostile archives are refused whole: not one file is written, inside or outside.
    void hostileArchivesAreRefused_data()
    {
        QTest::addColumn<QList<TZipEntrySpec>>("entries");
        QTest::addColumn<QString>("why");  // part of the message
        const TZipEntrySpec good{"good.txt", "good"};
        // Each row pairs the bad entry with a harmless good.txt. Refusal must be whole: the good
        // file is not written either.
        QTest::newRow("zip slip") << QList<TZipEntrySpec>{good, {"../evil.txt", "evil"}} << "climbs out";
        QTest::newRow("zip slip deeper") << QList<TZipEntrySpec>{good, {"sub/../../evil.txt", "evil"}} << "climbs out";
        QTest::newRow("absolute name") << QList<TZipEntrySpec>{good, {"/tmp/orvane-evil.txt", "evil"}} << "absolute";
        QTest::newRow("link entry") << QList<TZipEntrySpec>{good, {"passwd", "/etc/passwd", TZipEntrySpec::Link, 0, 0777}} << "links";
        QTest::newRow("link then write through it")
            << QList<TZipEntrySpec>{{"up", "..", TZipEntrySpec::Link, 0, 0777}, {"up/evil.txt", "evil"}} << "links";
        // The entry is built with a fourth field of 64 << 20 and empty data; the job must name it
        // a zip bomb.
        QTest::newRow("zip bomb") << QList<TZipEntrySpec>{good, {"bomb.fits", {}, TZipEntrySpec::File, qint64(64) << 20}} << "zip bomb";
    }
    void hostileArchivesAreRefused()
    {
        QFETCH(QList<TZipEntrySpec>, entries);
        QFETCH(QString, why);
        TTestHome home;
        const QString zip = home.Path() + "/hostile.zip";
        QString error;
        QVERIFY2(BuildZip(zip, entries, &error), qPrintable(error));
        // The file left by an earlier run is removed, so the last check reflects this run only.
        QFile::remove("/tmp/orvane-evil.txt");
        const QString target = home.Path() + "/data/idx";
        QDir().mkpath(target);
        // The snapshot covers the whole home folder, not just the target, so writes beside or
        // above the target are caught as well.
        const QStringList before = tree(home.Path());
        TZipOptions options;
        options.TargetFolder = target;
        const TRun run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains(why), qPrintable(run.Error));
        // The message must name the archive as well as the reason.
        QVERIFY2(run.Error.contains("hostile.zip"), qPrintable(run.Error));
        QCOMPARE(tree(home.Path()), before);
        QVERIFY(!QFile::exists("/tmp/orvane-evil.txt"));
    }

    // The free space the disk check uses, against df's answer for the same folder (a
    // margin for what other programs write meanwhile); a folder that is not there: none.
    void freeSpaceOfAFolder()
    {
        QTemporaryDir dir;
        QProcess df;
        df.start("df", {"--output=avail", "-B1", dir.path()});
        QVERIFY2(df.waitForFinished(30000) && df.exitCode() == 0, "df (coreutils) did not answer");
        const QStringList lines = QString::fromLocal8Bit(df.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 expected = lines.value(1).trimmed().toLongLong(&ok);
        QVERIFY2(ok, qPrintable(lines.join(" | ")));
        const qint64 free = FreeBytesIn(dir.path());
        // The two figures may differ by under 64 << 20 = 67,108,864 bytes.
        QVERIFY2(std::abs(free - expected) < (qint64(64) << 20), qPrintable(QString("%1 against %2").arg(free).arg(expected)));
        // A path that does not exist gives -1.
        QCOMPARE(FreeBytesIn(dir.path() + "/absent/folder"), qint64(-1));
    }

    void limitsAreApplied()
    {
        TTestHome home;
        const QString zip = home.Path() + "/many.zip";
        // Two 600,000-byte entries make 1,200,000 bytes against a 1,000,000 limit. a.fits alone
        // fits, so b.fits is the entry named. An empty target shows the limit is checked before
        // anything is written.
        QVERIFY(BuildZip(zip, {{"a.fits", IndexFileBytes("a", 600000)}, {"b.fits", IndexFileBytes("b", 600000)}}));
        const QString target = home.Path() + "/out";
        TZipOptions options;
        options.TargetFolder = target;
        options.Limits.MaxTotalBytes = 1000000;
        TRun run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains("b.fits") && run.Error.contains("more than"), qPrintable(run.Error));
        QVERIFY(tree(target).isEmpty());

        // Not more than the disk can take (the reserve stands for a nearly full disk).
        options.Limits = TZipLimits{};
        // Limits are reset first so the byte cap no longer applies. A reserve of half the largest
        // qint64 exceeds any disk's free space, so the space check must fail and mention "free".
        options.Limits.DiskReserveBytes = std::numeric_limits<qint64>::max() / 2;
        run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains("free"), qPrintable(run.Error));
        QVERIFY(tree(target).isEmpty());
    }

    // A folder inside the target that is a link to elsewhere is not written through.
    void existingLinkedFolderIsNotFollowed()
    {
        TTestHome home;
        const QString target = home.Path() + "/out";
        const QString elsewhere = home.Path() + "/elsewhere";
        QDir().mkpath(target);
        QDir().mkpath(elsewhere);
        // "sub" inside the target is a link to a folder outside it. The entry sub/evil.txt must be
        // refused as leading out, and nothing may reach the other folder.
        QVERIFY(QFile::link(elsewhere, target + "/sub"));
        const QString zip = home.Path() + "/a.zip";
        QVERIFY(BuildZip(zip, {{"sub/evil.txt", "evil"}}));
        TZipOptions options;
        options.TargetFolder = target;
        const TRun run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains("leads out"), qPrintable(run.Error));
        QVERIFY(tree(elsewhere).isEmpty());
    }

    // Replacing a linked file replaces the link, never the file it points to.
    void linkedFileIsReplacedNotWrittenThrough()
    {
        TTestHome home;
        const QString target = home.Path() + "/out";
        const QString system = home.Path() + "/system.fits";
        QDir().mkpath(target);
        QFile f(system);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("system");
        f.close();
        // The target's index-4107.fits is a link to system.fits. Extraction must put a regular
        // file with "new" in its place and leave "system" untouched.
        QVERIFY(QFile::link(system, target + "/index-4107.fits"));
        const QString zip = home.Path() + "/a.zip";
        QVERIFY(BuildZip(zip, {{"index-4107.fits", "new"}}));
        TZipOptions options;
        options.TargetFolder = target;
        QVERIFY(extract(zip, options).Ok);
        QCOMPARE(readAll(system), QByteArray("system"));
        QCOMPARE(readAll(target + "/index-4107.fits"), QByteArray("new"));
        QVERIFY(!QFileInfo(target + "/index-4107.fits").isSymLink());
    }

    void damagedArchiveLeavesNoPartialFile()
    {
        TTestHome home;
        const QString zip = home.Path() + "/damaged.zip";
        const QByteArray data = IndexFileBytes("d", 2 << 20);
        QVERIFY(BuildZip(zip, {{"first.txt", "first"}, {"index-4208.fits", data}}));
        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);  // inside the second entry's data
        // 4096 bytes overwrite the middle of the compressed data, and reading index-4208.fits
        // fails. first.txt was unpacked before the damage was reached and stays.
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        const QString target = home.Path() + "/out";
        TZipOptions options;
        options.TargetFolder = target;
        const TRun run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains("index-4208.fits"), qPrintable(run.Error));
        QCOMPARE(tree(target), QStringList{"first.txt"});  // no index-4208.fits, no temporary file
    }

    void notAZip()
    {
        TTestHome home;
        const QString path = home.Path() + "/page.zip";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html>Not found</html>");
        f.close();
        TZipOptions options;
        options.TargetFolder = home.Path() + "/out";
        const TRun run = extract(path, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.startsWith("page.zip: "), qPrintable(run.Error));
    }

    void abortDiscardsTheFileInHand()
    {
        TTestHome home;
        const QString zip = home.Path() + "/two.zip";
        // a.fits is 1000 bytes and b.fits is 40 << 20 bytes. The abort comes after the first file,
        // while b.fits is in hand, and b.fits must then be gone from the target.
        QVERIFY(BuildZip(zip, {{"a.fits", IndexFileBytes("a", 1000)}, {"b.fits", IndexFileBytes("b", 40 << 20)}}));
        const QString target = home.Path() + "/out";
        TZipOptions options;
        options.TargetFolder = target;
        const TRun run = extract(zip, options, 1);
        QVERIFY(!run.Ok);
        QVERIFY(run.Aborted);
        QCOMPARE(tree(target), QStringList{"a.fits"});
    }

    void skipRules()
    {
        TTestHome home;
        const QString zip = home.Path() + "/n.zip";
        // SkipExisting keeps the old keep.txt. SkipUnderscoreNoSuffix drops _marker and dir/_inner
        // but keeps _ok.txt, and no "dir" folder is made for the skipped entry.
        QVERIFY(BuildZip(zip, {{"keep.txt", "new"}, {"fresh.txt", "fresh"}, {"_marker", "x"}, {"_ok.txt", "ok"}, {"dir/_inner", "x"}}));
        const QString target = home.Path() + "/out";
        QDir().mkpath(target);
        QFile f(target + "/keep.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        TZipOptions options;
        options.TargetFolder = target;
        options.SkipExisting = true;
        options.SkipUnderscoreNoSuffix = true;
        QVERIFY(extract(zip, options).Ok);
        QCOMPARE(tree(target), QStringList({"_ok.txt", "fresh.txt", "keep.txt"}));
        QCOMPARE(readAll(target + "/keep.txt"), QByteArray("old"));
    }

    void topFolderStandsForTheTarget()
    {
        TTestHome home;
        const QString zip = home.Path() + "/pkg.zip";
        // With TopFolder "Astrometry", the archive's Astrometry folder stands for the target
        // itself, so Astrometry/bin/tool lands as MyRoot/bin/tool.
        QVERIFY(BuildZip(zip, {{"Astrometry/", {}, TZipEntrySpec::Folder}, {"Astrometry/bin/tool", "t"}}));
        const QString target = home.Path() + "/MyRoot";
        TZipOptions options;
        options.TargetFolder = target;
        options.TopFolder = "Astrometry";
        QVERIFY(extract(zip, options).Ok);
        QCOMPARE(tree(target), QStringList({"bin", "bin/tool"}));

        // The same archive path is rebuilt with an entry outside the top folder. The whole archive
        // is refused, and the message names that entry.
        QVERIFY(BuildZip(zip, {{"Astrometry/bin/tool", "t"}, {"ReduzEdevod/ReduzEdevod.db", "x"}}));
        const TRun run = extract(zip, options);
        QVERIFY(!run.Ok);
        QVERIFY2(run.Error.contains("ReduzEdevod/ReduzEdevod.db"), qPrintable(run.Error));
    }
};

QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zipextract.moc"
