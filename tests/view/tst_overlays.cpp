// Geometry of the sky overlays: the grids, the deep-sky outlines and their labels, picking
// an outline, and the zoom that brings a position into view.
#include "astro/CoordConverter.h"
#include "solver/SolverOutput.h"
#include "view/Overlays.h"

#include <QtTest>

#include <cmath>

namespace {

TSkyFrame frameAt(double ra, double dec, double scale, double rotation, int w, int h, bool mirrored = false)
{
    TSolverOutput r;
    r.Status = SolveStatus::Solved;
    r.RightAscension = ra;
    r.Declination = dec;
    r.Scale = scale;
    r.Rotation = rotation;
    r.FOVWidth = int(w * scale / 60);
    r.FOVHeight = int(h * scale / 60);
    TSkyFrame f = SkyFrameFromResult(r, w, h);
    f.Mirrored = mirrored;
    return f;
}

double angle(QPointF v)
{
    return std::atan2(v.y(), v.x()) * 180 / M_PI;
}

// Difference of two axis directions, 0..90 degrees (an axis has no sense).
double axisDifference(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

}  // namespace

class TestOverlays : public QObject {
    Q_OBJECT

private slots:
    // Seven lines of constant declination, then seven of constant right ascension, each
    // through fifteen points spaced as the field's size says.
    void equatorialGridFollowsTheField()
    {
        const TSkyFrame f = frameAt(100.0, 10.0, 6.0, 25.0, 900, 600);  // 90' x 60'
        const TGridSpacing g = GridSpacing(f);
        QVERIFY(std::fabs(g.Step - 2.5 / 15) < 1e-12);
        const QList<TOverlayLine> lines = EquatorialGrid(f);
        QCOMPARE(lines.size(), 14);
        for (int n = 0; n < 14; ++n) {
            const TOverlayLine& line = lines[n];
            const int i = n % 7 - 3;
            QCOMPARE(line.Name, n < 7 ? QString("RA") : QString("Dec"));
            QCOMPARE(line.Points.size(), 15);
            for (int j = 0; j < 15; ++j) {
                const QPointF expected = n < 7 ? QPointF(100.0 + (j - 7) * g.Step, 10.0 + i * g.AcrossHeight)
                                               : QPointF(100.0 + i * g.AcrossWidth, 10.0 + (j - 7) * g.Step);
                QVERIFY(std::fabs(line.Sky[j].x() - expected.x()) < 1e-9);
                QVERIFY(std::fabs(line.Sky[j].y() - expected.y()) < 1e-9);
                double x = 0, y = 0;
                QVERIFY(SkyToScene(f, expected.x(), expected.y(), x, y));
                QCOMPARE(line.Points[j], QPointF(x, y));
            }
        }
        // The middle lines cross at the image centre.
        QVERIFY(QLineF(lines[3].Points[7], QPointF(450, 300)).length() < 1e-6);
        QVERIFY(QLineF(lines[10].Points[7], QPointF(450, 300)).length() < 1e-6);
    }

    // No line breaks off or jumps: across right ascension 0 and around either pole every
    // line keeps its fifteen points and consecutive points lie one step apart (a step of
    // right ascension is shorter by the cosine of the declination).
    void gridsHaveNoGapsOrJumps_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("rotation");
        QTest::newRow("across RA 0") << 0.05 << 20.0 << 15.0;
        QTest::newRow("at the north pole") << 30.0 << 89.9 << -50.0;
        QTest::newRow("at the south pole") << 200.0 << -89.95 << 120.0;
        QTest::newRow("near the pole, centred on RA 0") << 0.0 << 88.0 << 0.0;
    }
    void gridsHaveNoGapsOrJumps()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, rotation);
        const TSkyFrame f = frameAt(ra, dec, 10.0, rotation, 1200, 900);
        const double stepPixels = GridSpacing(f).Step * f.PixelsPerDegree;
        const QList<TOverlayLine> lines = EquatorialGrid(f);
        QCOMPARE(lines.size(), 14);
        for (const TOverlayLine& line : lines) {
            QCOMPARE(line.Points.size(), 15);
            for (int j = 1; j < 15; ++j) {
                const double apart = QLineF(line.Points[j - 1], line.Points[j]).length();
                const double dec1 = line.Sky[j].y() * M_PI / 180;
                const double expected = line.Name == "RA" ? stepPixels * std::fabs(std::cos(dec1)) : stepPixels;
                QVERIFY2(std::isfinite(apart) && std::fabs(apart - expected) < 0.02 * stepPixels + 0.05,
                         qPrintable(QString("%1 line, points %2 and %3 are %4 px apart, expected %5")
                                        .arg(line.Name).arg(j - 1).arg(j).arg(apart).arg(expected)));
            }
        }
    }

    // Lines of the alt-azimuth grid keep their azimuth or altitude, also past the zenith.
    void altAzimuthGridKeepsItsCoordinates_data()
    {
        QTest::addColumn<double>("altitudeOfCentre");
        QTest::newRow("half way up") << 45.0;
        QTest::newRow("at the zenith") << 89.8;
    }
    void altAzimuthGridKeepsItsCoordinates()
    {
        QFETCH(double, altitudeOfCentre);
        const TCoordConverter c;
        const double lat = 45.0, lst = 6.0;
        // The centre: azimuth 135 at the wanted altitude.
        const double ra0 = c.HorizontalToRA(altitudeOfCentre, 135.0, lst, lat);
        const double dec0 = c.HorizontalToDec(altitudeOfCentre, 135.0, lat);
        const TSkyFrame f = frameAt(ra0, dec0, 10.0, 40.0, 1200, 900);
        const TGridSpacing g = GridSpacing(f);
        const double az0 = c.GetAzimuth(ra0, dec0, lst, lat), alt0 = c.GetAltitude(ra0, dec0, lst, lat);
        const QList<TOverlayLine> lines = AltAzimuthGrid(f, lat, lst);
        QCOMPARE(lines.size(), 14);
        for (int n = 0; n < 14; ++n) {
            const int i = n % 7 - 3;
            QCOMPARE(lines[n].Points.size(), 15);
            for (int j = 0; j < 15; ++j) {
                double alt = n < 7 ? alt0 + (j - 7) * g.Step : alt0 + i * g.AcrossHeight;
                double az = n < 7 ? az0 + i * g.AcrossWidth : az0 + (j - 7) * g.Step;
                if (alt > 90) {  // the same point, seen from the other side
                    alt = 180 - alt;
                    az += 180;
                }
                const QPointF sky = lines[n].Sky[j];
                QVERIFY(std::fabs(c.GetAltitude(sky.x(), sky.y(), lst, lat) - alt) < 1e-7);
                if (alt < 89.999) {
                    const double dAz = std::remainder(c.GetAzimuth(sky.x(), sky.y(), lst, lat) - az, 360.0);
                    QVERIFY2(std::fabs(dAz) < 1e-6, qPrintable(QString("azimuth off by %1").arg(dAz)));
                }
                if (j > 0)
                    QVERIFY(QLineF(lines[n].Points[j - 1], lines[n].Points[j]).length()
                            < 1.05 * g.Step * f.PixelsPerDegree);
            }
        }
    }

    void crosshairThroughTheCentre()
    {
        const QList<TOverlayLine> lines = CrosshairLines(801, 600);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].Name, QString("Horizontal"));
        QCOMPARE(lines[0].Points, (QList<QPointF>{{0, 300}, {801, 300}}));
        QCOMPARE(lines[1].Name, QString("Vertical"));
        QCOMPARE(lines[1].Points, (QList<QPointF>{{400.5, 0}, {400.5, 600}}));
    }

    // The outline's axes are half the catalogue's sizes; without sizes it is a circle of
    // 5 pixels, without the second size a circle.
    void outlineSizes_data()
    {
        QTest::addColumn<double>("sizeA");
        QTest::addColumn<double>("sizeB");
        QTest::addColumn<double>("semiMajor");
        QTest::addColumn<double>("semiMinor");
        // 6"/px: 10 px per arc minute.
        QTest::newRow("both sizes") << 8.0 << 3.0 << 40.0 << 15.0;
        QTest::newRow("no sizes") << 0.0 << 0.0 << 5.0 << 5.0;
        QTest::newRow("first size only") << 11.4 << 0.0 << 57.0 << 57.0;
    }
    void outlineSizes()
    {
        QFETCH(double, sizeA);
        QFETCH(double, sizeB);
        QFETCH(double, semiMajor);
        QFETCH(double, semiMinor);
        const TSkyFrame f = frameAt(100.0, 10.0, 6.0, 30.0, 900, 600);
        const std::optional<TDeepSkyShape> s = DeepSkyShape(f, 900, 600, 100.0, 10.0, sizeA, sizeB, 40.0);
        QVERIFY(s);
        QVERIFY(std::fabs(s->SemiMajor - semiMajor) < 1e-9);
        QVERIFY(std::fabs(s->SemiMinor - semiMinor) < 1e-9);
        QCOMPARE(s->Points.size(), 64);
        double longest = 0, shortest = 1e9;
        for (const QPointF& p : s->Points) {
            const double r = QLineF(p, s->Centre).length();
            longest = std::max(longest, r);
            shortest = std::min(shortest, r);
        }
        QVERIFY(std::fabs(longest - semiMajor) < 1e-6);
        QVERIFY(shortest >= semiMinor - 1e-6 && shortest < semiMinor + 0.05 * semiMajor);
    }

    // The major axis lies along the position angle as the image shows the sky: with or
    // without rotation terms, and on a mirrored image.
    void outlineFollowsThePositionAngle_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<double>("positionAngle");
        QTest::newRow("no rotation terms") << 0.0 << false << 30.0;
        QTest::newRow("rotation 0.0001") << 0.0001 << false << 30.0;
        QTest::newRow("rotation -75") << -75.0 << false << 120.0;
        QTest::newRow("mirrored, rotation 40") << 40.0 << true << 10.0;
        QTest::newRow("mirrored, rotation -160") << -160.0 << true << 75.0;
    }
    void outlineFollowsThePositionAngle()
    {
        QFETCH(double, rotation);
        QFETCH(bool, mirrored);
        QFETCH(double, positionAngle);
        const TSkyFrame f = frameAt(50.0, 40.0, 6.0, rotation, 1000, 800, mirrored);
        const std::optional<TDeepSkyShape> s = DeepSkyShape(f, 1000, 800, 50.0, 40.0, 10.0, 4.0, positionAngle);
        QVERIFY(s);
        // A point one arc minute from the centre towards the position angle.
        const double pa = positionAngle * M_PI / 180, d = 1.0 / 60;
        const double dec = 40.0 + d * std::cos(pa);
        const double ra = 50.0 + d * std::sin(pa) / std::cos(40.0 * M_PI / 180);
        double x = 0, y = 0;
        QVERIFY(SkyToScene(f, ra, dec, x, y));
        const double sky = angle(QPointF(x, y) - s->Centre);
        const double axis = angle(s->Points[0] - s->Centre);
        QVERIFY2(axisDifference(sky, axis) < 0.5,
                 qPrintable(QString("major axis at %1 degrees, sky direction at %2").arg(axis).arg(sky)));
    }

    // An object drawn at exactly x = 0 or x = width (y likewise) is not drawn. The object
    // sits at the reference point, which is moved to the place to test.
    void outlineOnlyForObjectsInsideTheImage_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("inside") << 0.5 << 599.5 << true;
        QTest::newRow("left edge") << 0.0 << 300.0 << false;
        QTest::newRow("right edge") << 900.0 << 300.0 << false;
        QTest::newRow("top edge") << 450.0 << 0.0 << false;
        QTest::newRow("bottom edge") << 450.0 << 600.0 << false;
        QTest::newRow("beyond") << 950.0 << 300.0 << false;
    }
    void outlineOnlyForObjectsInsideTheImage()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, drawn);
        TSkyFrame f = frameAt(100.0, 10.0, 6.0, 30.0, 900, 600);
        f.CentreX = x;
        f.CentreY = y;
        const std::optional<TDeepSkyShape> s = DeepSkyShape(f, 900, 600, 100.0, 10.0, 1, 1, 0);
        QCOMPARE(bool(s), drawn);
    }

    void labelPlaces()
    {
        TDeepSkyShape s;
        s.Centre = {100.5, 50.25};
        s.LabelCorner = {130, 80};
        const TLabelPlace shown = DeepSkyLabelPlace(s, true, 41, 15);
        QCOMPARE(shown.Anchor, QPointF(130, 80));
        QCOMPARE(shown.Offset, QPointF(0, 0));
        const TLabelPlace hidden = DeepSkyLabelPlace(s, false, 41, 15);
        QCOMPARE(hidden.Anchor, QPointF(100.5, 50.25));
        QCOMPARE(hidden.Offset, QPointF(-20, 7));
        // The corner anchor: below and right of the centre, by the outline's axes.
        const TSkyFrame f = frameAt(100.0, 10.0, 6.0, 0.0, 900, 600);
        const std::optional<TDeepSkyShape> shape = DeepSkyShape(f, 900, 600, 100.0, 10.0, 10, 10, 0);
        const double t = 54 * 2 * M_PI / 64;
        QCOMPARE(shape->LabelCorner, QPointF(std::trunc(450 + 50 * std::cos(t)) + 4, std::trunc(300 - 50 * std::sin(t)) + 2));
    }

    void pickingAnOutline_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("found");
        QTest::newRow("inside the first") << QPointF(15, 15) << 1.0 << 0;
        QTest::newRow("where both overlap: the later") << QPointF(45, 45) << 1.0 << 1;
        QTest::newRow("within a pixel of the box") << QPointF(100.8, 60) << 1.0 << 1;
        QTest::newRow("just beyond a pixel") << QPointF(101.2, 60) << 1.0 << -1;
        QTest::newRow("beyond at a low zoom's tolerance") << QPointF(103, 60) << 4.0 << 1;
        QTest::newRow("nowhere") << QPointF(200, 200) << 1.0 << -1;
    }
    void pickingAnOutline()
    {
        QFETCH(QPointF, point);
        QFETCH(double, tolerance);
        QFETCH(int, found);
        const QList<QRectF> boxes = {QRectF(10, 10, 40, 40), QRectF(40, 40, 60, 30)};
        QCOMPARE(FindShapeAt(boxes, point, tolerance), found);
    }

    // An outline larger than the frame keeps its name on the image: at its usual corner
    // while that is on the image, where the outline crosses into the image when not, and
    // beside the centre when the outline holds the whole frame (90' x 60' at 6 "/px).
    void labelOfALargeObject_data()
    {
        QTest::addColumn<double>("ra");       // the object, degrees
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("size");     // arc minutes
        QTest::addColumn<QString>("place");   // "corner", "crossing", "centre"
        // 10' across, at the centre: 50 px semi-axes, the corner at 54/64 of a turn.
        QTest::newRow("small") << 100.0 << 10.0 << 10.0 << "corner";
        // 20' across, 40' east and 25' south of the centre: near the bottom-left corner of
        // the image (east left), the usual corner falls below the bottom edge.
        QTest::newRow("over the edge") << 100.0 + 40.0 / 60 / std::cos(10.0 * M_PI / 180) << 10.0 - 25.0 / 60 << 20.0 << "crossing";
        // 300' across at the centre of a 90' x 60' frame: the outline lies around the image.
        QTest::newRow("larger than the frame") << 100.0 << 10.0 << 300.0 << "centre";
    }
    void labelOfALargeObject()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, size);
        QFETCH(QString, place);
        const TSkyFrame f = frameAt(100.0, 10.0, 6.0, 0.0, 900, 600);
        const std::optional<TDeepSkyShape> s = DeepSkyShape(f, 900, 600, ra, dec, size, size, 0);
        QVERIFY(s);
        const QPointF c = s->LabelCorner;
        QVERIFY2(c.x() >= 0 && c.x() < 900 && c.y() >= 0 && c.y() < 600,
                 qPrintable(QString("label at (%1, %2)").arg(c.x()).arg(c.y())));
        QCOMPARE(s->EnclosesFrame, place == "centre");
        const double r = size * 10 / 2;  // pixels: 10 px per arc minute
        const double t = 54 * 2 * M_PI / 64;
        const QPointF usual(std::trunc(s->Centre.x() + r * std::cos(t)) + 4, std::trunc(s->Centre.y() - r * std::sin(t)) + 2);
        if (place == "corner") {
            QCOMPARE(c, usual);
        } else if (place == "crossing") {
            QVERIFY(usual.y() >= 600);
            // On the outline (4, 2 to its lower right), within the image.
            const double onOutline = std::hypot(c.x() - 4 - s->Centre.x(), c.y() - 2 - s->Centre.y());
            QVERIFY2(std::fabs(onOutline - r) < 2.0, qPrintable(QString::number(onOutline)));
        } else {
            QCOMPARE(c, QPointF(std::trunc(s->Centre.x()) + 4, std::trunc(s->Centre.y()) + 2));
        }
    }

    // The object under the pointer is the outline itself, not its bounding box: the box's
    // corner beside a turned, thin ellipse is empty sky.
    void pickingByTheOutline_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("found");
        QTest::newRow("centre") << QPointF(100, 100) << 1.0 << 0;
        QTest::newRow("along the axis") << QPointF(100 + 60 * M_SQRT1_2, 100 - 60 * M_SQRT1_2) << 1.0 << 0;
        QTest::newRow("corner of the box") << QPointF(100 + 55 * M_SQRT1_2, 100 + 55 * M_SQRT1_2 - 50) << 1.0 << -1;
        QTest::newRow("far corner of the box") << QPointF(165, 165) << 1.0 << -1;
        QTest::newRow("just off the tip") << QPointF(100 + 70.5 * M_SQRT1_2, 100 - 70.5 * M_SQRT1_2) << 1.0 << 0;
        QTest::newRow("beyond the tip") << QPointF(100 + 75 * M_SQRT1_2, 100 - 75 * M_SQRT1_2) << 1.0 << -1;
    }
    void pickingByTheOutline()
    {
        QFETCH(QPointF, point);
        QFETCH(double, tolerance);
        QFETCH(int, found);
        // An ellipse of 70 x 10 px semi-axes, its major axis at 45 degrees (up and right).
        QPolygonF ellipse;
        for (int k = 0; k < 256; ++k) {
            const double t = k * 2 * M_PI / 256;
            const double x = 70 * std::cos(t), y = 10 * std::sin(t);
            ellipse << QPointF(100 + (x + y) * M_SQRT1_2, 100 + (y - x) * M_SQRT1_2);
        }
        QCOMPARE(FindOutlineAt({ellipse}, point, tolerance), found);
    }

    void zoomToShow_data()
    {
        QTest::addColumn<double>("startZoom");
        QTest::addColumn<double>("maxZoom");
        QTest::addColumn<double>("step");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("expected");
        // View 800 x 600, image 4000 x 3000, margins 10 %: box 80..720 x 60..540.
        // A point 1800 px right of the centre: on screen at 400 + 1800 z.
        QTest::newRow("shrinks until inside") << 100.0 << 400.0 << 5.0 << QPointF(3800, 1500) << 15.0;
        // Far out: shrinking stops at 10 % or below, a step may pass 10 (12 -> 7).
        QTest::newRow("stops at 10 % or less") << 12.0 << 400.0 << 5.0 << QPointF(100000, 1500) << 7.0;
        QTest::newRow("stops at exactly 10") << 20.0 << 400.0 << 5.0 << QPointF(100000, 1500) << 10.0;
        // Inside: grows while inside, never beyond the maximum.
        QTest::newRow("grows to the maximum") << 100.0 << 180.0 << 50.0 << QPointF(2010, 1500) << 180.0;
        QTest::newRow("grows until it leaves the box") << 10.0 << 400.0 << 10.0 << QPointF(3000, 1500) << 40.0;
        QTest::newRow("already at the maximum") << 200.0 << 200.0 << 10.0 << QPointF(2000, 1500) << 200.0;
    }
    void zoomToShow()
    {
        QFETCH(double, startZoom);
        QFETCH(double, maxZoom);
        QFETCH(double, step);
        QFETCH(QPointF, point);
        QFETCH(double, expected);
        TZoomView v;
        v.ViewWidth = 800;
        v.ViewHeight = 600;
        v.ImageWidth = 4000;
        v.ImageHeight = 3000;
        v.Zoom = startZoom;
        QCOMPARE(ZoomToShow(v, maxZoom, 10.0, step, point), expected);
    }

    void zoomTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("zoom");  // -1: ignored
        QTest::newRow("150") << "150" << 150;
        QTest::newRow("150%") << "150%" << 150;
        QTest::newRow("1") << "1" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("1%") << "1%" << 1;
        QTest::newRow("not a number") << "ab%" << -1;
        QTest::newRow("two percent signs") << "50%%" << -1;
    }
    void zoomTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, zoom);
        const std::optional<int> parsed = ParseZoomText(text);
        QCOMPARE(parsed ? *parsed : -1, zoom);
    }
};

QTEST_GUILESS_MAIN(TestOverlays)
#include "tst_overlays.moc"
