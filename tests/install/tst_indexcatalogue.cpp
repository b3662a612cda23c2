// The index catalogue's calculated fields, the local file counts and the field-of-view
// calculator with its highlighted range, over the real TabIndex of a fresh database.
#include "TestSupport.h"
#include "app/StartUp.h"
#include "install/FovCalculator.h"
#include "install/IndexCatalogue.h"
#include "install/IndexCatalogueModel.h"
#include "install/SolverPackage.h"
#include "install/SystemPackages.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders first. Truncate makes a rewrite replace the old content, and an empty
// array leaves a zero-length file, which the counting tests treat as missing.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The sixth member starts at 0. From and To default to 1 and 2 arc minutes and Size to 1000 bytes,
// which matter only where a test passes its own.
TIndexSeries series(int orderId, int files, double from = 1, double to = 2, qint64 size = 1000)
{
    return {orderId, files, from, to, size, 0};
}

}  // namespace

class TestIndexCatalogue : public QObject {
    Q_OBJECT
private slots:
    // rowFrom picks the unit. In a row whose From is below 42 the value stays in arc minutes, even
    // 42 itself. From 42 up, the value is shown in degrees (value / 60), so 42 becomes 0.7 and 60
    // becomes 1.0. Each text ends in three spaces.
    void desScale_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rowFrom");
        QTest::addColumn<QString>("text");
        QTest::newRow("below 42: arc minutes") << 30.0 << 30.0 << "30.0 '   ";
        QTest::newRow("upper bound of that row too") << 42.0 << 30.0 << "42.0 '   ";
        QTest::newRow("from 42: degrees") << 42.0 << 42.0 << "0.7 \u00B0   ";
        QTest::newRow("upper bound in degrees") << 60.0 << 42.0 << "1.0 \u00B0   ";
        // 10800 / 60 = 180, shown with one decimal.
        QTest::newRow("degrees are cut before rounding") << 10800.0 << 2000.0 << "180.0 \u00B0   ";
        QTest::newRow("small") << 2.8 << 2.0 << "2.8 '   ";
        // The en_US locale adds its group separator.
        QTest::newRow("thousands separator") << 1400.0 << 1.0 << "1,400.0 '   ";
    }
    void desScale()
    {
        QFETCH(double, value);
        QFETCH(double, rowFrom);
        QFETCH(QString, text);
        QCOMPARE(DesScale(value, rowFrom, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    void desScaleUsesTheLocale()
    {
        QCOMPARE(DesScale(5.6, 4, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("5,6 '   "));
    }

    // Bytes stay in KB up to and including 1 MiB. A whole number drops its .0, and values of 100
    // or more lose their decimals.
    void desSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 KB";
        // 78365 / 1024 = 76.53, shown as 76.5 KB.
        QTest::newRow("kilobytes") << qint64(78365) << "76.5 KB";
        QTest::newRow("one byte") << qint64(1) << "0 KB";
        QTest::newRow("exactly 1 MiB stays in KB") << (qint64(1) << 20) << "1024 KB";
        QTest::newRow("megabytes, .0 dropped") << qint64(80245895) << "76.5 MB";
        QTest::newRow("100 and more without decimals") << qint64(282) * (1 << 20) << "282 MB";
        // 2 MiB plus one byte is 2.000001 MB, which shows as a whole number.
        QTest::newRow("whole number") << qint64(2) * (1 << 20) + 1 << "2 MB";
        // 48 x 296150208 = 14215209984 bytes, / 2^30 = 13.24, shown as 13.2 GB.
        QTest::newRow("gigabytes") << qint64(48) * 296150208 << "13.2 GB";
    }
    void desSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DesSize(bytes), text);
    }

    // A series of one file has no number suffix, and a series of more files gets two-digit
    // suffixes from 00 on. The Tycho series has no fixed file names and is found by the pattern
    // index-41*.fits instead. Its name is still index-4100.
    void namesAndFiles()
    {
        QCOMPARE(series(4210, 1).IndexName(), QStringLiteral("index-4210"));
        QCOMPARE(series(TychoOrderId, 13).IndexName(), QStringLiteral("index-4100"));
        QCOMPARE(SeriesFileNames(series(4210, 1)), QStringList{"index-4210.fits"});
        const QStringList twelve = SeriesFileNames(series(4205, 12));
        QCOMPARE(twelve.size(), 12);
        QCOMPARE(twelve.first(), QStringLiteral("index-4205-00.fits"));
        QCOMPARE(twelve.last(), QStringLiteral("index-4205-11.fits"));
        QVERIFY(SeriesFileNames(series(TychoOrderId, 13)).isEmpty());
        QCOMPARE(ArchiveName("index-4205-07.fits"), QStringLiteral("index-4205-07.zip"));
        QCOMPARE(ArchiveName("index-4100.fits"), QStringLiteral("index-4100.zip"));
        QCOMPARE(SeriesPattern(series(TychoOrderId, 13)), QStringLiteral("index-41*.fits"));
        QCOMPARE(SeriesPattern(series(4201, 48)), QStringLiteral("index-4201*.fits"));
    }

    // Each row writes the listed files into an empty folder, then checks the local count, the
    // state text and the files left to fetch.
    void localCountsAndState_data()
    {
        QTest::addColumn<int>("orderId");
        QTest::addColumn<int>("numFiles");
        QTest::addColumn<QStringList>("files");  // name, or name:0 for an empty file
        QTest::addColumn<int>("local");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("toFetch");
        QTest::newRow("single file present") << 4210 << 1 << QStringList{"index-4210.fits"} << 1 << "Installed" << QStringList{};
        QTest::newRow("single file empty counts as missing") << 4210 << 1 << QStringList{"index-4210.fits:0"} << 0 << "" << QStringList{"index-4210.fits"};
        QTest::newRow("none present: empty state") << 4205 << 3 << QStringList{} << 0 << "" << QStringList{"index-4205-00.fits", "index-4205-01.fits", "index-4205-02.fits"};
        QTest::newRow("some present") << 4205 << 3 << QStringList{"index-4205-00.fits", "index-4205-02.fits"} << 2 << "1 missing" << QStringList{"index-4205-01.fits"};
        QTest::newRow("empty numbered file is missing") << 4205 << 3 << QStringList{"index-4205-00.fits", "index-4205-01.fits:0", "index-4205-02.fits"} << 2 << "1 missing" << QStringList{"index-4205-01.fits"};
        // Only exact file names count: not another series, not a .part file, and not the 42050
        // prefix.
        QTest::newRow("other series' files do not count") << 4205 << 2 << QStringList{"index-4206-00.fits", "index-4205-00.fits.part", "index-42050-00.fits"} << 0 << "" << QStringList{"index-4205-00.fits", "index-4205-01.fits"};
        // The pattern counts the empty index-4119 too, while index-41.fit and index-4207 do not
        // match it. That gives 3 of 13 files, or 10 missing, and the single archive name is what
        // gets fetched.
        QTest::newRow("4100 counts every index-41*.fits, empty ones too")
            << TychoOrderId << 13 << QStringList{"index-4107.fits", "index-4119.fits:0", "index-41-extra.fits", "index-4207.fits", "index-41.fit"} << 3 << "10 missing" << QStringList{"index-4100.fits"};
        QTest::newRow("4100 complete: its archive is not fetched again")
            << TychoOrderId << 2 << QStringList{"index-4107.fits", "index-4108.fits", "index-4109.fits"} << 3 << "Installed" << QStringList{};
    }
    void localCountsAndState()
    {
        QFETCH(int, orderId);
        QFETCH(int, numFiles);
        QFETCH(QStringList, files);
        QFETCH(int, local);
        QFETCH(QString, state);
        QFETCH(QStringList, toFetch);
        TTestHome home;
        const QString folder = home.Path() + "/idx";
        QDir().mkpath(folder);
        for (const QString& f : files)
            writeFile(folder + '/' + f.section(':', 0, 0), f.endsWith(":0") ? QByteArray() : QByteArray("x"));
        TIndexSeries s = series(orderId, numFiles);
        s.LocalNumFiles = CountLocalFiles(s, folder);
        QCOMPARE(s.LocalNumFiles, local);
        QCOMPARE(StateText(s), state);
        QCOMPARE(FilesToFetch(s, folder), toFetch);
        QVERIFY(s.Missing() >= 0);
    }

    void removingTheTychoRowRemovesEveryIndex41File()
    {
        TTestHome home;
        const QString folder = home.Path() + "/idx";
        const QString outside = home.Path() + "/system/index-tycho2-07.littleendian.fits";
        writeFile(outside, "system file");
        QDir().mkpath(folder);
        for (const char* name : {"index-4107.fits", "index-4119.fits", "index-41-extra.fits", "index-4210.fits",
                                 "index-4205-00.fits", "index-4100.zip", "notes.txt"})
            writeFile(folder + '/' + name, "x");
        // One link points to a real file outside the folder, and the next is a broken link.
        QVERIFY(QFile::link(outside, folder + "/index-4108.fits"));
        QVERIFY(QFile::link(home.Path() + "/gone.fits", folder + "/index-4109.fits"));  // broken link

        // The five removed are index-4107, index-4119, index-41-extra and the two links. The zip,
        // the 42xx files and notes.txt stay.
        QCOMPARE(RemoveSeriesFiles(series(TychoOrderId, 13), folder), 5);
        // QDir::System also lists broken links, so a link left behind would show up here.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::System);
        left.sort();
        QCOMPARE(left, QStringList({"index-4100.zip", "index-4205-00.fits", "index-4210.fits", "notes.txt"}));
        QVERIFY(QFile::exists(outside));  // the link went, not its target

        // Of the twelve 4205 names only index-4205-00 exists, so one file is removed.
        QCOMPARE(RemoveSeriesFiles(series(4205, 12), folder), 1);
        QVERIFY(!QFile::exists(folder + "/index-4205-00.fits"));
        QVERIFY(QFile::exists(folder + "/index-4210.fits"));
    }

    // The catalogue as the program ships it, read from a real database file.
    void catalogueFromTheDatabase()
    {
        TTestHome home;
        TProgramSettings s;
        (void)UpgradeDatabase(s);
        // The one file is written before Load, so the loaded row already carries its local count.
        writeFile(s.IndexFolder + "/index-4208.fits", "x");
        TIndexCatalogue catalogue;
        const TResult loaded = catalogue.Load(s);
        QVERIFY2(loaded.Ok(), qPrintable(loaded.Error()));
        // The rows run from 4200 first to the Tycho row last.
        QVERIFY(catalogue.Rows().size() >= 21);
        QCOMPARE(catalogue.Rows().first().OrderId, 4200);
        QCOMPARE(catalogue.Rows().last().OrderId, TychoOrderId);
        QCOMPARE(catalogue.Rows().last().IndexName(), QStringLiteral("index-4100"));
        QCOMPARE(catalogue.Find(4208)->LocalNumFiles, 1);
        QCOMPARE(StateText(*catalogue.Find(4208)), QStringLiteral("Installed"));
        // This is the same size as the gigabyte row of desSize.
        QCOMPARE(catalogue.Find(4200)->Size(), qint64(48) * 296150208);
    }

    // The database schema is never created, so the load fails with a message naming TabIndex and
    // leaves no rows.
    void missingTableIsReported()
    {
        TTestHome home;
        TProgramSettings s;
        QDir().mkpath(s.DataFolder);  // an empty database: no TabIndex
        TIndexCatalogue catalogue;
        const TResult loaded = catalogue.Load(s);
        QVERIFY(loaded.Failed());
        QVERIFY(loaded.Error().contains("TabIndex", Qt::CaseInsensitive));
        QVERIFY(catalogue.Rows().isEmpty());
    }

    // Inputs are strings as typed in the form. The chip is in whole millimetres and the field in
    // whole arc minutes.
    void calculator_data()
    {
        QTest::addColumn<QString>("focal");
        QTest::addColumn<QString>("pixel");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("chip");        // "w x h", empty when not computed
        QTest::addColumn<QString>("fov");         // "w x h", empty when not computed
        QTest::addColumn<QString>("range");       // first..last or empty
        QTest::addColumn<QString>("caption");
        // The chip shows 7 mm, the field comes from 7.4 mm: trunc(7.4 x 3438 / 1000) = 25;
        // mid 25, a fifth 5: 4203 (from 5.6') .. 4207 (to 30'), 48 x 2 + 12 x 3 files.
        QTest::newRow("1000 mm, 7.4 um, 1000 x 1000") << "1000" << "7.4" << "1000" << "1000" << "7 x 7" << "25 ' x 25 '"
                                                       << "index-4203..index-4207" << "Install indexes highlighted (132 files)";
        // 3.6 mm shown as 4: trunc(3.6 x 3438 / 500) = 24, not 27; 4202 .. 4207.
        QTest::newRow("500 mm, 3.6 um, 1000 x 1000") << "500" << "3.6" << "1000" << "1000" << "4 x 4" << "24 ' x 24 '"
                                                      << "index-4202..index-4207" << "Install indexes highlighted (180 files)";
        // Under half a millimetre the chip shows 0 but still has a field:
        // trunc(0.4 x 3438 / 100) = 13; mid 13, a fifth 2: 4200 .. 4205 (to 16').
        QTest::newRow("100 mm, 4 um, 100 x 100") << "100" << "4" << "100" << "100" << "0 x 0" << "13 ' x 13 '"
                                                  << "index-4200..index-4205" << "Install indexes highlighted (252 files)";
        // The chip is 6000 x 6 um by 4000 x 6 um, 36 x 24 mm. 36 x 3438 / 35 = 3536.2 and 24 x
        // 3438 / 35 = 2357.5, truncated to 3536 and 2357. The range runs from 4217 to the 4100
        // row.
        QTest::newRow("wide field ends in the 4100 row") << "35" << "6" << "6000" << "4000" << "36 x 24" << "3536 ' x 2357 '"
                                                          << "index-4217..index-4100" << "Install indexes highlighted (16 files)";
        // A 54 mm side at 5 mm gives 37130.4. No row's To reaches it, so there is no range and the
        // button keeps its plain caption and stays disabled.
        QTest::newRow("too large for any series") << "5" << "9" << "6000" << "6000" << "54 x 54" << "37130 ' x 37130 '"
                                                  << "" << "Install selected indexes";
        // Without a focal length the chip is still worked out from the pixels, but no field is.
        QTest::newRow("no focal length: chip only") << "" << "7.4" << "1000" << "1000" << "7 x 7" << "" << "" << "Install selected indexes";
        // "10x0" does not parse, and a count of 0 pixels likewise computes nothing.
        QTest::newRow("not a number") << "1000" << "7.4" << "10x0" << "1000" << "" << "" << "" << "Install selected indexes";
        QTest::newRow("zero pixels") << "1000" << "7.4" << "0" << "1000" << "" << "" << "" << "Install selected indexes";
    }
    // ChipSizeFromPixels works out the chip, the field and the range in one call over the
    // catalogue rows. The chip is compared only where the data expects one.
    void calculator()
    {
        QFETCH(QString, focal);
        QFETCH(QString, pixel);
        QFETCH(QString, columns);
        QFETCH(QString, rows);
        QFETCH(QString, chip);
        QFETCH(QString, fov);
        QFETCH(QString, range);
        QFETCH(QString, caption);
        TTestHome home;
        TProgramSettings s;
        (void)UpgradeDatabase(s);
        TIndexCatalogue catalogue;
        QVERIFY(catalogue.Load(s).Ok());

        // The C locale makes "." the decimal point for the input strings.
        TFovCalculator calc(QLocale::c());
        calc.Focal = focal;
        calc.Pixel = pixel;
        calc.PixelWidth = columns;
        calc.PixelHeight = rows;
        calc.ChipSizeFromPixels(catalogue.Rows());
        QCOMPARE(chip.isEmpty() ? QString() : calc.ChipWidth + " x " + calc.ChipHeight, chip);
        QCOMPARE(calc.FovValid ? calc.WidthFov + " x " + calc.HeightFov : QString(), fov);
        QCOMPARE(calc.Range.IsSet() ? calc.Range.FirstName + ".." + calc.Range.LastName : QString(), range);
        QCOMPARE(calc.InstallCaption(), caption);
        QCOMPARE(calc.InstallEnabled(), !range.isEmpty());
    }

    // The wizard's advice for three optics, with Debian's Tycho-2 files (scales 07 to 19)
    // linked as the 4100 series, and once without them. Fields by hand: size x 3438 / focal,
    // truncated; the range from the first row whose From reaches a fifth of the mean side to
    // the first whose To reaches the larger side.
    void adviceMatchesWhatIsInstalled_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("focal");
        QTest::addColumn<QString>("pixel");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("fov");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QStringList>("states");  // "Local files" of every row of the range
        QTest::addColumn<QString>("advice");
        const QString noServer = "No download server is set (setting IndexServer).\r";
        const QString noPackage = "\rNo Debian package holds them: the 4200 series below 22' comes from a download server.";
        // 22.8 x 15.2 mm: 1567' x 1045'; mid 1306, a fifth 261: 4215 (from 340') .. 4219 (to 2000').
        QTest::newRow("50 mm, 3.8 um, 6000 x 4000")
            << true << "50" << "3.8" << "6000" << "4000" << "1567 ' x 1045 '" << "index-4215..index-4219" << 0
            << QStringList{"Installed", "Installed", "Installed", "Installed", "Installed"}
            << "Every index file these optics need is installed.";
        // 15.2 x 11.4 mm: 52' x 39'; mid 45, a fifth 9: 4205 (from 11') .. 4209 (to 60').
        QTest::newRow("1000 mm, 3.8 um, 4000 x 3000")
            << true << "1000" << "3.8" << "4000" << "3000" << "52 ' x 39 '" << "index-4205..index-4209" << 24
            << QStringList{"", "", "Installed", "Installed", "Installed"}
            << noServer + "Still missing: index-4205 (12 files), index-4206 (12 files)." + noPackage;
        // 9.216 mm: 15' x 15'; mid 15, a fifth 3: 4202 (from 4') .. 4205 (to 16').
        QTest::newRow("2000 mm, 9 um, 1024 x 1024")
            << true << "2000" << "9" << "1024" << "1024" << "15 ' x 15 '" << "index-4202..index-4205" << 156
            << QStringList{"", "", "", ""}
            << noServer + "Still missing: index-4202 .. index-4205: 156 files in 4 series." + noPackage;
        // Nothing linked: the packages of the missing scales 07 to 09 are named.
        QTest::newRow("1000 mm, nothing linked")
            << false << "1000" << "3.8" << "4000" << "3000" << "52 ' x 39 '" << "index-4205..index-4209" << 38
            << QStringList{"", "", "", "", ""}
            << noServer + "Still missing: index-4205 .. index-4209: 38 files in 5 series.\rThe Debian packages "
                          "astrometry-data-tycho2-07, astrometry-data-tycho2-08, astrometry-data-tycho2-09 hold "
                          "some of them: install them with sudo apt-get install astrometry-data-tycho2-07 "
                          "astrometry-data-tycho2-08 astrometry-data-tycho2-09, then link system index files.";
    }
    // The system folder holds Tycho-2 files for scales 07 to 19, and linking them into the index
    // folder makes them the 4100 series.
    void adviceMatchesWhatIsInstalled()
    {
        QFETCH(bool, linked);
        QFETCH(QString, focal);
        QFETCH(QString, pixel);
        QFETCH(QString, columns);
        QFETCH(QString, rows);
        QFETCH(QString, fov);
        QFETCH(QString, range);
        QFETCH(int, missing);
        QFETCH(QStringList, states);
        QFETCH(QString, advice);
        TTestHome home;
        QTemporaryDir system;
        for (int scale = 7; scale <= 19; ++scale)
            writeFile(system.filePath(QString("index-tycho2-%1.littleendian.fits").arg(scale, 2, 10, QChar('0'))), "x");
        // The environment variable points the system index lookup at the temporary folder.
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", system.path().toUtf8());
        TProgramSettings s;
        (void)UpgradeDatabase(s);
        if (linked) {
            // The return value is the number of links newly made.
            QCOMPARE(LinkSystemIndexFiles(s), 13);
            // Linked before: nothing new, and the count says what is there.
            QCOMPARE(LinkSystemIndexFiles(s), 0);
            QCOMPARE(LinkedSystemIndexFiles(s), 13);
        } else {
            QCOMPARE(LinkedSystemIndexFiles(s), 0);
        }
        TIndexCatalogue catalogue;
        QVERIFY(catalogue.Load(s).Ok());
        TFovCalculator calc(QLocale::c());
        calc.Focal = focal;
        calc.Pixel = pixel;
        calc.PixelWidth = columns;
        calc.PixelHeight = rows;
        calc.ChipSizeFromPixels(catalogue.Rows());
        // Clearing it before the comparisons below means a failure in them does not leave it set
        // for later tests.
        qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
        QCOMPARE(calc.WidthFov + " x " + calc.HeightFov, fov);
        QCOMPARE(calc.Range.FirstName + ".." + calc.Range.LastName, range);
        QCOMPARE(calc.Range.Missing, missing);
        QCOMPARE(calc.InstallEnabled(), missing > 0);
        QStringList shown;
        // Collects the state texts of the rows inside the range, in catalogue order.
        for (const TIndexSeries& row : catalogue.Rows())
            if (calc.Range.Contains(row.OrderId))
                shown << StateText(row);
        QCOMPARE(shown, states);
        QCOMPARE(SystemIndexAdvice(catalogue.Rows(), calc.Range), advice);

        // The 4100 row shows the range its files cover: 22' (4207) to 2000' (4219) when
        // linked, the catalogue's 33.3 to 180 degrees otherwise.
        TIndexCatalogueModel model;
        // The last model row is the 4100 row.
        model.SetRows(catalogue.Rows());
        const int last = model.rowCount() - 1;
        QCOMPARE(model.Series(last)->Id(), 4100);
        const QString from = model.data(model.index(last, TIndexCatalogueModel::FromFov)).toString();
        const QString to = model.data(model.index(last, TIndexCatalogueModel::ToFov)).toString();
        if (linked) {
            // The model formats with the default locale, so the expected texts are built with
            // QLocale() and not the C locale.
            QCOMPARE(from, QLocale().toString(22.0, 'f', 1) + " '   ");
            QCOMPARE(to, QLocale().toString(2000.0, 'f', 1) + " '   ");
            QCOMPARE(StateText(*model.Series(last)), QString("Installed"));
        } else {
            QCOMPARE(from, QLocale().toString(33.3, 'f', 1) + " \u00B0   ");
            QCOMPARE(to, QLocale().toString(180.0, 'f', 1) + " \u00B0   ");
        }
    }

    // A list of eight names comes back unchanged. Twelve names collapse into one line giving the
    // count and the first and last names, and an empty list stays empty.
    void summedFileList()
    {
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QString("index-4202-%1.fits").arg(i, 2, 10, QChar('0'));
        QCOMPARE(SummedFileList(names.mid(0, 8)), names.mid(0, 8));
        QCOMPARE(SummedFileList(names), QStringList{"12 files: index-4202-00.fits .. index-4202-11.fits"});
        QCOMPARE(SummedFileList({}), QStringList{});
    }

    // 24' x 24': mid 24, a fifth of it 4; from the first series starting at 4' or more to
    // the first reaching 24'.
    void rangeFollowsTheLocalFiles()
    {
        TTestHome home;
        TProgramSettings s;
        (void)UpgradeDatabase(s);
        TIndexCatalogue catalogue;
        QVERIFY(catalogue.Load(s).Ok());
        TFovCalculator calc(QLocale::c());
        calc.Focal = "1000";
        // The chip is set directly and only the field is computed: trunc(7 x 3438 / 1000) =
        // trunc(24.07) = 24.
        calc.ChipWidth = "7";
        calc.ChipHeight = "7";
        calc.ComputeFieldOfView(catalogue.Rows());
        QCOMPARE(calc.Range.First, 4202);
        QCOMPARE(calc.Range.Last, 4207);
        QCOMPARE(calc.Range.Missing, 48 * 3 + 12 * 3);  // 4202..4204: 48 files each; 4205..4207: 12 each

        // Every file of the range present: nothing missing, the button is off.
        for (const TIndexSeries& row : catalogue.Rows())
            if (calc.Range.Contains(row.OrderId))
                for (const QString& name : SeriesFileNames(row))
                    writeFile(s.IndexFolder + '/' + name, "x");
        // Recount rereads the local counts from the folder. The calculator holds its own range, so
        // it has to compute again before Missing changes.
        catalogue.Recount(s.IndexFolder);
        calc.ComputeFieldOfView(catalogue.Rows());
        QCOMPARE(calc.Range.First, 4202);
        QCOMPARE(calc.Range.Missing, 0);
        QVERIFY(!calc.InstallEnabled());
        QCOMPARE(calc.InstallCaption(), QStringLiteral("Install selected indexes"));

        // One file gone again.
        QFile::remove(s.IndexFolder + "/index-4203-03.fits");
        catalogue.Recount(s.IndexFolder);
        calc.ComputeFieldOfView(catalogue.Rows());
        QCOMPARE(calc.Range.Missing, 1);
        // The caption gives the number of missing files in the range.
        QCOMPARE(calc.InstallCaption(), QStringLiteral("Install indexes highlighted (1 files)"));
    }

    // A first end alone is no range: nothing is counted for rows the grid does not mark.
    void halfARangeCountsNothing()
    {
        // With a 100' field the fifth is 20. No row's From reaches 20 and no row's To reaches 100,
        // so both ends stay 0.
        const QList<TIndexSeries> rows = {series(1, 5, 1, 2), series(2, 5, 2, 3), series(3, 5, 3, 4)};
        const TIndexRange none = HighlightRange(rows, 100, 100);
        QCOMPARE(none.First, 0);
        QCOMPARE(none.Last, 0);
        QCOMPARE(none.Missing, 0);
        const TIndexRange lastOnly = HighlightRange({series(1, 5, 1, 50)}, 40, 40);  // 40 / 5 = 8 > 1
        QCOMPARE(lastOnly.First, 0);
        QCOMPARE(lastOnly.Last, 1);
        QCOMPARE(lastOnly.Missing, 0);
        QVERIFY(!lastOnly.Contains(1));
    }

    // Up to two decimals in the locale's decimal sign, with no group separator.
    void opticsText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("c");
        QTest::addColumn<QString>("german");
        QTest::newRow("whole") << 10.0 << "10" << "10";
        QTest::newRow("one decimal") << 7.4 << "7.4" << "7,4";
        QTest::newRow("two decimals") << 3.76 << "3.76" << "3,76";
        QTest::newRow("rounded to two") << 2.345678 << "2.35" << "2,35";
        QTest::newRow("hundreds keep their zeros") << 1000.0 << "1000" << "1000";
    }
    void opticsText()
    {
        QFETCH(double, value);
        QFETCH(QString, c);
        QFETCH(QString, german);
        QCOMPARE(OpticsText(value, QLocale::c()), c);
        QCOMPARE(OpticsText(value, QLocale(QLocale::German, QLocale::Germany)), german);
    }

    // TakeFitsOptics replaces the pixel size, the pixel counts and the chip, overwriting the chip
    // width of 99, and keeps the focal length. The chip height is 3520 x 3.8 um = 13.376 mm, shown
    // as 13.
    void fitsOpticsFillTheCalculator()
    {
        TFovCalculator calc(QLocale::c());
        calc.Focal = "1000";
        calc.ChipWidth = "99";
        calc.TakeFitsOptics(3.8, 4656, 3520, {series(1, 5, 1, 2000)});
        QCOMPARE(calc.Pixel, QStringLiteral("3.8"));
        QCOMPARE(calc.PixelWidth, QStringLiteral("4656"));
        QCOMPARE(calc.ChipWidth, QStringLiteral("18"));
        QCOMPARE(calc.ChipHeight, QStringLiteral("13"));
        // The chip is 3.8 x 4656 = 17.6928 mm: trunc(17.6928 x 3438 / 1000) = 60, not the
        // 61 of the 18 mm shown.
        QCOMPARE(calc.WidthFov, QStringLiteral("60 '"));
    }
};

QTEST_GUILESS_MAIN(TestIndexCatalogue)
#include "tst_indexcatalogue.moc"
