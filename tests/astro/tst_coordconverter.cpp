// Positional astronomy: horizontal coordinates, sidereal time, precession and the projection
// between sky and image pixels, checked against published values and round trips.
#include "astro/CoordConverter.h"
#include "TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Difference of two angles in degrees, folded into -180..180.
double AngleDiff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d < -180.0)
        d += 360.0;
    return d;
}

// Difference of two times in hours, folded into -12..12.
double HourDiff(double a, double b)
{
    double d = std::fmod(a - b, 24.0);
    if (d > 12.0)
        d -= 24.0;
    if (d < -12.0)
        d += 24.0;
    return d;
}

// Switches the process's local time zone for the lifetime of the object.
class TLocalZone {
public:
    explicit TLocalZone(const QByteArray& zone)
    {
        had_ = qEnvironmentVariableIsSet("TZ");
        previous_ = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~TLocalZone()
    {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    QByteArray previous_;
};

// Greenwich mean sidereal time in hours from the U.S. Naval Observatory's approximation,
// GMST = 18.697374558 + 24.06570982441908 D, D days of universal time from J2000.0.
double UsnoGmst(const QDateTime& utc)
{
    const QDateTime u = utc.toUTC();
    const double jd = static_cast<double>(u.date().toJulianDay()) - 0.5
                      + u.time().msecsSinceStartOfDay() / 86400000.0;
    const double g = std::fmod(18.697374558 + 24.06570982441908 * (jd - 2451545.0), 24.0);
    return g < 0 ? g + 24.0 : g;
}

}  // namespace

class TstCoordConverter : public QObject {
    Q_OBJECT

private slots:
    void constants();

    void horizontalPublishedExample();
    void azimuthOnMeridian_data();
    void azimuthOnMeridian();
    void horizontalRoundTrip_data();
    void horizontalRoundTrip();
    void horizontalToRaRange_data();
    void horizontalToRaRange();

    void siderealTimePublished_data();
    void siderealTimePublished();
    void siderealTimeEastWest();
    void siderealTimeSameInstantInOtherZones_data();
    void siderealTimeSameInstantInOtherZones();
    void siderealTimeIgnoresMilliseconds();

    void precessionPublished_data();
    void precessionPublished();
    void precessionStaysInRange_data();
    void precessionStaysInRange();
    void precessionMatrixIsRotation();
    void precessionBetweenOtherEpochs();
    void precessionFailureKeepsInput_data();
    void precessionFailureKeepsInput();
    void jnowUsesTodaysEpoch();

    void rotateOffset_data();
    void rotateOffset();
    void projectionOrientation();
    void projectionRoundTrip_data();
    void projectionRoundTrip();
    void pixelToSkyCentreWritesNothing();
};

void TstCoordConverter::constants()
{
    const TCoordConverter c;
    QCOMPARE(c.HoursPerRadian, 3.819718634205488);
    QVERIFY(std::fabs(static_cast<double>(c.DegToRad) - 0.017453292519943295) < 1e-18);
    QVERIFY(std::fabs(static_cast<double>(c.RadToDeg) - 57.29577951308232) < 1e-13);
    // Extended precision is kept where the platform has it.
    if (sizeof(long double) > sizeof(double))
        QVERIFY(std::fabs(c.DegToRad * c.RadToDeg - 1.0L) < 1e-18L);
}

void TstCoordConverter::horizontalPublishedExample()
{
    // Venus on 1987 April 10, 19:21 UT, seen from the U.S. Naval Observatory
    // (latitude 38 deg 55' 17" N): hour angle 64.352133 deg, altitude 15.1249 deg and
    // azimuth 68.0337 deg measured from the south, i.e. 248.0337 deg from the north.
    const TCoordConverter c;
    const double ra = 347.3193375;
    const double dec = -6.7198917;
    const double lat = 38.0 + 55.0 / 60.0 + 17.0 / 3600.0;
    const double lst = std::fmod((ra + 64.352133) / 15.0, 24.0);
    QVERIFY(std::fabs(c.GetAltitude(ra, dec, lst, lat) - 15.1249) < 1e-4);
    QVERIFY(std::fabs(c.GetAzimuth(ra, dec, lst, lat) - 248.0337) < 1e-4);
}

void TstCoordConverter::azimuthOnMeridian_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("dec");
    QTest::addColumn<double>("expected");
    // Hour angle exactly 0 (ra 90, lst 6 h). South of the zenith: 180; north: 360.
    const double lats[] = {-50.0, -12.3, 0.0, 12.3, 38.0, 51.48, 64.0};
    for (double lat : lats) {
        for (double offset : {-40.0, -17.0, -3.0, 3.0, 17.0, 22.0}) {
            const double dec = lat + offset;
            if (std::fabs(dec) >= 90.0)
                continue;
            QTest::addRow("lat %g dec %g", lat, dec) << lat << dec << (offset < 0 ? 180.0 : 360.0);
        }
    }
}

void TstCoordConverter::azimuthOnMeridian()
{
    QFETCH(double, lat);
    QFETCH(double, dec);
    QFETCH(double, expected);
    const TCoordConverter c;
    const double az = c.GetAzimuth(90.0, dec, 6.0, lat);
    QVERIFY2(std::fabs(az - expected) < 1e-6, qPrintable(QString::number(az, 'g', 17)));
}

void TstCoordConverter::horizontalRoundTrip_data()
{
    QTest::addColumn<double>("lat");
    for (double lat : {-65.0, -33.87, 0.0, 12.5, 38.0, 51.48, 78.2})
        QTest::addRow("lat %g", lat) << lat;
}

void TstCoordConverter::horizontalRoundTrip()
{
    // Altitude and azimuth of a position, turned back with the same sidereal time and
    // latitude, give the position that went in, above and below the horizon.
    QFETCH(double, lat);
    const TCoordConverter c;
    struct Star {
        double ra, dec, lst;
    };
    const Star stars[] = {{100.0, 20.0, 5.0}, {0.5, -10.0, 23.9},  {359.7, 45.0, 0.1},
                          {210.0, -60.0, 13.0}, {45.0, 75.0, 18.5}, {300.0, 5.0, 2.25},
                          {180.0, -85.0, 7.0},  {123.4, 33.3, 11.7}};
    for (const Star& s : stars) {
        const double alt = c.GetAltitude(s.ra, s.dec, s.lst, lat);
        if (std::fabs(alt) > 89.9)
            continue;  // the azimuth is undefined at the zenith and the nadir
        const double az = c.GetAzimuth(s.ra, s.dec, s.lst, lat);
        QVERIFY(az >= 0.0 && az <= 360.0);
        const double ra = c.HorizontalToRA(alt, az, s.lst, lat);
        const double dec = c.HorizontalToDec(alt, az, lat);
        QVERIFY(ra >= 0.0 && ra <= 360.0);
        QVERIFY2(std::fabs(AngleDiff(ra, s.ra)) < 1e-7,
                 qPrintable(QStringLiteral("ra %1 -> %2").arg(s.ra).arg(ra, 0, 'g', 15)));
        QVERIFY2(std::fabs(dec - s.dec) < 1e-7,
                 qPrintable(QStringLiteral("dec %1 -> %2").arg(s.dec).arg(dec, 0, 'g', 15)));
    }
}

void TstCoordConverter::horizontalToRaRange_data()
{
    // Due south the hour angle is 0 and the right ascension is the sidereal time itself,
    // brought into 0..24 h; exactly 24 h is kept.
    QTest::addColumn<double>("lst");
    QTest::addColumn<double>("expected");
    QTest::newRow("inside") << 5.0 << 75.0;
    QTest::newRow("exactly 24") << 24.0 << 360.0;
    QTest::newRow("above 24") << 25.0 << 15.0;
    QTest::newRow("above 48") << 49.5 << 22.5;
    QTest::newRow("exactly 48") << 48.0 << 0.0;
    QTest::newRow("negative") << -1.0 << 345.0;
    QTest::newRow("below -24") << -25.5 << 337.5;
    QTest::newRow("exactly -24") << -24.0 << 360.0;
}

void TstCoordConverter::horizontalToRaRange()
{
    QFETCH(double, lst);
    QFETCH(double, expected);
    const TCoordConverter c;
    QVERIFY(std::fabs(c.HorizontalToRA(30.0, 180.0, lst, 40.0) - expected) < 1e-9);
}

void TstCoordConverter::siderealTimePublished_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("expected");  // hours; negative: use the USNO approximation

    // Published values: GMST at J2000.0 and Meeus' examples 12.a and 12.b (1987 April 10).
    QTest::newRow("J2000.0") << QDateTime(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC) << 0.0
                             << 18.697374558;
    QTest::newRow("1987-04-10 0h") << QDateTime(QDate(1987, 4, 10), QTime(0, 0), Qt::UTC) << 0.0
                                   << 13.0 + 10.0 / 60 + 46.3668 / 3600;
    QTest::newRow("1987-04-10 19:21") << QDateTime(QDate(1987, 4, 10), QTime(19, 21), Qt::UTC)
                                      << 0.0 << 8.0 + 34.0 / 60 + 57.0896 / 3600;
    // Further dates, including January and February and a leap day, against the
    // independent USNO formula; local sidereal time adds longitude / 15.
    QTest::newRow("2024-02-29 23:59:59")
        << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC) << 0.0 << -1.0;
    QTest::newRow("2031-01-15 03:00 east")
        << QDateTime(QDate(2031, 1, 15), QTime(3, 0), Qt::UTC) << 151.2 << -1.0;
    QTest::newRow("2026-12-31 18:30 west")
        << QDateTime(QDate(2026, 12, 31), QTime(18, 30), Qt::UTC) << -118.25 << -1.0;
    QTest::newRow("2019-07-04 06:07:08 west")
        << QDateTime(QDate(2019, 7, 4), QTime(6, 7, 8), Qt::UTC) << -3.7 << -1.0;
}

void TstCoordConverter::siderealTimePublished()
{
    QFETCH(QDateTime, utc);
    QFETCH(double, longitude);
    QFETCH(double, expected);
    const TLocalZone zone("UTC");
    const TCoordConverter c;
    const QDateTime local(utc.date(), utc.time());
    QCOMPARE(local.offsetFromUtc(), 0);

    const double lst = c.LocalSiderealTime(longitude, local);
    QVERIFY(lst >= 0.0 && lst < 24.0);
    if (expected < 0)
        expected = UsnoGmst(utc) + longitude / 15.0;
    // About 0.2 s: the published values carry 4 decimals of a second, the USNO formula is
    // good to a fraction of a second over this century.
    QVERIFY2(std::fabs(HourDiff(lst, expected)) < 6e-5,
             qPrintable(QStringLiteral("%1 h, expected %2 h").arg(lst, 0, 'f', 9).arg(expected, 0, 'f', 9)));
}

void TstCoordConverter::siderealTimeEastWest()
{
    const TLocalZone zone("UTC");
    const TCoordConverter c;
    const QDateTime t(QDate(2025, 10, 3), QTime(21, 45, 10));
    for (double lon : {7.5, 37.5, 100.0, 179.0}) {
        const double east = c.LocalSiderealTime(lon, t);
        const double west = c.LocalSiderealTime(-lon, t);
        QVERIFY(std::fabs(HourDiff(east - west, 2.0 * lon / 15.0)) < 1e-9);
    }
}

void TstCoordConverter::siderealTimeSameInstantInOtherZones_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("localClock");   // wall clock of the zone
    QTest::addColumn<QDateTime>("utcClock");     // the same instant on a UTC clock
    QTest::addColumn<int>("offsetSeconds");      // the zone's offset at that instant

    auto dt = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
    QTest::newRow("UTC+5:30") << QByteArray("Asia/Kolkata") << dt(2024, 3, 10, 9, 30)
                              << dt(2024, 3, 10, 4, 0) << 19800;
    QTest::newRow("UTC+5:30 after midnight, UT on the previous day")
        << QByteArray("Asia/Kolkata") << dt(2024, 3, 10, 2, 15) << dt(2024, 3, 9, 20, 45) << 19800;
    QTest::newRow("UTC+5:30 new year, UT in the previous year")
        << QByteArray("Asia/Kolkata") << dt(2024, 1, 1, 1, 0) << dt(2023, 12, 31, 19, 30) << 19800;
    QTest::newRow("New York daylight saving") << QByteArray("America/New_York")
                                              << dt(2024, 7, 15, 8, 0) << dt(2024, 7, 15, 12, 0)
                                              << -4 * 3600;
    QTest::newRow("New York standard time") << QByteArray("America/New_York")
                                            << dt(2024, 1, 15, 8, 0) << dt(2024, 1, 15, 13, 0)
                                            << -5 * 3600;
    QTest::newRow("New York evening, UT on the next day")
        << QByteArray("America/New_York") << dt(2024, 7, 15, 22, 30) << dt(2024, 7, 16, 2, 30)
        << -4 * 3600;
    QTest::newRow("Berlin after midnight on 1 March, UT on the leap day")
        << QByteArray("Europe/Berlin") << dt(2024, 3, 1, 0, 30) << dt(2024, 2, 29, 23, 30) << 3600;
    QTest::newRow("Adelaide daylight saving UTC+10:30 after midnight")
        << QByteArray("Australia/Adelaide") << dt(2024, 1, 10, 0, 10) << dt(2024, 1, 9, 13, 40)
        << 37800;
}

void TstCoordConverter::siderealTimeSameInstantInOtherZones()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, localClock);
    QFETCH(QDateTime, utcClock);
    QFETCH(int, offsetSeconds);
    const TCoordConverter c;
    const double longitude = 12.5;

    double reference;
    {
        const TLocalZone utc("UTC");
        const QDateTime t(utcClock.date(), utcClock.time());
        QCOMPARE(t.offsetFromUtc(), 0);
        reference = c.LocalSiderealTime(longitude, t);
    }
    const TLocalZone local(zone);
    const QDateTime t(localClock.date(), localClock.time());
    QCOMPARE(t.offsetFromUtc(), offsetSeconds);  // the zone really is in force
    const double lst = c.LocalSiderealTime(longitude, t);
    // The two readings take different day numbers and fractions; the formula's rates agree
    // to about 1e-8 h a day, far below a second.
    QVERIFY2(std::fabs(HourDiff(lst, reference)) < 1e-7,
             qPrintable(QStringLiteral("%1 h, at UTC %2 h").arg(lst, 0, 'f', 10).arg(reference, 0, 'f', 10)));
    // The same instant handed over on a UTC clock reads the same.
    const QDateTime asUtc(utcClock.date(), utcClock.time(), Qt::UTC);
    QVERIFY(std::fabs(HourDiff(c.LocalSiderealTime(longitude, asUtc), reference)) < 1e-7);
}

void TstCoordConverter::siderealTimeIgnoresMilliseconds()
{
    const TLocalZone zone("UTC");
    const TCoordConverter c;
    const QDate d(2025, 5, 5);
    const double whole = c.LocalSiderealTime(10.0, QDateTime(d, QTime(12, 0, 0, 0)));
    QCOMPARE(c.LocalSiderealTime(10.0, QDateTime(d, QTime(12, 0, 0, 999))), whole);
    QVERIFY(c.LocalSiderealTime(10.0, QDateTime(d, QTime(12, 0, 1, 0))) > whole);
}

void TstCoordConverter::precessionPublished_data()
{
    QTest::addColumn<double>("ra");
    QTest::addColumn<double>("dec");
    QTest::addColumn<double>("epoch");
    QTest::addColumn<double>("expectedRa");
    QTest::addColumn<double>("expectedDec");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("Vega to 2026.95") << 279.23473 << 38.78369 << 2026.95 << 279.461 << 38.808 << 1e-3;
    // Meeus, example 21.b: theta Persei (proper motion already applied) to
    // 2028 November 13.19 (JD 2462088.69).
    QTest::newRow("theta Persei to 2028-11-13")
        << 41.054063 << 49.227750 << 2000.0 + (2462088.69 - 2451545.0) / 365.25 << 41.547214
        << 49.348483 << 2e-6;
    QTest::newRow("same epoch") << 123.456 << -45.678 << 2000.0 << 123.456 << -45.678 << 1e-9;
}

void TstCoordConverter::precessionPublished()
{
    QFETCH(double, ra);
    QFETCH(double, dec);
    QFETCH(double, epoch);
    QFETCH(double, expectedRa);
    QFETCH(double, expectedDec);
    QFETCH(double, tolerance);
    const TCoordConverter c;
    double raOut = -1, decOut = -1;
    QVERIFY(c.J2000ToEpoch(ra, dec, epoch, raOut, decOut));
    QVERIFY2(std::fabs(raOut - expectedRa) < tolerance, qPrintable(QString::number(raOut, 'f', 7)));
    QVERIFY2(std::fabs(decOut - expectedDec) < tolerance, qPrintable(QString::number(decOut, 'f', 7)));
}

void TstCoordConverter::precessionStaysInRange_data()
{
    QTest::addColumn<double>("ra");
    QTest::addColumn<double>("dec");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // Right ascension grows by about 0.013 deg a year here: 359.99 crosses 0.
    QTest::newRow("just below 360 crosses 0") << 359.99 << 10.0 << 0.0 << 1.0;
    QTest::newRow("just below 360 stays") << 359.5 << 10.0 << 359.5 << 360.0;
    QTest::newRow("just above 0") << 0.01 << -10.0 << 0.01 << 1.0;
}

void TstCoordConverter::precessionStaysInRange()
{
    QFETCH(double, ra);
    QFETCH(double, dec);
    QFETCH(double, low);
    QFETCH(double, high);
    const TCoordConverter c;
    double raOut = -1, decOut = -1;
    QVERIFY(c.J2000ToEpoch(ra, dec, 2026.95, raOut, decOut));
    QVERIFY(raOut >= 0.0 && raOut < 360.0);
    QVERIFY2(raOut > low && raOut < high, qPrintable(QString::number(raOut, 'f', 7)));
}

void TstCoordConverter::precessionMatrixIsRotation()
{
    const TCoordConverter c;
    for (double epoch : {1950.0, 2000.0, 2026.95, 2100.0}) {
        const std::array<double, 9> m = c.PrecessionMatrix(2000.0, epoch);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double dot = 0;
                for (int k = 0; k < 3; ++k)
                    dot += m[3 * i + k] * m[3 * j + k];
                QVERIFY(std::fabs(dot - (i == j ? 1.0 : 0.0)) < 1e-14);
            }
        }
        if (epoch == 2000.0) {
            for (int i = 0; i < 9; ++i)
                QCOMPARE(m[i], (i % 4 == 0) ? 1.0 : 0.0);
        }
    }
}

void TstCoordConverter::precessionBetweenOtherEpochs()
{
    // Forward from 2000 to 2050 and back with the matrix from 2050 to 2000 returns the
    // position; the two directions are separate expansions, so only nearly.
    const TCoordConverter c;
    const double ra0 = 88.79293899 * c.DegToRad;
    const double dec0 = 7.407064 * c.DegToRad;
    double ra = ra0, dec = dec0;
    c.ApplyPrecession(c.PrecessionMatrix(2000.0, 2050.0), ra, dec);
    QVERIFY(std::fabs(ra - ra0) > 1e-3);  // it did move
    c.ApplyPrecession(c.PrecessionMatrix(2050.0, 2000.0), ra, dec);
    QVERIFY(std::fabs(ra - ra0) * c.RadToDeg < 1e-6);
    QVERIFY(std::fabs(dec - dec0) * c.RadToDeg < 1e-6);
}

void TstCoordConverter::precessionFailureKeepsInput_data()
{
    QTest::addColumn<double>("ra");
    QTest::addColumn<double>("dec");
    QTest::addColumn<double>("epoch");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("epoch not a number") << 10.0 << 20.0 << nan;
    QTest::newRow("epoch infinite") << 10.0 << 20.0 << inf;
    QTest::newRow("dec infinite") << 10.0 << inf << 2026.0;
}

void TstCoordConverter::precessionFailureKeepsInput()
{
    QFETCH(double, ra);
    QFETCH(double, dec);
    QFETCH(double, epoch);
    const TCoordConverter c;
    double raOut = -1, decOut = -1;
    QVERIFY(!c.J2000ToEpoch(ra, dec, epoch, raOut, decOut));
    QCOMPARE(raOut, ra);
    QCOMPARE(decOut, dec);
}

void TstCoordConverter::jnowUsesTodaysEpoch()
{
    const TCoordConverter c;
    auto epochOf = [](const QDate& d) { return d.year() + d.dayOfYear() / 365.25; };
    const QDate before = QDate::currentDate();
    double ra = 0, dec = 0;
    QVERIFY(c.J2000ToJNow(279.23473, 38.78369, ra, dec));
    const QDate after = QDate::currentDate();
    bool matched = false;
    for (const QDate& d : {before, after}) {
        double r = 0, e = 0;
        QVERIFY(c.J2000ToEpoch(279.23473, 38.78369, epochOf(d), r, e));
        matched = matched || (r == ra && e == dec);
    }
    QVERIFY(matched);
}

void TstCoordConverter::rotateOffset_data()
{
    QTest::addColumn<bool>("inverse");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");
    // Offset (3, 4) throughout.
    QTest::newRow("angle 0 unchanged") << false << 0.0 << 3.0 << 4.0;
    QTest::newRow("angle 0 inverse unchanged") << true << 0.0 << 3.0 << 4.0;
    QTest::newRow("tiny angle is half a turn") << false << 0.0001 << -3.0 << -4.0;
    QTest::newRow("180 is no turn") << false << 180.0 << 3.0 << 4.0;
    QTest::newRow("90 forward") << false << 90.0 << 4.0 << -3.0;
    QTest::newRow("90 inverse") << true << 90.0 << -4.0 << 3.0;
}

void TstCoordConverter::rotateOffset()
{
    QFETCH(bool, inverse);
    QFETCH(double, angle);
    QFETCH(double, expectedX);
    QFETCH(double, expectedY);
    const TCoordConverter c;
    double x = 3.0, y = 4.0;
    c.RotateOffset(inverse, x, y, angle);
    QVERIFY2(std::fabs(x - expectedX) < 1e-5 && std::fabs(y - expectedY) < 1e-5,
             qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
    if (angle == 0.0) {
        QCOMPARE(x, 3.0);
        QCOMPARE(y, 4.0);
    }
    // The inverse undoes the forward turn.
    c.RotateOffset(!inverse, x, y, angle);
    QVERIFY(std::fabs(x - 3.0) < 1e-12 && std::fabs(y - 4.0) < 1e-12);
}

void TstCoordConverter::projectionOrientation()
{
    // With rotation 0 the image shows the sky as seen: north up (smaller y), east left.
    const TCoordConverter c;
    const int ppd = 2400;  // 1.5"/pixel
    long double x = 0, y = 0;
    c.SkyToPixel(ppd, 2000, 1500, 150.0, 40.1, 0.0, 150.0, 40.0, x, y);
    QVERIFY(std::fabs(static_cast<double>(x) - 2000.0) < 1e-9);
    // Gnomonic: 0.1 deg north lies tan(0.1 deg) radians from the centre.
    const double expected = 1500.0 - ppd * 180.0 / M_PI * std::tan(0.1 * M_PI / 180.0);
    QVERIFY(std::fabs(static_cast<double>(y) - expected) < 1e-6);

    c.SkyToPixel(ppd, 2000, 1500, 150.1, 40.0, 0.0, 150.0, 40.0, x, y);
    QVERIFY(x < 2000.0L);
    // 0.1 deg of right ascension spans cos(dec) x 0.1 deg on the sky.
    QVERIFY(std::fabs(static_cast<double>(2000.0L - x) - ppd * 0.1 * std::cos(40.0 * M_PI / 180.0)) < 0.05);
}

void TstCoordConverter::projectionRoundTrip_data()
{
    QTest::addColumn<double>("centreRa");
    QTest::addColumn<double>("centreDec");
    QTest::addColumn<double>("rotation");
    QTest::newRow("Orion, no rotation") << 83.82 << -5.39 << 0.0;
    QTest::newRow("north, 37.5") << 150.0 << 40.0 << 37.5;
    QTest::newRow("south, 200") << 300.0 << -60.0 << 200.0;
    QTest::newRow("ra near 0, 359") << 0.2 << 15.0 << 359.0;
    QTest::newRow("high dec, 91") << 10.0 << 70.0 << 91.0;
    // A polar alignment frame: the field reaches beyond the celestial pole.
    QTest::newRow("around the north pole") << 40.0 << 89.8 << 12.0;
    QTest::newRow("around the south pole") << 220.0 << -89.85 << 250.0;
}

void TstCoordConverter::projectionRoundTrip()
{
    // Pixel -> sky -> pixel over a 1.3 x 1 deg frame comes back to the same pixel. The
    // inverse takes the distance from the centre as an angle, not its tangent, which costs
    // about 0.13 pixel in the corners of this frame.
    QFETCH(double, centreRa);
    QFETCH(double, centreDec);
    QFETCH(double, rotation);
    const TCoordConverter c;
    const int ppd = 2400;
    const int cx = 1560, cy = 1200;
    int checked = 0;
    for (int px = 0; px <= 3120; px += 260) {
        for (int py = 0; py <= 2400; py += 240) {
            const double sentinel = -999.0;
            double ra = sentinel, dec = sentinel;
            c.PixelToSky(ppd, cx, cy, px, py, rotation, centreRa, centreDec, ra, dec);
            if (ra == sentinel)
                continue;  // not resolvable (the centre row without rotation)
            ++checked;
            long double x = 0, y = 0;
            c.SkyToPixel(ppd, cx, cy, ra, dec, rotation, centreRa, centreDec, x, y);
            QVERIFY2(std::fabs(static_cast<double>(x) - px) < 0.2 && std::fabs(static_cast<double>(y) - py) < 0.2,
                     qPrintable(QStringLiteral("(%1, %2) -> ra %3 dec %4 -> (%5, %6)")
                                    .arg(px).arg(py).arg(ra, 0, 'f', 6).arg(dec, 0, 'f', 6)
                                    .arg(static_cast<double>(x), 0, 'f', 3).arg(static_cast<double>(y), 0, 'f', 3)));
        }
    }
    QVERIFY(checked > 100);
}

void TstCoordConverter::pixelToSkyCentreWritesNothing()
{
    const TCoordConverter c;
    for (double rotation : {0.0, 37.0, 180.0}) {
        double ra = 12.0, dec = 34.0;
        c.PixelToSky(2400, 1000, 800, 1000, 800, rotation, 150.0, 40.0, ra, dec);
        QCOMPARE(ra, 12.0);
        QCOMPARE(dec, 34.0);
    }
}

QTEST_GUILESS_MAIN(TstCoordConverter)
#include "tst_coordconverter.moc"
