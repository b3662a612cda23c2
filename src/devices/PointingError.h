#pragma once
// The pointing check's measurement: how far the position the mount reports lies from the
// position a solved image shows, in equatorial and in horizontal terms (degrees).
#include "astro/CoordConverter.h"

struct TPointingError {
    double ErrRA = 0;     // mount minus solved, degrees the short way round (-180..180),
                          // not scaled by cos dec
    double ErrDec = 0;
    double ErrRADec = 0;  // the angle between both positions on the sky
    double ErrAz = 0;     // azimuth difference, the short way round the circle
    double ErrAlt = 0;    // absolute altitude difference
    double ErrAltAz = 0;  // sqrt(ErrAz^2 + ErrAlt^2)
};

// The angle between two azimuths, the short way round (0 .. 180): 359 and 1 are 2 apart.
double AzimuthDifference(double az1, double az2);

// The angle on the sky between two equatorial positions (degrees).
double SkySeparation(double ra1, double dec1, double ra2, double dec2);

// Updates error from the mount's position (mountRa, mountDec) and the solved one. Nothing
// changes unless both solved coordinates are non-zero (an exact 0 means "not solved"); the
// horizontal errors change only when the sidereal time (hours) and latitude are both
// non-zero as well. Fields not computed keep their values.
void ComputeError(TPointingError& error, const TCoordConverter& converter, double mountRa,
                  double mountDec, double latitude, double lstHours, double solvedDec,
                  double solvedRa);
