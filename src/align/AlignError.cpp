/*
 * Measures how far a solved position lies from the mount's reported one, in azimuth, in altitude
 * and as a sky angle, and formats such an error for the grid. Both positions go through the same
 * converter, sidereal time and latitude.
 */
#include "align/AlignError.h"

#include "devices/PointingError.h"

#include <cmath>

namespace {
constexpr double Deg = M_PI / 180.0;
}

double AngleDifference(double a, double b)
{
    // fmod keeps the sign of a - b, so d lies in (-360, 360) and one step of 360 brings it into
    // (-180, 180]: a = 1, b = 359 gives -358, then 2.
    double d = std::fmod(a - b, 360.0);
    if (d <= -180)
        d += 360;
    else if (d > 180)
        d -= 360;
    return d;
}

TAlignError MeasureAlignError(const TCoordConverter& converter, double latitude, double lstHours,
                              double mountRa, double mountDec, double solvedRa, double solvedDec)
{
    TAlignError e;
    // A solve at exactly (0, 0) counts as missing and gives the all-zero, not Valid error.
    if (solvedRa == 0 && solvedDec == 0)
        return e;
    e.MountAlt = converter.GetAltitude(mountRa, mountDec, lstHours, latitude);
    e.MountAz = std::fmod(converter.GetAzimuth(mountRa, mountDec, lstHours, latitude), 360.0);
    e.SolvedAlt = converter.GetAltitude(solvedRa, solvedDec, lstHours, latitude);
    e.SolvedAz = std::fmod(converter.GetAzimuth(solvedRa, solvedDec, lstHours, latitude), 360.0);
    e.ErrAz = AngleDifference(e.SolvedAz, e.MountAz);
    e.ErrAlt = e.SolvedAlt - e.MountAlt;
    e.ErrAltAz = SkySeparation(mountRa, mountDec, solvedRa, solvedDec);
    e.Valid = true;
    return e;
}

QString AlignErrorText(double degrees)
{
    const double x = std::fabs(degrees);
    // Whole seconds, cut down; the small allowance keeps 245 s read back from degrees
    // (244.99999...) at 245.
    const qint64 s = qint64(std::trunc(x * 3600 + 1e-6));
    const qint64 m = s / 60;
    const qint64 r = s - 60 * m;
    if (m < 300)
        return QStringLiteral("%1' %2\"").arg(m).arg(r, 2, 10, QLatin1Char('0'));
    return QString::asprintf("%3.2f°", double(m) / 60.0).trimmed();
}
