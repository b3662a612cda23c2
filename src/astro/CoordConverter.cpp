/*
 * Converts between sky and horizon coordinates and between equinoxes, and maps sky positions to
 * image pixels and back. Each method turns degrees into radians with the long double factors set
 * in the constructor, works in long double and narrows to double only for its result.
 * LocalSiderealTime gives the lstHours that the horizon methods take; Precess builds a precession
 * matrix and applies it to a unit vector, and the J2000 and JNow helpers call it with today's
 * epoch. SkyToPixel and PixelToSky share a tangent-plane projection and the offset rotation of
 * RotateOffsetL.
 */
#include "astro/CoordConverter.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <numbers>

namespace {

// Pi in long double, so that DegToRad and RadToDeg keep extended precision.
constexpr long double kPi = std::numbers::pi_v<long double>;

// Seconds of arc in one radian, for the precession angles.
constexpr long double kArcsecPerRadian = 206264.80624709636L;

// Turns an offset by an angle given in degrees; the working form of RotateOffset, kept in
// extended precision for the projection.
void RotateOffsetL(bool inverse, long double& x, long double& y, double angle,
                   long double degToRad)
{
    // A zero angle leaves the offset as it is; any other angle turns it by angle + 180 degrees,
    // and inverse by 360 minus that, the opposite turn: angle 90 turns by 270, inverse by 90.
    if (angle == 0.0)
        return;
    const long double turned = static_cast<long double>(angle) + 180.0L;
    const long double phi = (inverse ? 360.0L - turned : turned) * degToRad;
    const long double c = std::cos(phi);
    const long double s = std::sin(phi);
    const long double nx = x * c - y * s;
    const long double ny = x * s + y * c;
    x = nx;
    y = ny;
}

}  // namespace

TCoordConverter::TCoordConverter()
    : HoursPerRadian(12.0 / std::numbers::pi),
      DegToRad(kPi / 180.0L),
      RadToDeg(180.0L / kPi)
{
}

double TCoordConverter::GetAltitude(double ra, double dec, double lstHours, double lat) const
{
    // Hour angle in radians: sidereal time in hours times 15, less the right ascension in degrees.
    // Example: with ra = lstHours * 15 and dec equal to lat, cos h is 1 and the altitude is 90.
    const long double h = (static_cast<long double>(lstHours) * 15.0L - ra) * DegToRad;
    const long double d = dec * DegToRad;
    const long double l = lat * DegToRad;
    const long double alt = std::asin(std::sin(l) * std::sin(d) + std::cos(l) * std::cos(d) * std::cos(h));
    return static_cast<double>(alt * RadToDeg);
}

double TCoordConverter::GetAzimuth(double ra, double dec, double lstHours, double lat) const
{
    const long double h = (static_cast<long double>(lstHours) * 15.0L - ra) * DegToRad;
    const long double d = dec * DegToRad;
    const long double l = lat * DegToRad;
    const long double alt = std::asin(std::sin(l) * std::sin(d) + std::cos(l) * std::cos(d) * std::cos(h));
    // Azimuth counted from north through east, from the triangle of pole, zenith and star; a star
    // at the pole gives cosA = 1, north.
    long double cosA = (std::sin(d) - std::sin(alt) * std::sin(l)) / (std::cos(alt) * std::cos(l));
    // On the meridian the quotient is +-1 in exact arithmetic, and rounding can carry it
    // just past; that must still give north or south, not an undefined azimuth.
    if (cosA > 1.0L)
        cosA = 1.0L;
    else if (cosA < -1.0L)
        cosA = -1.0L;
    const long double a = std::acos(cosA) * RadToDeg;
    // West of the meridian (or on it) the azimuth lies in the second half of the circle.
    if (std::sin(h) >= 0.0L)
        return static_cast<double>(360.0L - a);
    return static_cast<double>(a);
}

double TCoordConverter::HorizontalToRA(double alt, double az, double lstHours, double lat) const
{
    // Azimuth turned to count from the south, as the hour-angle formula below takes it; h is the
    // hour angle in radians.
    const long double aSouth = (static_cast<long double>(az) - 180.0L) * DegToRad;
    const long double l = lat * DegToRad;
    const long double a = alt * DegToRad;
    const long double h = std::atan2(std::sin(aSouth), std::cos(aSouth) * std::sin(l) + std::tan(a) * std::cos(l));
    // Right ascension in hours is sidereal time less the hour angle, brought into 0..24: -1 h
    // removes trunc(-1/24 - 1) = -1 turns and becomes 23 h, returned as 345 degrees.
    long double raH = lstHours - h * static_cast<long double>(HoursPerRadian);
    if (raH < 0.0L)
        raH -= std::trunc(raH / 24.0L - 1.0L) * 24.0L;
    else if (raH > 24.0L)
        raH -= std::trunc(raH / 24.0L) * 24.0L;
    return static_cast<double>(raH * 15.0L);
}

double TCoordConverter::HorizontalToDec(double alt, double az, double lat) const
{
    const long double l = lat * DegToRad;
    const long double a = alt * DegToRad;
    const long double aSouth = (static_cast<long double>(az) - 180.0L) * DegToRad;
    // With the azimuth from the south, sin dec = sin lat sin alt - cos lat cos alt cos A; a star
    // on the northern horizon (az 0, alt 0) gives dec = 90 - lat.
    const long double dec = std::asin(std::sin(l) * std::sin(a) - std::cos(l) * std::cos(a) * std::cos(aSouth));
    return static_cast<double>(dec * RadToDeg);
}

double TCoordConverter::LocalSiderealTime(double longitude, const QDateTime& localTime) const
{
    // The clock reading and the zone offset in force at it (daylight saving included).
    const QDateTime t = localTime.toLocalTime();
    const long double offsetHours = static_cast<long double>(t.offsetFromUtc()) / 3600.0L;

    const QTime clock = t.time();
    const QDate date = t.date();
    const long double h = clock.hour();
    const long double m = clock.minute();
    const long double s = clock.second();

    // Universal time as a fraction of the local date; may fall outside 0..1, which is
    // right as long as the day number below stays that of the local date.
    const long double f = ((s / 60.0L + m) / 60.0L + h - offsetHours) / 24.0L;
    // The part of a day since 0h UT, turned into sidereal days.
    const long double siderealDays = f * 1.0027379092L;

    long long year = date.year();
    long long month = date.month();
    const long long day = date.day();
    // The Julian date at 0h of the local date: January and February count as months 13 and 14 of
    // the year before, and b is the Gregorian calendar correction.
    if (month == 1 || month == 2) {
        month += 12;
        year -= 1;
    }
    const long long a = year / 100;
    const long long b = 2 - a + a / 4;
    const long double jd0 = static_cast<long double>(b)
                            + std::trunc(365.25L * static_cast<long double>(year))
                            + std::trunc(30.6001L * static_cast<long double>(month + 1))
                            + static_cast<long double>(day) + 1720994.5L;

    // T is Julian centuries from JD 2451545.0; g is a polynomial in T counted in turns, like every
    // term added into theta.
    const long double T = (jd0 - 2451545.0L) / 36525.0L;
    const long double g = 0.2790572732639L
                          + T * (100.002139037801L + T * (1.07759259e-6L - T * 7.17593e-11L));

    // The longitude enters as a part of a turn: 15 degrees adds one hour of sidereal time.
    const long double theta = siderealDays + static_cast<long double>(longitude) / 15.0L / 24.0L + g;
    // Only the part of a turn is kept; a negative theta leaves a negative fraction, lifted by one
    // turn, so the result lies in 0..24 hours.
    long double frac = theta - std::trunc(theta);
    if (frac < 0.0L)
        frac += 1.0L;
    return static_cast<double>(frac * 24.0L);
}

double CurrentEpoch()
{
    const QDate today = QDate::currentDate();
    // The epoch by calendar date alone: day 182 of a year adds 182 / 365.25 = 0.498 to it.
    return today.year() + today.dayOfYear() / 365.25;
}

bool TCoordConverter::J2000ToJNow(double ra, double dec, double& raNow, double& decNow) const
{
    return J2000ToEpoch(ra, dec, CurrentEpoch(), raNow, decNow);
}

bool TCoordConverter::JNowToJ2000(double ra, double dec, double& raJ2000, double& decJ2000) const
{
    return Precess(ra, dec, CurrentEpoch(), 2000.0, raJ2000, decJ2000);
}

bool TCoordConverter::J2000ToEpoch(double ra, double dec, double epoch, double& raOut,
                                   double& decOut) const
{
    return Precess(ra, dec, 2000.0, epoch, raOut, decOut);
}

bool TCoordConverter::Precess(double ra, double dec, double fromEpoch, double toEpoch,
                              double& raOut, double& decOut) const
{
    try {
        // PrecessionMatrix and ApplyPrecession work in radians; the caller's positions are degrees
        // at both ends.
        const std::array<double, 9> matrix = PrecessionMatrix(fromEpoch, toEpoch);
        double r = static_cast<double>(ra * DegToRad);
        double d = static_cast<double>(dec * DegToRad);
        ApplyPrecession(matrix, r, d);
        const double raDeg = static_cast<double>(r * RadToDeg);
        const double decDeg = static_cast<double>(d * RadToDeg);
        // Invalid arithmetic (a position or epoch that is not a number, a degenerate
        // vector) shows as a non-finite result; the caller then keeps the J2000 position.
        if (!std::isfinite(raDeg) || !std::isfinite(decDeg)) {
            raOut = ra;
            decOut = dec;
            return false;
        }
        raOut = raDeg;
        decOut = decDeg;
        return true;
    } catch (...) {
        raOut = ra;
        decOut = dec;
        return false;
    }
}

std::array<double, 9> TCoordConverter::PrecessionMatrix(double startEpoch, double endEpoch) const
{
    // The rotation is built from the end epoch back to the start epoch and kept
    // transposed, which is the rotation from the start epoch to the end epoch.
    const long double T = (static_cast<long double>(endEpoch) - 2000.0L) / 100.0L;
    // t runs from the end epoch to the start epoch in centuries; equal epochs give t = 0, all
    // three angles 0 and the identity matrix.
    const long double t = (static_cast<long double>(startEpoch) - endEpoch) / 100.0L;
    const long double t2 = t * t;

    const long double base = 2306.218L + 1.397L * T;
    const long double zeta = (base * t + 0.302L * t2) / kArcsecPerRadian;
    const long double z = (base * t + 1.095L * t2) / kArcsecPerRadian;
    const long double theta = ((2004.311L - 0.853L * T) * t - 0.427L * t2) / kArcsecPerRadian;

    const long double cZeta = std::cos(zeta), sZeta = std::sin(zeta);
    const long double cZ = std::cos(z), sZ = std::sin(z);
    const long double cTheta = std::cos(theta), sTheta = std::sin(theta);

    const long double p11 = cZeta * cTheta * cZ - sZeta * sZ;
    const long double p12 = -sZeta * cTheta * cZ - cZeta * sZ;
    const long double p13 = -sTheta * cZ;
    const long double p21 = cZeta * cTheta * sZ + sZeta * cZ;
    const long double p22 = -sZeta * cTheta * sZ + cZeta * cZ;
    const long double p23 = -sTheta * sZ;
    const long double p31 = cZeta * sTheta;
    const long double p32 = -sZeta * sTheta;
    const long double p33 = cTheta;

    // Stored row by row from the transposed p, so matrix[0..2] holds p11, p21, p31, the first
    // column.
    return {static_cast<double>(p11), static_cast<double>(p21), static_cast<double>(p31),
            static_cast<double>(p12), static_cast<double>(p22), static_cast<double>(p32),
            static_cast<double>(p13), static_cast<double>(p23), static_cast<double>(p33)};
}

void TCoordConverter::ApplyPrecession(const std::array<double, 9>& matrix, double& ra,
                                      double& dec) const
{
    const long double cd = std::cos(static_cast<long double>(dec));
    const long double vx = cd * std::cos(static_cast<long double>(ra));
    const long double vy = cd * std::sin(static_cast<long double>(ra));
    const long double vz = std::sin(static_cast<long double>(dec));

    // Multiplying by these rows applies the transpose of p to the unit vector, the rotation from
    // start epoch to end epoch.
    const long double px = matrix[0] * vx + matrix[1] * vy + matrix[2] * vz;
    const long double py = matrix[3] * vx + matrix[4] * vy + matrix[5] * vz;
    const long double pz = matrix[6] * vx + matrix[7] * vy + matrix[8] * vz;

    // The vector is normalised again before asin and atan2, and the new right ascension is brought
    // into 0..2 pi.
    const long double r = std::sqrt(px * px + py * py + pz * pz);
    const long double newDec = std::asin(pz / r);
    const long double cNew = std::cos(newDec);
    long double newRa = std::atan2(py / r / cNew, px / r / cNew);
    if (newRa < 0.0L)
        newRa += 2.0L * kPi;
    ra = static_cast<double>(newRa);
    dec = static_cast<double>(newDec);
}

void TCoordConverter::RotateOffset(bool inverse, double& x, double& y, double angle) const
{
    long double lx = x;
    long double ly = y;
    RotateOffsetL(inverse, lx, ly, angle, DegToRad);
    x = static_cast<double>(lx);
    y = static_cast<double>(ly);
}

void TCoordConverter::SkyToPixel(int pixelsPerDegree, int centreX, int centreY, double ra,
                                 double dec, double rotation, double centreRa, double centreDec,
                                 long double& x, long double& y) const
{
    // Tangent-plane projection about the field centre: den is the cosine of the distance from the
    // centre, and k the pixels per radian divided by it.
    const long double delta = (static_cast<long double>(ra) - centreRa) * DegToRad;
    const long double d = dec * DegToRad;
    const long double cd0 = centreDec * DegToRad;

    const long double cosDelta = std::cos(delta);
    const long double den = std::sin(cd0) * std::sin(d) + std::cos(cd0) * std::cos(d) * cosDelta;
    const long double k = static_cast<long double>(pixelsPerDegree) * RadToDeg / den;

    // x is negated, so larger right ascension goes to smaller x, and y is negated, so larger
    // declination goes to smaller y; the centre itself gives 0, 0 and lands on (centreX, centreY).
    long double px = -k * std::cos(d) * std::sin(delta);
    long double py = -k * (std::cos(cd0) * std::sin(d) - std::sin(cd0) * std::cos(d) * cosDelta);
    RotateOffsetL(false, px, py, rotation, DegToRad);

    x = px + centreX;
    y = py + centreY;
}

void TCoordConverter::PixelToSky(int pixelsPerDegree, int centreX, int centreY, int pixelX,
                                 int pixelY, double rotation, double centreRa, double centreDec,
                                 double& ra, double& dec) const
{
    long double px = static_cast<long double>(pixelX - centreX);
    long double py = static_cast<long double>(pixelY - centreY);
    // Undoes the rotation of SkyToPixel before the projection is inverted; xi and eta are the
    // tangent-plane offsets in radians.
    RotateOffsetL(true, px, py, rotation, DegToRad);

    const long double pixelsPerRadian = static_cast<long double>(pixelsPerDegree) * RadToDeg;
    const long double xi = px == 0.0L ? 0.0L : px / pixelsPerRadian;
    const long double eta = py == 0.0L ? 0.0L : py / pixelsPerRadian;
    if (eta == 0.0L)
        return;

    // tau is the direction of the offset and rho its length; atan covers only half a turn, so rho
    // takes the sign of eta to reach the other half.
    const long double tau = std::atan(-xi / eta);
    long double rho = std::sqrt(xi * xi + eta * eta);
    if (eta < 0.0L)
        rho = -rho;

    const long double cd0 = centreDec * DegToRad;
    const long double num = std::sin(tau) * std::sin(rho);
    const long double den = std::cos(cd0) * std::cos(rho) + std::cos(tau) * std::sin(cd0) * std::sin(rho);
    // atan2 keeps the half of the sky: for a field around a celestial pole, points beyond
    // the pole have a negative denominator and lie half a turn away in right ascension.
    const long double dRa = std::atan2(num, den) * RadToDeg;
    // Declination from the centre's declination, the distance rho and the direction tau; the right
    // ascension is centreRa plus dRa, in degrees.
    const long double newDec = std::asin(std::sin(cd0) * std::cos(rho) - std::cos(tau) * std::cos(cd0) * std::sin(rho));

    ra = static_cast<double>(dRa + centreRa);
    dec = static_cast<double>(newDec * RadToDeg);
}
