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
    if (solvedRa == 0 || solvedDec == 0)
        return;
    // The short way round: a mount at 0.2 deg and a solution at 359.9 deg are 0.3 apart.
    error.ErrRA = std::remainder(mountRa - solvedRa, 360.0);
    error.ErrDec = mountDec - solvedDec;
    error.ErrRADec = SkySeparation(mountRa, mountDec, solvedRa, solvedDec);
    if (lstHours == 0 || latitude == 0)
        return;
    // Taken the short way round: two azimuths either side of north are close together.
    error.ErrAz = AzimuthDifference(converter.GetAzimuth(mountRa, mountDec, lstHours, latitude),
                                    converter.GetAzimuth(solvedRa, solvedDec, lstHours, latitude));
    error.ErrAlt = std::abs(converter.GetAltitude(mountRa, mountDec, lstHours, latitude)
                            - converter.GetAltitude(solvedRa, solvedDec, lstHours, latitude));
    error.ErrAltAz = std::sqrt(error.ErrAz * error.ErrAz + error.ErrAlt * error.ErrAlt);
}
