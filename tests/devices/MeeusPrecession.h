#pragma once
// Precession of a position between two epochs by the rigorous trigonometric formulas of
// Meeus, Astronomical Algorithms (21.2 to 21.4), written apart from the program's
// precession matrix so the device tests have an independent answer. Epochs are Julian
// years; positions degrees.
#include <QDateTime>

#include <cmath>

namespace Meeus {

inline void Precess(double fromEpoch, double toEpoch, double& ra, double& dec)
{
    const double rad = M_PI / 180.0, arcsec = rad / 3600.0;
    const double T = (fromEpoch - 2000.0) / 100.0;
    const double t = (toEpoch - fromEpoch) / 100.0;
    const double zeta = ((2306.2181 + 1.39656 * T - 0.000139 * T * T) * t
                         + (0.30188 - 0.000344 * T) * t * t + 0.017998 * t * t * t) * arcsec;
    const double z = ((2306.2181 + 1.39656 * T - 0.000139 * T * T) * t
                      + (1.09468 + 0.000066 * T) * t * t + 0.018203 * t * t * t) * arcsec;
    const double theta = ((2004.3109 - 0.85330 * T - 0.000217 * T * T) * t
                          - (0.42665 + 0.000217 * T) * t * t - 0.041833 * t * t * t) * arcsec;
    const double a0 = ra * rad, d0 = dec * rad;
    const double A = std::cos(d0) * std::sin(a0 + zeta);
    const double B = std::cos(theta) * std::cos(d0) * std::cos(a0 + zeta) - std::sin(theta) * std::sin(d0);
    const double C = std::sin(theta) * std::cos(d0) * std::cos(a0 + zeta) + std::cos(theta) * std::sin(d0);
    double a = std::atan2(A, B) + z;
    a = std::fmod(a, 2 * M_PI);
    if (a < 0)
        a += 2 * M_PI;
    ra = a / rad;
    dec = std::asin(C) / rad;
}

// The epoch of this moment in Julian years, from the Julian date of the clock.
inline double EpochNow()
{
    const double jd = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() / 86400000.0 + 2440587.5;
    return 2000.0 + (jd - 2451545.0) / 365.25;
}

}  // namespace Meeus
