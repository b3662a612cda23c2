#include "devices/PointingError.h"

#include <cmath>

double AzimuthDifference(double az1, double az2)
{
    double d = std::fmod(std::abs(az1 - az2), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

void ComputeError(TPointingError& error, const TCoordConverter& converter, double mountRa,
                  double mountDec, double latitude, double lstHours, double solvedDec,
                  double solvedRa)
{
    if (solvedRa == 0 || solvedDec == 0)
        return;
    error.ErrRA = mountRa - solvedRa;
    error.ErrDec = mountDec - solvedDec;
    error.ErrRADec = std::sqrt(error.ErrRA * error.ErrRA + error.ErrDec * error.ErrDec);
    if (lstHours == 0 || latitude == 0)
        return;
    // Taken the short way round: two azimuths either side of north are close together.
    error.ErrAz = AzimuthDifference(converter.GetAzimuth(mountRa, mountDec, lstHours, latitude),
                                    converter.GetAzimuth(solvedRa, solvedDec, lstHours, latitude));
    error.ErrAlt = std::abs(converter.GetAltitude(mountRa, mountDec, lstHours, latitude)
                            - converter.GetAltitude(solvedRa, solvedDec, lstHours, latitude));
    error.ErrAltAz = std::sqrt(error.ErrAz * error.ErrAz + error.ErrAlt * error.ErrAlt);
}
