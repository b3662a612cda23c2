#pragma once
// The apparent place: where a star is seen from the Earth's centre at a moment, on the true
// equator and equinox of that date. A mean place of the date (precession only, what the
// program calls JNow) becomes apparent by nutation (the wobble of the Earth's axis, up to
// 17" in longitude) and annual aberration (the Earth's motion bends the light by up to
// 20.5"). Mount protocols that speak of "the date's coordinates" (INDI's
// EQUATORIAL_EOD_COORD, Alpaca's Topocentric equatorial system) mean these apparent places,
// so a mount synchronised with precession alone is off by tens of arc seconds.
//
// Low-precision series (Meeus, Astronomical Algorithms, chapters 22, 23 and 25): nutation
// within 0.5", aberration within 0.1"; light bending by the Sun (below 0.02" away from it)
// and the diurnal terms (below 0.32") are left out. Positions are degrees, dates Julian
// dates (the difference between UT and TT, about a minute, moves nothing here).
#include <QDateTime>

// The Julian date of a moment.
double JulianDate(const QDateTime& moment);
// A Julian date as a Julian epoch in years (2000.0 at JD 2451545.0) and back.
double JulianEpoch(double jd);
double JulianDateOfEpoch(double epoch);

// The nutation in longitude and in obliquity (degrees) and the mean obliquity of the
// ecliptic (degrees) at a Julian date.
struct TNutation {
    double Longitude = 0;
    double Obliquity = 0;
    double MeanObliquity = 0;
};
TNutation NutationAt(double jd);

// A mean place of the date jd to its apparent place, in place.
void MeanToApparent(double jd, double& ra, double& dec);
// The inverse, to within a thousandth of an arc second.
void ApparentToMean(double jd, double& ra, double& dec);
