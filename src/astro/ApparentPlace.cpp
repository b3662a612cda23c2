#include "astro/ApparentPlace.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kArcsec = kRad / 3600.0;

using TVector = std::array<double, 3>;

TVector ToVector(double ra, double dec)
{
    const double a = ra * kRad, d = dec * kRad;
    return {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
}

void FromVector(const TVector& v, double& ra, double& dec)
{
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double a = std::atan2(v[1], v[0]) / kRad;
    if (a < 0)
        a += 360.0;
    ra = a;
    dec = std::asin(v[2] / r) / kRad;
}

// Turns the frame about the x axis by angle (radians): the equator to the ecliptic for
// the obliquity, and back for its negative.
TVector AboutX(const TVector& v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {v[0], c * v[1] + s * v[2], -s * v[1] + c * v[2]};
}

TVector AboutZ(const TVector& v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]};
}

double Centuries(double jd)
{
    return (jd - 2451545.0) / 36525.0;
}

// The Earth's velocity over the speed of light, on the mean equator of the date: from the
// Sun's true longitude, the orbit's eccentricity and perihelion (Meeus 23.3 as a vector,
// the eccentric terms included).
TVector AberrationVelocity(double jd, double meanObliquity)
{
    const double T = Centuries(jd);
    const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double M = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kRad;
    const double C = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(M)
                     + (0.019993 - 0.000101 * T) * std::sin(2 * M) + 0.000289 * std::sin(3 * M);
    const double sun = (L0 + C) * kRad;
    const double e = 0.016708634 - 0.000042037 * T - 0.0000001267 * T * T;
    const double perihelion = (102.93735 + 1.71946 * T + 0.00046 * T * T) * kRad;
    constexpr double kappa = 20.49552 * kArcsec;
    // The Earth moves towards the ecliptic longitude of the Sun minus 90 degrees.
    const TVector ecliptic = {kappa * (std::sin(sun) - e * std::sin(perihelion)),
                              -kappa * (std::cos(sun) - e * std::cos(perihelion)), 0.0};
    return AboutX(ecliptic, -meanObliquity * kRad);
}

TVector Forward(double jd, const TNutation& n, const TVector& mean)
{
    // Aberration on the mean equator: the light arrives tilted towards the Earth's motion.
    const TVector v = AberrationVelocity(jd, n.MeanObliquity);
    TVector p = {mean[0] + v[0], mean[1] + v[1], mean[2] + v[2]};
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (double& c : p)
        c /= r;
    // Nutation: to the mean ecliptic, along it by the nutation in longitude, back to the
    // true equator.
    p = AboutX(p, n.MeanObliquity * kRad);
    p = AboutZ(p, -n.Longitude * kRad);
    return AboutX(p, -(n.MeanObliquity + n.Obliquity) * kRad);
}

}  // namespace

double JulianDate(const QDateTime& moment)
{
    return moment.toMSecsSinceEpoch() / 86400000.0 + 2440587.5;
}

double JulianEpoch(double jd)
{
    return 2000.0 + (jd - 2451545.0) / 365.25;
}

double JulianDateOfEpoch(double epoch)
{
    return 2451545.0 + (epoch - 2000.0) * 365.25;
}

TNutation NutationAt(double jd)
{
    const double T = Centuries(jd);
    const double omega = (125.04452 - 1934.136261 * T + 0.0020708 * T * T) * kRad;
    const double sun = (280.4665 + 36000.7698 * T) * kRad;
    const double moon = (218.3165 + 481267.8813 * T) * kRad;
    TNutation n;
    n.Longitude = (-17.20 * std::sin(omega) - 1.32 * std::sin(2 * sun) - 0.23 * std::sin(2 * moon)
                   + 0.21 * std::sin(2 * omega)) / 3600.0;
    n.Obliquity = (9.20 * std::cos(omega) + 0.57 * std::cos(2 * sun) + 0.10 * std::cos(2 * moon)
                   - 0.09 * std::cos(2 * omega)) / 3600.0;
    n.MeanObliquity = 23.0 + 26.0 / 60.0 + 21.448 / 3600.0
                      + (-46.8150 * T - 0.00059 * T * T + 0.001813 * T * T * T) / 3600.0;
    return n;
}

void MeanToApparent(double jd, double& ra, double& dec)
{
    FromVector(Forward(jd, NutationAt(jd), ToVector(ra, dec)), ra, dec);
}

void ApparentToMean(double jd, double& ra, double& dec)
{
    const TNutation n = NutationAt(jd);
    const TVector target = ToVector(ra, dec);
    // Both effects are a few tens of arc seconds: each round takes the remaining
    // difference off, and three leave far less than a thousandth of an arc second.
    TVector mean = target;
    for (int i = 0; i < 4; ++i) {
        const TVector seen = Forward(jd, n, mean);
        for (int k = 0; k < 3; ++k)
            mean[k] += target[k] - seen[k];
    }
    FromVector(mean, ra, dec);
}
