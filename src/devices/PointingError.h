#pragma once
// The pointing check's measurement: how far the position the mount reports lies from the
// position a solved image shows, in equatorial and in horizontal terms (degrees).
#include "astro/CoordConverter.h"

struct TPointingError {
    double ErrRA = 0;     // mount minus solved, degrees (not scaled by cos dec)
    double ErrDec = 0;
    double ErrRADec = 0;  // sqrt(ErrRA^2 + ErrDec^2)
    double ErrAz = 0;     // azimuth difference, the short way round the circle
    double ErrAlt = 0;    // absolute altitude difference
    double ErrAltAz = 0;  // sqrt(ErrAz^2 + ErrAlt^2)
};

// The angle between two azimuths, the short way round (0 .. 180): 359 and 1 are 2 apart.
double AzimuthDifference(double az1, double az2);

// Updates error from the mount's position (mountRa, mountDec) and the solved one. Nothing
// changes unless both solved coordinates are non-zero (an exact 0 means "not solved"); the
// horizontal errors change only when the sidereal time (hours) and latitude are both
// non-zero as well. Fields not computed keep their values.
void ComputeError(TPointingError& error, const TCoordConverter& converter, double mountRa,
                  double mountDec, double latitude, double lstHours, double solvedDec,
                  double solvedRa);
