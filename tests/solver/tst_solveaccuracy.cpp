// Solving real and rendered skies end to end with the real solve-field: the answer must
// match the truth, wherever the field is and whatever the image format.
#include "SolverSetup.h"
#include "astro/CoordConverter.h"
#include "solver/Solver.h"
#include "solver/WcsReader.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>

namespace {

constexpr double UmPerMmArcsec = 206.26480624709637;

double angleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return std::fabs(d);
}

}  // namespace

class TestSolveAccuracy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TSolverSetup setup;
        QVERIFY2(setup.Ready, qPrintable(setup.Problem));
        QVERIFY2(QFileInfo(TestData::StarfieldBinary()).isExecutable(),
                 qPrintable("the star-field renderer is not built: " + TestData::StarfieldBinary()));
    }

    void renderedFields_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("format");
        QTest::newRow("2\"/px 16-bit FITS") << 100.2 << 9.8 << 2.0 << 30.0 << 1800 << 1400 << "fits16";
        QTest::newRow("3\"/px JPEG, Andromeda") << 10.7 << 41.3 << 3.0 << -20.0 << 1800 << 1300 << "jpeg";
        QTest::newRow("5\"/px 8-bit FITS, south") << 250.5 << -45.3 << 5.0 << -75.0 << 1600 << 1200 << "fits8";
        QTest::newRow("8\"/px JPEG above 3000 px") << 83.8 << -5.4 << 8.0 << 10.0 << 4000 << 3000 << "jpeg";
        QTest::newRow("12\"/px float FITS near the pole") << 37.9 << 87.5 << 12.0 << 170.0 << 1400 << 1000 << "fitsfloat";
        QTest::newRow("30\"/px JPEG across RA 0") << 359.8 << 20.0 << 30.0 << -150.0 << 1200 << 900 << "jpeg";
        QTest::newRow("60\"/px 16-bit FITS") << 187.2 << 56.7 << 60.0 << 95.0 << 1000 << 800 << "fits16";
        QTest::newRow("45\"/px 16-bit FITS deep south") << 80.0 << -69.5 << 45.0 << -5.0 << 1100 << 900 << "fits16";
    }
    void renderedFields()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, scale);
        QFETCH(double, rotation);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, format);
        TSolverSetup setup;
        const QString name = format == "jpeg" ? "field.jpg" : "field.fits";
        const auto truth = setup.RenderField(name, ra, dec, scale, rotation, width, height, format);
        QVERIFY(!truth.isEmpty());
        const QString image = setup.Path(name);

        TSolver solver(setup.Settings, &setup.Log);
        setup.Solve(solver, image);
        const TSolverOutput& r = solver.Output;
        QVERIFY2(r.Status == SolveStatus::Solved, qPrintable(r.Message));

        const double offArcsec = TestData::SeparationArcsec(r.RightAscension, r.Declination,
                                                            truth["ra"], truth["dec"]);
        const double offPixels = offArcsec / truth["scale"];
        const double scaleError = std::fabs(r.Scale / truth["scale"] - 1);
        const double rotationError = angleDifference(r.Rotation, truth["rotation"]);
        qInfo("centre off by %.3f px (%.2f\"), scale off by %.4f %%, rotation off by %.4f deg",
              offPixels, offArcsec, scaleError * 100, rotationError);
        QVERIFY(offPixels <= 0.3);
        QVERIFY(scaleError <= 0.002);
        QVERIFY(rotationError <= 0.1);

        // Sizes refer to the source image, also when a large JPEG was halved for solving.
        QCOMPARE(r.Width, width);
        QCOMPARE(r.Height, height);
        QCOMPARE(r.FOVWidth, int(std::lround(width * r.Scale / 60)));  // rounded, not cut
        QCOMPARE(r.FOVHeight, int(std::lround(height * r.Scale / 60)));
        const int factor = width > 3000 || height > 3000 ? 2 : 1;
        QCOMPARE(r.PixelSize, 5.0 * factor);
        // Rounded to the millimetre, never cut (a 1000 mm field is not 999).
        QCOMPARE(r.FocalLength, int(std::lround(r.PixelSize * UmPerMmArcsec / r.Scale / factor)));
        QVERIFY(std::abs(r.FocalLength - 5.0 * UmPerMmArcsec / truth["scale"]) <= 1);
        QCOMPARE(r.PositionAngle, r.Rotation + 180 >= 0 ? r.Rotation + 180 : r.Rotation + 360);
        QVERIFY(r.Message.startsWith("Solved in "));
        QCOMPARE(solver.LastFov, double(qMax(r.FOVWidth, r.FOVHeight)));

        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Solved"].toInt(), 1);
        QCOMPARE(rows[0]["RightAscension"].toDouble(), r.RightAscension);
        QCOMPARE(rows[0]["Width"].toInt(), width);
        QCOMPARE(rows[0]["CoordType"].toInt(), 1);
    }

    // Halving drops the last column and row of an odd-sized JPEG; the answer still refers
    // to the source: its centre (half a source pixel away from the solved image's) and size.
    void halvedOddJpeg()
    {
        TSolverSetup setup;
        const auto truth = setup.RenderField("odd.jpg", 83.8, -5.4, 8, 10, 4001, 3001, "jpeg");
        QVERIFY(!truth.isEmpty());
        TSolver solver(setup.Settings, &setup.Log);
        setup.Solve(solver, setup.Path("odd.jpg"));
        QVERIFY2(solver.Output.Status == SolveStatus::Solved, qPrintable(solver.Output.Message));
        QCOMPARE(solver.Output.Width, 4001);
        QCOMPARE(solver.Output.Height, 3001);
        const double off = TestData::SeparationArcsec(solver.Output.RightAscension, solver.Output.Declination,
                                                      truth["ra"], truth["dec"]) / 8;
        qInfo("centre off by %.3f px", off);
        // Without the half-pixel shift this field comes out 1.0 px away.
        QVERIFY(off < 0.5);
    }

    void photographs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("focal");   // with 10 um pixels, the scale of the photograph
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::newRow("NGC 2264") << "apod1.jpg" << 304 << 100.216 << 9.832;
        QTest::newRow("Horsehead region") << "apod2.jpg" << 102 << 84.576 << -2.755;
        QTest::newRow("Big Dipper") << "apod4.jpg" << 12 << 187.186 << 56.711;
        QTest::newRow("M44, 1910 plate") << "m44-1910-04-01.jpg" << 2012 << 130.133 << 19.641;
    }
    void photographs()
    {
        QFETCH(QString, file);
        QFETCH(int, focal);
        QFETCH(double, ra);
        QFETCH(double, dec);
        const QString folder = TestData::PhotoFolder();
        if (folder.isEmpty())
            QSKIP("../shared/testdata is absent");
        TSolverSetup setup;
        TSolver solver(setup.Settings, &setup.Log);
        TSolveRequest request = setup.Request(folder + '/' + file);
        request.PixelOverride = 10.0;
        request.FocalOverride = focal;
        setup.Run(solver, request);
        QVERIFY2(solver.Output.Status == SolveStatus::Solved, qPrintable(solver.Output.Message));
        const double off = TestData::SeparationArcsec(solver.Output.RightAscension,
                                                      solver.Output.Declination, ra, dec);
        qInfo("%s: centre %.5f %+.5f, %.1f\" from the reference", qPrintable(file),
              solver.Output.RightAscension, solver.Output.Declination, off);
        // The reference comes from another run of the solver on its own conversion of the
        // photograph, given to three decimals: half a pixel apart is the same answer.
        QVERIFY(off < qMax(5.0, 0.5 * solver.Output.Scale));
    }

    void tooWideFieldIsNotSolved()
    {
        const QString folder = TestData::PhotoFolder();
        if (folder.isEmpty())
            QSKIP("../shared/testdata is absent");
        TSolverSetup setup;
        TSolver solver(setup.Settings, &setup.Log);
        TSolveRequest request = setup.Request(folder + "/apod5.jpg");
        request.PixelOverride = 10.0;
        request.FocalOverride = 7;  // about 290 "/px
        setup.Run(solver, request);
        QCOMPARE(solver.Output.Status, SolveStatus::NotSolved);
        QCOMPARE(solver.Output.Message, QString("Cannot solve image file.\rCheck the processing log file."));
    }

    // A file solved before is answered from the log without running the solver; a new
    // modification time solves it again.
    void secondSolveComesFromTheLog()
    {
        TSolverSetup setup;
        QVERIFY(!setup.RenderField("log.fits", 120.5, 30.2, 20, 40, 1000, 800, "fits16").isEmpty());
        const QString image = setup.Path("log.fits");
        TSolver first(setup.Settings, &setup.Log);
        setup.Solve(first, image);
        QCOMPARE(first.Output.Status, SolveStatus::Solved);

        // Without a solver shell only the log can answer.
        const QString shell = setup.Settings.SolverRoot + "bin/bash";
        QVERIFY(QFile::rename(shell, shell + ".away"));
        TSolver second(setup.Settings, &setup.Log);
        setup.Solve(second, image);
        QCOMPARE(second.Output.Status, SolveStatus::Solved);
        QCOMPARE(second.Output.Message, QString("Image yet solved"));
        QCOMPARE(second.Output.RightAscension, first.Output.RightAscension);
        QCOMPARE(second.Output.Rotation, first.Output.Rotation);
        QCOMPARE(second.Output.FileName, image);
        QCOMPARE(setup.LogRows().size(), 1);

        // The log is not asked when the setting says so.
        setup.Settings.IgnoreSolverLog = true;
        TSolver ignoring(setup.Settings, &setup.Log);
        setup.Solve(ignoring, image);
        QCOMPARE(ignoring.Output.Status, SolveStatus::SolverMissing);
        setup.Settings.IgnoreSolverLog = false;

        QFile touched(image);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                    QFileDevice::FileModificationTime));
        touched.close();
        TSolver third(setup.Settings, &setup.Log);
        setup.Solve(third, image);
        QCOMPARE(third.Output.Status, SolveStatus::SolverMissing);
    }

    // A near solve around a wrong position fails, and the blind solve that follows finds
    // the field: two runs, logged as not near and near failed.
    void nearSolveFallsBackToBlind()
    {
        TSolverSetup setup;
        const auto truth = setup.RenderField("near.fits", 150.3, -20.4, 15, -60, 1000, 800, "fits16");
        QVERIFY(!truth.isEmpty());
        const QString image = setup.Path("near.fits");
        TProgramSettings& s = setup.Settings;
        TSolveRequest request = setup.Request(image, true);
        request.Near = TNearHint{30.0, 40.0, 2.0};
        TSolver solver(s, &setup.Log);
        setup.Run(solver, request);
        QCOMPARE(solver.Output.Status, SolveStatus::Solved);
        QVERIFY(solver.Output.NearFailed);
        QVERIFY(TestData::SeparationArcsec(solver.Output.RightAscension, solver.Output.Declination,
                                           truth["ra"], truth["dec"]) < 5);
        QVERIFY(QFile(solver.SolverLogFile).open(QIODevice::ReadOnly));
        const auto rows = setup.LogRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["Near"].toInt(), 0);
        QCOMPARE(rows[0]["NearFailed"].toInt(), 1);

        // Around the right position the near run itself succeeds.
        request.Near = TNearHint{150.0, -20.0, 2.0};
        s.IgnoreSolverLog = true;
        TSolver near(s, &setup.Log);
        setup.Run(near, request);
        QCOMPARE(near.Output.Status, SolveStatus::Solved);
        QVERIFY(!near.Output.NearFailed);
        QCOMPARE(setup.LogRows().last()["Near"].toInt(), 1);
    }

    void currentEpochCoordinates()
    {
        TSolverSetup setup;
        const auto truth = setup.RenderField("jnow.fits", 279.2, 38.8, 25, 0, 1000, 800, "fits16");
        QVERIFY(!truth.isEmpty());
        const QString image = setup.Path("jnow.fits");
        setup.Settings.CoordType = 2;
        TSolver solver(setup.Settings, &setup.Log);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::Solved);
        QCOMPARE(solver.Output.CoordType, 2);
        // The solver's own answer is J2000; what is reported is that position precessed.
        const TWcsValues wcs = ParseWcsRecords(solver.WcsLines, 1);
        QVERIFY(TestData::SeparationArcsec(wcs.RightAscension, wcs.Declination, truth["ra"], truth["dec"]) < 25);
        double raNow = 0, decNow = 0;
        QVERIFY(TCoordConverter().J2000ToJNow(wcs.RightAscension, wcs.Declination, raNow, decNow));
        QVERIFY(TestData::SeparationArcsec(wcs.RightAscension, wcs.Declination, raNow, decNow) > 60);
        QCOMPARE(solver.Output.RightAscension, raNow);
        QCOMPARE(solver.Output.Declination, decNow);
        QCOMPARE(setup.LogRows().first()["CoordType"].toInt(), 2);
    }

    // Capture programs also write compressed images, images in an extension behind an
    // empty primary header, and 64-bit integers: each is solved, with the optics of the
    // image's own header.
    void fitsAsCaptureProgramsWriteThem_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("tile-compressed") << int(TestData::TFitsLayout::TileCompressed);
        QTest::newRow("image in the first extension") << int(TestData::TFitsLayout::ImageExtension);
        QTest::newRow("64-bit integers") << int(TestData::TFitsLayout::Int64);
    }
    void fitsAsCaptureProgramsWriteThem()
    {
        QFETCH(int, layout);
        TSolverSetup setup;
        const auto truth = setup.RenderField("plain.fits", 66.5, 22.1, 9, 35, 1400, 1000, "fits16");
        QVERIFY(!truth.isEmpty());
        const QString image = setup.Path("capture.fits");
        const int focal = TSolverSetup::FocalFor(9);
        QVERIFY(TestData::RewriteFits(setup.Path("plain.fits"), image, TestData::TFitsLayout(layout),
                                      {QString("FOCALLEN= %1").arg(focal), "XPIXSZ  = 5.0"}));
        setup.Settings.FocalLength = 1000;  // wrong: the header must be read
        setup.Settings.PixelSize = 2.0;
        TSolver solver(setup.Settings, &setup.Log);
        // The job asks whether the header's focal length is right, and is told Yes.
        QStringList asked;
        connect(&solver, &TSolver::focalLengthQuestion, this, [&](const QString& text) {
            asked << text;
            solver.AnswerFocalLength(MsgResult::Yes);
        });
        const TSolverOutput r = setup.Solve(solver, image);
        QVERIFY2(r.Status == SolveStatus::Solved, qPrintable(r.Message));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].startsWith(QString("Fits focal length is %1 mm.").arg(focal)));
        QCOMPARE(solver.PixelSize, 5.0);
        QVERIFY(TestData::SeparationArcsec(r.RightAscension, r.Declination, truth["ra"], truth["dec"]) / 9 < 0.3);
        QCOMPARE(r.Width, 1400);
        QCOMPARE(r.Height, 1000);
    }

    // A JPEG above 3000 pixels with its pixel size in the FITS header beside it: that size
    // is doubled like any other, since the solver sees the halved image.
    void largeJpegWithPixelSizeBesideIt()
    {
        TSolverSetup setup;
        const auto truth = setup.RenderField("big.jpg", 150.1, 2.2, 6, -30, 4000, 3000, "jpeg");
        QVERIFY(!truth.isEmpty());
        setup.Settings.PixelSize = 1.0;  // wrong: the header beside the image holds 5 um
        QFile side(setup.Path("big.fit"));
        QVERIFY(side.open(QIODevice::WriteOnly));
        QByteArray header;
        for (const char* r : {"SIMPLE  =                    T", "BITPIX  =                   16",
                              "NAXIS   =                    0", "XPIXSZ  =                  5.0", "END"})
            header += QByteArray(r).leftJustified(80, ' ');
        side.write(header.leftJustified(2880, ' '));
        side.close();
        TSolver solver(setup.Settings, &setup.Log);
        const TSolverOutput r = setup.Solve(solver, setup.Path("big.jpg"));
        QVERIFY2(r.Status == SolveStatus::Solved, qPrintable(r.Message));
        QCOMPARE(solver.PixelSize, 10.0);
        QVERIFY(TestData::SeparationArcsec(r.RightAscension, r.Declination, truth["ra"], truth["dec"]) / 6 < 0.5);
        QVERIFY(std::abs(r.FocalLength - TSolverSetup::FocalFor(6)) <= 1);
    }

    // The log answers in the epoch asked for now, and with the focal length a fresh solve
    // reports, whatever was in force when it was written.
    void logAnswersInTodaysEpoch()
    {
        TSolverSetup setup;
        QVERIFY(!setup.RenderField("epoch.fits", 210.3, -35.2, 20, 10, 1000, 800, "fits16").isEmpty());
        const QString image = setup.Path("epoch.fits");
        TSolver fresh(setup.Settings, &setup.Log);
        const TSolverOutput j2000 = setup.Solve(fresh, image);
        QCOMPARE(j2000.Status, SolveStatus::Solved);
        QCOMPARE(j2000.CoordType, 1);

        setup.Settings.CoordType = 2;
        TSolver repeat(setup.Settings, &setup.Log);
        const TSolverOutput jnow = setup.Solve(repeat, image);
        QCOMPARE(jnow.Message, QString("Image yet solved"));
        QCOMPARE(jnow.CoordType, 2);
        double ra = 0, dec = 0;
        QVERIFY(TCoordConverter().J2000ToJNow(j2000.RightAscension, j2000.Declination, ra, dec));
        QVERIFY(TestData::SeparationArcsec(jnow.RightAscension, jnow.Declination, ra, dec) < 0.01);
        QVERIFY(TestData::SeparationArcsec(jnow.RightAscension, jnow.Declination,
                                           j2000.RightAscension, j2000.Declination) > 60);
        QCOMPARE(jnow.FocalLength, j2000.FocalLength);

        // A row logged in today's epoch is given back in J2000 when that is asked for.
        setup.Settings.IgnoreSolverLog = true;
        TSolver logNow(setup.Settings, &setup.Log);
        QCOMPARE(setup.Solve(logNow, image).CoordType, 2);
        setup.Settings.IgnoreSolverLog = false;
        setup.Settings.CoordType = 1;
        TSolver back(setup.Settings, &setup.Log);
        const TSolverOutput again = setup.Solve(back, image);
        QCOMPARE(again.Message, QString("Image yet solved"));
        QCOMPARE(again.CoordType, 1);
        QVERIFY(TestData::SeparationArcsec(again.RightAscension, again.Declination,
                                           j2000.RightAscension, j2000.Declination) < 0.5);
    }

    // Odd folder and file names reach the solver as one path each.
    void unusualPaths()
    {
        TTestHome outer;
        const QString odd = outer.Path() + "/Sky 'n' \"stars\" Jäger $(x)";
        QVERIFY(QDir().mkpath(odd));
        qputenv("ORVANE_HOME", odd.toUtf8());
        {
            TProgramSettings settings;
            QVERIFY(settings.SolverRoot.startsWith(odd));
            const TResult installed = InstallSolverPackage(settings);
            QVERIFY2(installed.Ok(), qPrintable(installed.Error()));
            QVERIFY(MigrateOldSolverIndexes(settings) > 0);
            TDatabase(settings.DatabasePath()).UpgradeSchema();
            const QString image = odd + "/M 42 «Orion» it's.jpg";
            QVERIFY(!TestData::RenderStarField({"--ra", "83.8", "--dec", "-5.4", "--scale", "20", "--rotation", "15",
                                                "--width", "1000", "--height", "800", "--format", "jpeg"},
                                               image).isEmpty());
            settings.PixelSize = 5.0;
            settings.FocalLength = TSolverSetup::FocalFor(20);
            TDatabaseSolveLog log(settings.DatabasePath());
            TSolver solver(settings, &log);
            TSolverSetup::Run(solver, TSolverSetup::Request(image));
            QVERIFY2(solver.Output.Status == SolveStatus::Solved, qPrintable(solver.Output.Message));
            QVERIFY(!QFile::exists(QDir::currentPath() + "/x"));
        }
    }

    // The log is a convenience: a locked or unusable database never stops a solve.
    void unusableDatabase_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked by another program") << true;
        QTest::newRow("cannot be opened") << false;
    }
    void unusableDatabase()
    {
        QFETCH(bool, locked);
        TSolverSetup setup;
        QVERIFY(!setup.RenderField("db.fits", 200.1, -30.7, 25, 70, 1000, 800, "fits16").isEmpty());
        const QString image = setup.Path("db.fits");
        const QString dbPath = setup.Settings.DataFolder + "/ReduzEdevod.db";
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        if (locked) {
            holder.setDatabaseName(dbPath);
            QVERIFY(holder.open());
            QSqlQuery(holder).exec("BEGIN EXCLUSIVE");
            QSqlQuery(holder).exec("Insert into GroupSolverLog (StartDateTime) Values ('2026-01-01')");
        } else {
            QVERIFY(QFile::remove(dbPath));
            QVERIFY(QDir().mkpath(dbPath));  // a folder where the file should be
        }
        TSolver solver(setup.Settings, &setup.Log);
        setup.Solve(solver, image);
        QCOMPARE(solver.Output.Status, SolveStatus::Solved);
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
    }
};

QTEST_GUILESS_MAIN(TestSolveAccuracy)
#include "tst_solveaccuracy.moc"
