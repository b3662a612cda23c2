#pragma once
// A second computation of where a position of date stands in the site's sky, written apart
// from the program's converter so that the alignment's error can be checked against it:
// the sidereal time from the Julian date (the usual linear formula for Greenwich mean
// sidereal time), and the horizontal position by turning the unit vector of hour angle and
// declination about the east-west axis by the colatitude.
#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace HorizontalModel {

constexpr double D2R = M_PI / 180.0;

// Local mean sidereal time in degrees, [0, 360).
inline double SiderealDeg(const QDateTime& utc, double longitudeDeg)
{
    const double jd = 2440587.5 + utc.toUTC().toMSecsSinceEpoch() / 86400000.0;
    const double gmst = 280.46061837 + 360.98564736629 * (jd - 2451545.0);
    return std::fmod(std::fmod(gmst + longitudeDeg, 360.0) + 360.0, 360.0);
}

struct THorizontal {
    double Az = 0;   // from north through east, [0, 360)
    double Alt = 0;
};

inline THorizontal Horizontal(double raDeg, double decDeg, double lstDeg, double latDeg)
{
    const double h = (lstDeg - raDeg) * D2R, d = decDeg * D2R, phi = latDeg * D2R;
    // Hour-angle frame: x to the meridian on the equator, y to the west point, z to the pole.
    const double x = std::cos(d) * std::cos(h), y = std::cos(d) * std::sin(h), z = std::sin(d);
    // Horizon frame: south, west, zenith.
    const double south = x * std::sin(phi) - z * std::cos(phi);
    const double west = y;
    const double up = x * std::cos(phi) + z * std::sin(phi);
    THorizontal r;
    r.Alt = std::asin(std::clamp(up, -1.0, 1.0)) / D2R;
    r.Az = std::fmod(std::atan2(-west, -south) / D2R + 360.0, 360.0);
    return r;
}

// The UTC moment of the given day at which the local sidereal time is lstDeg.
inline QDateTime MomentOfSiderealTime(const QDate& day, double longitudeDeg, double lstDeg)
{
    const QDateTime midnight(day, QTime(0, 0), Qt::UTC);
    const double behind = std::fmod(lstDeg - SiderealDeg(midnight, longitudeDeg) + 720.0, 360.0);
    // 360.9856 degrees of sidereal time per day.
    return midnight.addMSecs(qint64(behind / 360.98564736629 * 86400000.0));
}

// a - b wrapped to (-180, 180].
inline double Wrapped(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d <= -180)
        d += 360;
    else if (d > 180)
        d -= 360;
    return d;
}

}  // namespace HorizontalModel
