#pragma once
// The pointing check's measurement: how far the position the mount reports lies from the
// position a solved image shows, in equatorial and in horizontal terms (degrees).
#include "astro/CoordConverter.h"

#include <cmath>
#include <limits>

// The value of an error that was not measured (the horizontal ones without a site, every
// one before the first measurement): shown as "not measured", never as a 0 that reads as
// "no error".
inline constexpr double NotMeasured = std::numeric_limits<double>::quiet_NaN();
inline bool Measured(double error) { return std::isfinite(error); }

struct TPointingError {
    double ErrRA = NotMeasured;     // mount minus solved, degrees the short way round
                                    // (-180..180), not scaled by cos dec
    double ErrDec = NotMeasured;    // mount minus solved
    double ErrRADec = NotMeasured;  // the angle between both positions on the sky
    double ErrAz = NotMeasured;     // mount minus solved azimuth, the short way round (-180..180)
    double ErrAlt = NotMeasured;    // mount minus solved altitude
    double ErrAltAz = NotMeasured;  // sqrt((ErrAz cos alt)^2 + ErrAlt^2), alt the mean of both
};

// The angle between two azimuths, the short way round (0 .. 180): 359 and 1 are 2 apart.
double AzimuthDifference(double az1, double az2);

// The angle on the sky between two equatorial positions (degrees).
double SkySeparation(double ra1, double dec1, double ra2, double dec2);

// Sets every field of error from the mount's position (mountRa, mountDec) and the solved
// one. Every position is a real one, 0 h and the equator among them. The horizontal errors
// need the site's latitude and the sidereal time (hours); when either is not finite (no
// site), they are NotMeasured. A solved position that is not finite measures nothing:
// every field is NotMeasured.
void ComputeError(TPointingError& error, const TCoordConverter& converter, double mountRa,
                  double mountDec, double latitude, double lstHours, double solvedDec,
                  double solvedRa);
