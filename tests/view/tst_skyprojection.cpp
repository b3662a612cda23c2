// The image view's projection between the shown image and the sky: agreement with the
// program's gnomonic projection, exact inverse, the mirror sense taken from the solver's
// WCS records, the exact pixels per degree.
#include "TestSupport.h"
#include "astro/CoordConverter.h"
#include "solver/SolverOutput.h"
#include "view/SkyProjection.h"

#include <QtTest>

#include <cmath>

namespace {

QString card(const QString& key, const QString& value)
{
    return (key.leftJustified(8, ' ') + "= " + value.rightJustified(20, ' ')).leftJustified(80, ' ');
}

// WCS records of a TAN solution: centre, scale ("/px), CD matrix as solve-field writes it.
QStringList wcsRecords(double ra, double dec, double cd11, double cd12, double cd21, double cd22, int w, int h)
{
    auto num = [](double v) { return QString::number(v, 'g', 15); };
    return {card("CTYPE1", "'RA---TAN'"), card("CRVAL1", num(ra)), card("CRVAL2", num(dec)),
            card("CRPIX1", num((w + 1) / 2.0)), card("CRPIX2", num((h + 1) / 2.0)),
            card("CD1_1", num(cd11)), card("CD1_2", num(cd12)), card("CD2_1", num(cd21)),
            card("CD2_2", num(cd22)), card("IMAGEW", QString::number(w)), card("IMAGEH", QString::number(h)),
            QString("END").leftJustified(80, ' ')};
}

TSolverOutput result(double ra, double dec, double scale, double rotation, int fovW = 60, int fovH = 40)
{
    TSolverOutput r;
    r.Status = SolveStatus::Solved;
    r.CoordType = 1;
    r.RightAscension = ra;
    r.Declination = dec;
    r.Scale = scale;
    r.Rotation = rotation;
    r.FOVWidth = fovW;
    r.FOVHeight = fovH;
    return r;
}

double separationArcsec(double ra1, double dec1, double ra2, double dec2)
{
    return TestData::SeparationArcsec(ra1, dec1, ra2, dec2);
}

}  // namespace

class TestSkyProjection : public QObject {
    Q_OBJECT

private slots:
    // With a whole number of pixels per degree and the centre on a whole pixel, the view
    // projects exactly as the program's coordinate converter does.
    void agreesWithTheProgramsProjection_data()
    {
        QTest::addColumn<double>("ra0");
        QTest::addColumn<double>("dec0");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::newRow("no rotation terms") << 100.0 << 10.0 << 0.0 << 100.3 << 10.2;
        QTest::newRow("rotation 30") << 100.0 << 10.0 << 30.0 << 99.8 << 9.7;
        QTest::newRow("rotation -120") << 250.0 << -40.0 << -120.0 << 250.5 << -40.3;
        QTest::newRow("rotation 0.0001") << 10.0 << 0.0 << 0.0001 << 10.2 << 0.1;
        QTest::newRow("across RA 0") << 359.9 << 5.0 << 45.0 << 0.2 << 5.1;
        QTest::newRow("near the pole") << 40.0 << 89.0 << -70.0 << 220.0 << 89.5;
    }
    void agreesWithTheProgramsProjection()
    {
        QFETCH(double, ra0);
        QFETCH(double, dec0);
        QFETCH(double, rotation);
        QFETCH(double, ra);
        QFETCH(double, dec);
        const TSkyFrame frame = SkyFrameFromResult(result(ra0, dec0, 3.6, rotation), 2000, 1400);
        QCOMPARE(frame.PixelsPerDegree, 1000.0);
        double x = 0, y = 0;
        QVERIFY(SkyToScene(frame, ra, dec, x, y));
        long double px = 0, py = 0;
        TCoordConverter().SkyToPixel(1000, 1000, 700, ra, dec, rotation, ra0, dec0, px, py);
        QVERIFY2(std::fabs(x - double(px)) < 1e-6 && std::fabs(y - double(py)) < 1e-6,
                 qPrintable(QString("view %1 %2, converter %3 %4").arg(x).arg(y).arg(double(px)).arg(double(py))));
    }

    // Scene to sky undoes sky to scene anywhere on the image, also for wide fields and on the
    // row through the centre, where a plain inverse has nothing to divide by.
    void sceneToSkyIsTheExactInverse_data()
    {
        QTest::addColumn<double>("dec0");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("telescope field") << 20.0 << 2.0 << 37.0 << false;
        QTest::newRow("telescope field, mirrored") << 20.0 << 2.0 << 37.0 << true;
        QTest::newRow("30 degrees wide") << -10.0 << 60.0 << -100.0 << false;
        QTest::newRow("at the pole") << 90.0 << 10.0 << 12.0 << true;
        QTest::newRow("no rotation terms") << 45.0 << 5.0 << 0.0 << false;
    }
    void sceneToSkyIsTheExactInverse()
    {
        QFETCH(double, dec0);
        QFETCH(double, scale);
        QFETCH(double, rotation);
        QFETCH(bool, mirrored);
        TSkyFrame frame = SkyFrameFromResult(result(123.4, dec0, scale, rotation), 1800, 1200);
        frame.Mirrored = mirrored;
        for (QPointF p : {QPointF(0, 0), QPointF(1800, 0), QPointF(1800, 1200), QPointF(0, 1200),
                          QPointF(900, 600), QPointF(1500, 600), QPointF(900, 100), QPointF(13.5, 1111.25)}) {
            double ra = -1, dec = -1, x = 0, y = 0;
            SceneToSky(frame, p.x(), p.y(), ra, dec);
            QVERIFY(ra >= 0 && ra < 360);
            QVERIFY(SkyToScene(frame, ra, dec, x, y));
            QVERIFY2(std::hypot(x - p.x(), y - p.y()) < 1e-6,
                     qPrintable(QString("(%1, %2) came back as (%3, %4)").arg(p.x()).arg(p.y()).arg(x).arg(y)));
        }
        double ra = 0, dec = 0;
        SceneToSky(frame, 900, 600, ra, dec);
        QVERIFY(separationArcsec(ra, dec, 123.4, dec0) < 1e-6);
    }

    // Positions use the exact pixels per degree: at 1000"/px a point one degree from the
    // centre lies 3.6 pixels away, not 3.
    void exactPixelsPerDegree()
    {
        const TSkyFrame frame = SkyFrameFromResult(result(0.0, 0.0, 1000.0, 0.0), 400, 300);
        double x = 0, y = 0;
        QVERIFY(SkyToScene(frame, 0.0, 1.0, x, y));
        QCOMPARE(x, 200.0);
        QVERIFY2(std::fabs((150.0 - y) - 3.6) < 1e-3, qPrintable(QString::number(150.0 - y)));
    }

    // The right ascension read back is within 0..360 on both sides of 0.
    void rightAscensionWrapsIntoACircle()
    {
        const TSkyFrame frame = SkyFrameFromResult(result(0.05, 30.0, 10.0, 0.0), 1000, 1000);
        double ra = 0, dec = 0;
        // 400 px at 10"/px is 1.11 degrees, 1.28 degrees of right ascension at Dec 30.
        SceneToSky(frame, 900, 500, ra, dec);  // west of the centre
        QVERIFY2(std::fabs(ra - 358.767) < 0.01, qPrintable(QString::number(ra)));
        SceneToSky(frame, 100, 500, ra, dec);  // east
        QVERIFY2(std::fabs(ra - 1.333) < 0.01, qPrintable(QString::number(ra)));
    }

    void frameFromResult()
    {
        TSkyFrame f = SkyFrameFromResult(result(10, 20, 2.0, 0.0, 90, 60), 1601, 1200);
        QCOMPARE(f.Turn, 0.0);
        QCOMPARE(f.CentreX, 800.5);
        QCOMPARE(f.CentreY, 600.0);
        QCOMPARE(f.FieldWidth, 1.5);
        QCOMPARE(f.FieldHeight, 1.0);
        QCOMPARE(f.Epoch, 2000.0);
        f = SkyFrameFromResult(result(10, 20, 2.0, 0.0001), 100, 100);
        QCOMPARE(f.Turn, 180.0001);
        TSolverOutput now = result(10, 20, 2.0, 5);
        now.CoordType = 2;
        QCOMPARE(SkyFrameFromResult(now, 100, 100).Epoch, CurrentEpoch());
        QVERIFY(!SkyFrameFromResult(result(10, 20, 0.0, 5), 100, 100).IsSolved());
    }

    // The solver's records tell the mirror sense and the exact turn; records of another
    // solve leave the frame as it was.
    void mirrorSenseFromTheWcs_data()
    {
        QTest::addColumn<double>("cd11");
        QTest::addColumn<double>("cd12");
        QTest::addColumn<double>("cd21");
        QTest::addColumn<double>("cd22");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<double>("rotation");
        const double s = 2.0 / 3600, c = std::cos(M_PI / 6), n = std::sin(M_PI / 6);
        // A picture as seen (determinant above 0 when its top line is the first row).
        QTest::newRow("as seen, 30") << s * c << s * n << -s * n << s * c << false << 30.0;
        // A FITS file written bottom-up: the same sky shows mirrored.
        QTest::newRow("mirrored, 30") << -s * c << -s * n << -s * n << s * c << true << 30.0;
        QTest::newRow("mirrored, no rotation") << -s << 0.0 << 0.0 << s << true << 0.0;
    }
    void mirrorSenseFromTheWcs()
    {
        QFETCH(double, cd11);
        QFETCH(double, cd12);
        QFETCH(double, cd21);
        QFETCH(double, cd22);
        QFETCH(bool, mirrored);
        QFETCH(double, rotation);
        const QStringList records = wcsRecords(150.0, 30.0, cd11, cd12, cd21, cd22, 1600, 1200);
        const TSolverOutput solved = SolveResultFromWcs(records);
        QCOMPARE(solved.Status, SolveStatus::Solved);
        QVERIFY(std::fabs(solved.Scale - 2.0) < 1e-9);
        TSkyFrame frame = SkyFrameFromResult(solved, 1600, 1200);
        QVERIFY(ApplyWcsToFrame(records, frame));
        QCOMPARE(frame.Mirrored, mirrored);
        QVERIFY(std::fabs(frame.Rotation - rotation) < 1e-9);
        // Every corner lands where the CD matrix puts it (FITS pixel = scene + 0.5).
        for (QPointF fits : {QPointF(1, 1), QPointF(1600, 1), QPointF(1600, 1200), QPointF(1, 1200)}) {
            const double dx = fits.x() - 800.5, dy = fits.y() - 600.5;
            const double xi = (cd11 * dx + cd12 * dy) * M_PI / 180, eta = (cd21 * dx + cd22 * dy) * M_PI / 180;
            const double d0 = 30.0 * M_PI / 180, across = std::cos(d0) - eta * std::sin(d0);
            const double ra = 150.0 + std::atan2(xi, across) * 180 / M_PI;
            const double dec = std::atan2(eta * std::cos(d0) + std::sin(d0), std::hypot(xi, across)) * 180 / M_PI;
            double x = 0, y = 0;
            QVERIFY(SkyToScene(frame, ra, dec, x, y));
            QVERIFY2(std::hypot(x + 0.5 - fits.x(), y + 0.5 - fits.y()) < 1e-6,
                     qPrintable(QString("FITS (%1, %2) drawn at scene (%3, %4)").arg(fits.x()).arg(fits.y()).arg(x).arg(y)));
        }
    }

    void wcsOfAnotherSolveIsIgnored()
    {
        const double s = 2.0 / 3600;
        const QStringList other = wcsRecords(150.0, 30.0, -s, 0, 0, s, 1600, 1200);
        TSkyFrame frame = SkyFrameFromResult(result(150.1, 30.0, 2.0, 12.0), 1600, 1200);
        const TSkyFrame before = frame;
        QVERIFY(!ApplyWcsToFrame(other, frame));
        QCOMPARE(frame.Mirrored, before.Mirrored);
        QCOMPARE(frame.Turn, before.Turn);
        QVERIFY(!ApplyWcsToFrame({}, frame));
    }

    // A JPEG solved at half size: the records count halved pixels, the image is shown whole.
    void halvedJpegRecords()
    {
        const double s = 4.0 / 3600;
        const QStringList records = wcsRecords(80.0, -5.0, s, 0.001 * s, -0.001 * s, s, 2000, 1500);
        TSkyFrame frame = SkyFrameFromResult(result(80.0, -5.0, 2.0, 0.05), 4000, 3000);
        QVERIFY(ApplyWcsToFrame(records, frame));
        QVERIFY(std::fabs(frame.PixelsPerDegree - 1800.0) < 1e-3);
    }

    // A JNow solution is checked against J2000 records in J2000.
    void jnowFrameAcceptsItsRecords()
    {
        const double s = 2.0 / 3600;
        const QStringList records = wcsRecords(150.0, 30.0, s, 0.01 * s, -0.01 * s, s, 1600, 1200);
        double raNow = 0, decNow = 0;
        QVERIFY(TCoordConverter().J2000ToJNow(150.0, 30.0, raNow, decNow));
        TSolverOutput now = result(raNow, decNow, 2.0, 1.0);
        now.CoordType = 2;
        TSkyFrame frame = SkyFrameFromResult(now, 1600, 1200);
        QVERIFY(ApplyWcsToFrame(records, frame));
        double ra = raNow, dec = decNow;
        PrecessPosition(frame.Epoch, 2000.0, ra, dec);
        QVERIFY(separationArcsec(ra, dec, 150.0, 30.0) < 0.5);
    }
};

QTEST_GUILESS_MAIN(TestSkyProjection)
#include "tst_skyprojection.moc"
