// The alignment star and constellation lists against Astropy's horizontal coordinates for a
// fixed site and time in each hemisphere, the shipped reference tables, and the alignment
// error arithmetic against positions built by hand.
#include "TestSupport.h"

#include "align/AlignError.h"
#include "align/StarSelection.h"
#include "db/Database.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Multiplying degrees by this gives radians and dividing radians by it gives degrees, so every
// trigonometric call below goes through it both ways.
constexpr double Deg = M_PI / 180.0;

// One star's reference position in degrees, azimuth then altitude, in the order the reference
// script prints them after the star's Id.
struct TReference {
    double Az = 0, Alt = 0;
};

// Astropy's altitude and azimuth of every shipped star, by Id.
QHash<int, TReference> AstropyPositions(double lat, double lon, const QString& utc, QString* error)
{
    // Runs the reference script on the shipped star table, passing latitude and longitude with six
    // decimals and the instant as UTC text.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {TestData::SourceDir() + "/tests/align/altaz_reference.py",
             TestData::SourceDir() + "/data/TabStarAlign.csv", QString::number(lat, 'f', 6),
             QString::number(lon, 'f', 6), utc});
    // A run that exceeds 120 s or exits with a nonzero code puts the script's error output into
    // *error, which must not be null, and returns an empty hash that the caller treats as failure.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QHash<int, TReference> out;
    // simplified() collapses runs of blanks, so "12  45.1 30.2" splits into exactly three fields;
    // blank lines and any line with another field count are skipped.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() == 3)
            out.insert(f[0].toInt(), {f[1].toDouble(), f[2].toDouble()});
    }
    return out;
}

// True only when python3 starts, imports astropy and exits normally with code 0 within 60 s; a
// missing interpreter makes waitForFinished return false.
bool AstropyAvailable()
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {"-c", "import astropy"});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Smallest angle between two azimuths: for 359.9 and 0.1 the raw difference 359.8 exceeds 180, so
// the result is 360 - 359.8 = 0.2.
double AzDiff(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// Quarters of 90 degrees counted from north through east: 200 gives int(2.22) = 2, which is "SW",
// and 360 gives 4 % 4 = 0, which is "NE" again.
QString Quadrant(double az)
{
    static const char* names[] = {"NE", "SE", "SW", "NW"};
    return QString::fromLatin1(names[int(az / 90.0) % 4]);
}

// The horizontal position (alt, az) of an equatorial one, by the textbook formulas of the
// astronomical triangle, for the error tests.
void ToEquatorial(double alt, double az, double lat, double lstHours, double& ra, double& dec)
{
    // Azimuth is measured from north here; this is the cosine rule giving the declination from
    // altitude, azimuth and latitude.
    const double sinDec = std::sin(alt * Deg) * std::sin(lat * Deg)
                          + std::cos(alt * Deg) * std::cos(lat * Deg) * std::cos(az * Deg);
    dec = std::asin(sinDec) / Deg;
    // y and x are proportional to sin and cos of the hour angle times cos dec; the division by cos
    // lat at the next step completes the cosine term, and the minus sign makes an eastern azimuth
    // give a negative hour angle.
    const double y = -std::sin(az * Deg) * std::cos(alt * Deg);
    const double x = std::sin(alt * Deg) - std::sin(lat * Deg) * sinDec;
    const double hourAngle = std::atan2(y, x * 1.0 / std::cos(lat * Deg)) / Deg;
    // RA = local sidereal time in degrees minus hour angle; adding 720 keeps the fmod argument
    // positive, so the result lies in [0, 360).
    ra = std::fmod(lstHours * 15 - hourAngle + 720, 360.0);
}

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that the slot with the
// same name runs once per row.
class TestStarSelection : public QObject {
    Q_OBJECT
private slots:
    void shippedTables();
    void againstAstropy_data();
    void againstAstropy();
    void displayAltitude_data();
    void displayAltitude();
    void filterBoundaries();
    void errorText_data();
    void errorText();
    void errorAcrossNorthAndZeroHours_data();
    void errorAcrossNorthAndZeroHours();
};

void TestStarSelection::shippedTables()
{
    TTestHome home;
    TDatabase db(home.Path() + "/Reduz.db");
    db.UpgradeSchema();
    const QList<TStarAlignRow> stars = db.ReadStarAlign();
    QFile csv(TestData::SourceDir() + "/data/TabStarAlign.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline, so the count is the header plus one line per star.
    const int lines = csv.readAll().trimmed().split('\n').size();
    QCOMPARE(stars.size(), lines - 1);  // every star has its constellation
    QSet<QString> codes;
    QString previous;
    for (const TStarAlignRow& s : stars) {
        // Rows must come ordered by constellation code; previous starts empty, so the first row
        // always passes.
        QVERIFY2(s.Constellation >= previous, qPrintable(s.Name));
        previous = s.Constellation;
        codes.insert(s.Constellation);
        QVERIFY(!s.ConstellationName.isEmpty());
        QVERIFY(s.Magnitude <= 4.0);
        QVERIFY(s.Name.size() <= 24);
    }
    QVERIFY(codes.size() > 40);
    const QList<TStarAlignRow> lyra = db.ReadStarConst("Lyr");
    QVERIFY(!lyra.isEmpty());
    // ReadStarConst lists the faintest first, so the brightest star of the constellation comes
    // last.
    for (int i = 1; i < lyra.size(); ++i)
        QVERIFY(lyra[i - 1].Magnitude >= lyra[i].Magnitude);  // faintest first
    QCOMPARE(lyra.last().Name, QString("Vega"));
    QCOMPARE(lyra.last().ConstellationName, QString("Lyra"));
    QCOMPARE(lyra.last().RA, 279.234735);
    // A value that would change what the statement does is only a value.
    QVERIFY(db.ReadStarConst("Lyr' or '1'='1").isEmpty());

    // The 88 constellations, and a second opening leaves the tables as they are.
    TDatabase again(home.Path() + "/Reduz.db");
    // Upgrading a database that already holds the tables must not add rows again.
    again.UpgradeSchema();
    QCOMPARE(again.ReadStarAlign().size(), stars.size());
    // A separately named connection is used so that any connection TDatabase holds is left alone.
    QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
    {
        check.setDatabaseName(home.Path() + "/Reduz.db");
        QVERIFY(check.open());
        QSqlQuery q(check);
        QVERIFY(q.exec("Select count(*) from TabConstell"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 88);
    }
    check.close();
    // Releasing the last handle before removeDatabase lets the connection be removed without Qt
    // warning that it is still in use.
    check = QSqlDatabase();
    QSqlDatabase::removeDatabase("check");
}

void TestStarSelection::againstAstropy_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("utc");
    QTest::newRow("north, Milan") << 45.4642 << 9.19 << "2026-12-13T21:30:00";
    QTest::newRow("south, Sydney") << -33.8688 << 151.2093 << "2026-12-13T12:15:00";
    QTest::newRow("west, Tucson, summer") << 32.2226 << -110.9747 << "2025-07-04T06:00:00";
}

void TestStarSelection::againstAstropy()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, utc);
    // This fails the test rather than skipping it when astropy is missing.
    QVERIFY2(AstropyAvailable(),
             "python3-astropy is not installed (scripts/install-deps.sh installs it)");
    QString error;
    const QHash<int, TReference> ref = AstropyPositions(lat, lon, utc, &error);
    QVERIFY2(!ref.isEmpty(), qPrintable(error));

    TTestHome home;
    TDatabase db(home.Path() + "/Reduz.db");
    db.UpgradeSchema();
    const QList<TStarAlignRow> stars = db.ReadStarAlign();
    TCoordConverter converter;
    TSkyMoment moment;
    moment.Latitude = lat;
    moment.Longitude = lon;
    // The same instant in a zone of its own: the clock's zone must not matter.
    moment.Time = QDateTime::fromString(utc, Qt::ISODate);
    moment.Time.setTimeSpec(Qt::UTC);
    // Parsed, marked as UTC, then shown at +5:30: the same instant on another clock, so PlaceStars
    // must work from the absolute time.
    moment.Time = moment.Time.toOffsetFromUtc(5 * 3600 + 1800);

    // Every star: altitude, and azimuth where it is defined well (below 85 degrees).
    const QList<TAlignStar> placed = PlaceStars(stars, converter, moment);
    QCOMPARE(placed.size(), stars.size());
    for (const TAlignStar& s : placed) {
        const TReference r = ref.value(s.Star.Id);
        QVERIFY2(std::fabs(s.Altitude - r.Alt) < 0.1,
                 qPrintable(QString("%1 alt %2 vs %3").arg(s.Star.Name).arg(s.Altitude).arg(r.Alt)));
        // Near the zenith a small position error swings the azimuth widely, so azimuth is compared
        // only below 85 degrees.
        if (r.Alt < 85)
            QVERIFY2(AzDiff(s.Azimut, r.Az) < 0.1,
                     qPrintable(QString("%1 az %2 vs %3").arg(s.Star.Name).arg(s.Azimut).arg(r.Az)));
        QVERIFY(s.Azimut >= 0 && s.Azimut < 360);
        // The quadrant is checked only when the reference azimuth is more than 0.1 from a multiple
        // of 90; 89.95 gives fmod 89.95 > 89.9 and is skipped, because the 0.1 tolerance could
        // land it in the next quarter.
        if (std::fmod(r.Az, 90.0) > 0.1 && std::fmod(r.Az, 90.0) < 89.9)
            QCOMPARE(s.Quadrante, Quadrant(r.Az));
    }

    // Constellations: the mean place of their stars (mean of the directions in azimuth).
    struct TMean {
        // Summing sines and cosines averages directions: stars at 350 and 10 give s = 0 and c > 0,
        // hence 0 degrees rather than the arithmetic 180.
        double s = 0, c = 0, alt = 0;
        int n = 0;
        QString name;
    };
    QMap<QString, TMean> means;
    for (const TStarAlignRow& s : stars) {
        TMean& m = means[s.Constellation];
        const TReference r = ref.value(s.Id);
        m.s += std::sin(r.Az * Deg);
        m.c += std::cos(r.Az * Deg);
        m.alt += r.Alt;
        ++m.n;
        m.name = s.ConstellationName;
    }
    const QList<TConstellationRow> rows = BuildConstellationLists(stars, converter, moment);
    QCOMPARE(rows.size(), means.size());  // the last constellation is listed as well
    TAlignFilter filter;
    filter.MinAltitude = 30;
    filter.MaxAltitude = 75;
    filter.SE = false;
    int compared = 0;
    for (const TConstellationRow& row : rows) {
        QVERIFY(means.contains(row.Id));
        const TMean m = means.value(row.Id);
        // atan2 gives (-180, 180]; adding 360 and taking fmod maps the mean into [0, 360).
        const double az = std::fmod(std::atan2(m.s, m.c) / Deg + 360, 360);
        const double alt = m.alt / m.n;
        QCOMPARE(row.Constellation, m.name);
        QVERIFY2(std::fabs(row.Altitude - alt) < 0.1, qPrintable(row.Id));
        QVERIFY2(AzDiff(row.Azimut, az) < 0.1, qPrintable(row.Id));
        // This skips rows whose azimuth lies within 0.15 of a quarter boundary (89.9 becomes
        // 90.05, fmod 0.05 < 0.3) or whose altitude lies within 0.1 of a filter limit, where the
        // allowed tolerance could flip the expected answer.
        const bool nearEdge = std::fabs(std::fmod(az + 0.15, 90.0)) < 0.3
                              || std::fabs(alt - 30) < 0.1 || std::fabs(alt - 75) < 0.1;
        if (nearEdge)
            continue;
        QCOMPARE(row.Quadrante, Quadrant(az));
        // Both altitude limits are inclusive, and SE covers azimuths from 90 up to, but not
        // including, 180.
        const bool expected = alt >= 30 && alt <= 75 && !(az >= 90 && az < 180);
        QVERIFY2(filter.Accepts(row.Azimut, row.Altitude) == expected, qPrintable(row.Id));
        ++compared;
    }
    // More than half the rows must reach the checks, so skipping edge cases cannot hide the
    // comparison.
    QVERIFY(compared > rows.size() / 2);
}

void TestStarSelection::displayAltitude_data()
{
    QTest::addColumn<double>("altitude");
    QTest::addColumn<QString>("text");
    // Halves round to the even neighbour: 44.5 gives 44 and 45.5 gives 46.
    QTest::newRow("44.5 to even") << 44.5 << "44°";
    QTest::newRow("45.5 to even") << 45.5 << "46°";
    QTest::newRow("44.6") << 44.6 << "45°";
    QTest::newRow("negative") << -3.2 << "-3°";
}

void TestStarSelection::displayAltitude()
{
    QFETCH(double, altitude);
    QFETCH(QString, text);
    QCOMPARE(DisplayAltitude(altitude), text);
}

void TestStarSelection::filterBoundaries()
{
    TAlignFilter f;
    f.NE = false;
    // With NE off, 90.0 already belongs to SE and is accepted, while 0.0 still belongs to NE and
    // is rejected.
    QVERIFY(f.Accepts(90.0, 40));
    QVERIFY(!f.Accepts(89.9, 40));
    QVERIFY(!f.Accepts(0.0, 40));
    QVERIFY(f.Accepts(359.9, 40));
    f = TAlignFilter();
    // The default filter accepts exactly 25 degrees and rejects 24.9.
    QVERIFY(f.Accepts(200, 25));
    QVERIFY(!f.Accepts(200, 24.9));
    f.MinAltitude = 50;
    QVERIFY(!f.Accepts(200, 49.9));
    f.MaxAltitude = 60;
    // MinAltitude is still 50 here, so only the new upper limit is under test.
    QVERIFY(!f.Accepts(200, 60.1));
}

void TestStarSelection::errorText_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("text");
    QTest::newRow("5 seconds") << 5.0 / 3600 << "0' 05\"";
    QTest::newRow("4 minutes 5 seconds") << (4 * 60 + 5) / 3600.0 << "4' 05\"";
    // 299 arc minutes are still written in minutes, while 6 degrees switch to degrees with two
    // decimals.
    QTest::newRow("299 minutes") << 299.0 / 60 << "299' 00\"";
    QTest::newRow("6 degrees") << 6.0 << "6.00°";
    // The sign is dropped; only the size is shown.
    QTest::newRow("negative shows its size") << -(4 * 60 + 5) / 3600.0 << "4' 05\"";
}

void TestStarSelection::errorText()
{
    QFETCH(double, degrees);
    QFETCH(QString, text);
    QCOMPARE(AlignErrorText(degrees), text);
}

// A field displaced from the mount's position by known azimuth and altitude steps, where the
// azimuths straddle north and the right ascensions straddle 0h, in both hemispheres.
void TestStarSelection::errorAcrossNorthAndZeroHours_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("mountAz");
    QTest::addColumn<double>("mountAlt");
    QTest::addColumn<double>("dAz");
    QTest::addColumn<double>("dAlt");
    QTest::addColumn<double>("lst");
    // Columns: latitude in degrees, the mount's azimuth and altitude, the star's offset in azimuth
    // and altitude, all in degrees, and local sidereal time in hours, so 0.05 h is 0.75 degrees
    // past 0h.
    QTest::newRow("north, across north, east") << 45.0 << 359.8 << 30.0 << 0.4 << 0.1 << 0.05;
    QTest::newRow("north, across north, west") << 45.0 << 0.2 << 30.0 << -0.4 << -0.2 << 23.98;
    QTest::newRow("south, across north") << -35.0 << 359.9 << 20.0 << 0.3 << 0.25 << 12.0;
    QTest::newRow("south, south sky, across 0h") << -35.0 << 180.0 << 60.0 << 0.3 << -0.2 << 0.01;
    QTest::newRow("north, high") << 50.0 << 100.0 << 75.0 << -0.5 << 0.1 << 6.0;
}

void TestStarSelection::errorAcrossNorthAndZeroHours()
{
    QFETCH(double, lat);
    QFETCH(double, mountAz);
    QFETCH(double, mountAlt);
    QFETCH(double, dAz);
    QFETCH(double, dAlt);
    QFETCH(double, lst);
    double mRa, mDec, sRa, sDec;
    ToEquatorial(mountAlt, mountAz, lat, lst, mRa, mDec);
    // The star's azimuth is wrapped: 359.8 + 0.4 = 360.2 becomes 0.2.
    ToEquatorial(mountAlt + dAlt, std::fmod(mountAz + dAz + 360, 360), lat, lst, sRa, sDec);
    TCoordConverter converter;
    const TAlignError e = MeasureAlignError(converter, lat, lst, mRa, mDec, sRa, sDec);
    QVERIFY(e.Valid);
    // The measured error is the star's position minus the mount's, recovered within 1e-4 degrees,
    // about 0.36 arcseconds.
    QVERIFY2(std::fabs(e.ErrAz - dAz) < 1e-4, qPrintable(QString::number(e.ErrAz)));
    QVERIFY2(std::fabs(e.ErrAlt - dAlt) < 1e-4, qPrintable(QString::number(e.ErrAlt)));
    // The sky angle by the spherical law of cosines on the horizontal positions.
    const double a1 = mountAlt * Deg, a2 = (mountAlt + dAlt) * Deg;
    // cos d = sin a1 sin a2 + cos a1 cos a2 cos dAz gives the angle between the two horizontal
    // positions.
    const double sky = std::acos(std::sin(a1) * std::sin(a2)
                                 + std::cos(a1) * std::cos(a2) * std::cos(dAz * Deg)) / Deg;
    QVERIFY2(std::fabs(e.ErrAltAz - sky) < 1e-4,
             qPrintable(QString("%1 vs %2").arg(e.ErrAltAz).arg(sky)));
    // In every row, passing RA 0 and Dec 0 as the star's position must give a result marked not
    // valid.
    QVERIFY(!MeasureAlignError(converter, lat, lst, mRa, mDec, 0, 0).Valid);
}

QTEST_GUILESS_MAIN(TestStarSelection)
#include "tst_starselection.moc"
