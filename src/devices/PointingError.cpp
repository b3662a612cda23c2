#include "devices/PointingError.h"

#include <cmath>
#include <numbers>

double AzimuthDifference(double az1, double az2)
{
    double d = std::fmod(std::abs(az1 - az2), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

double SkySeparation(double ra1, double dec1, double ra2, double dec2)
{
    // Vincenty's form of the great-circle distance: exact at every distance, including
    // the small ones a pointing check measures.
    constexpr double rad = std::numbers::pi / 180.0;
    const double dRa = (ra2 - ra1) * rad;
    const double d1 = dec1 * rad, d2 = dec2 * rad;
    const double across = std::cos(d2) * std::sin(dRa);
    const double along = std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(dRa);
    const double dot = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(dRa);
    return std::atan2(std::hypot(across, along), dot) / rad;
}

void ComputeError(TPointingError& error, const TCoordConverter& converter, double mountRa,
                  double mountDec, double latitude, double lstHours, double solvedDec,
                  double solvedRa)
{
    error = TPointingError();
    if (!std::isfinite(solvedRa) || !std::isfinite(solvedDec) || !std::isfinite(mountRa)
        || !std::isfinite(mountDec))
        return;
    // The short way round: a mount at 0.2 deg and a solution at 359.9 deg are 0.3 apart.
    error.ErrRA = std::remainder(mountRa - solvedRa, 360.0);
    error.ErrDec = mountDec - solvedDec;
    error.ErrRADec = SkySeparation(mountRa, mountDec, solvedRa, solvedDec);
    if (!std::isfinite(latitude) || !std::isfinite(lstHours))
        return;
    const double mountAlt = converter.GetAltitude(mountRa, mountDec, lstHours, latitude);
    const double solvedAlt = converter.GetAltitude(solvedRa, solvedDec, lstHours, latitude);
    // Signed, mount minus sky, taken the short way round: two azimuths either side of
    // north are close together.
    error.ErrAz = std::remainder(converter.GetAzimuth(mountRa, mountDec, lstHours, latitude)
                                     - converter.GetAzimuth(solvedRa, solvedDec, lstHours, latitude),
                                 360.0);
    error.ErrAlt = mountAlt - solvedAlt;
    // A degree of azimuth is cos(alt) degrees on the sky: without it the total of a
    // pointing high up would be far larger than the same error told in R.A. and Dec.
    constexpr double rad = std::numbers::pi / 180.0;
    const double across = error.ErrAz * std::cos((mountAlt + solvedAlt) / 2.0 * rad);
    error.ErrAltAz = std::hypot(across, error.ErrAlt);
}
