#pragma once
// The alignment's measurement: how far the field the camera sees lies from the position
// the mount reports, in azimuth and altitude, and the sky angle between the two.
//
// Differences are taken the short way round: azimuths either side of north (359 and 1) are
// 2 degrees apart, right ascensions either side of 0h likewise. Signs do not depend on the
// hemisphere: azimuth is counted from north through east everywhere, so a positive ErrAz
// always means the camera looks east of where the mount believes, a positive ErrAlt that
// it looks higher. The total is the great-circle angle between the two positions (an
// azimuth step near the zenith is a small angle on the sky).
#include "astro/CoordConverter.h"

#include <QString>

struct TAlignError {
    bool Valid = false;
    double ErrAz = 0;     // solved minus mount azimuth, (-180, 180], degrees
    double ErrAlt = 0;    // solved minus mount altitude, degrees
    double ErrAltAz = 0;  // angle between the two positions on the sky, degrees
    double MountAz = 0, MountAlt = 0;
    double SolvedAz = 0, SolvedAlt = 0;
};

// a - b wrapped to (-180, 180].
double AngleDifference(double a, double b);

// Both positions of the same epoch; sidereal time in hours. Not Valid when the solved
// position is missing (0, 0).
TAlignError MeasureAlignError(const TCoordConverter& converter, double latitude, double lstHours,
                              double mountRa, double mountDec, double solvedRa, double solvedDec);

// An error as the grid shows it: under 300 minutes as minutes, apostrophe, blank, two-digit
// seconds and a double quote (4' 05"); from there on as degrees with two decimals (6.00°).
// The magnitude of x is shown.
QString AlignErrorText(double degrees);
