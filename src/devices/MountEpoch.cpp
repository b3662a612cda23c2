/*
 * Turns EquatorialSystem and CoordType values into epochs in years and moves positions between the
 * program's mean places and the mount's system. ProgramToDevice and DeviceToProgram mirror each
 * other: a mean-place system is only precessed through ConvertEpoch, while Topocentric is
 * precessed to the moment's Julian epoch and then passed through MeanToApparent, undone in reverse
 * order on the way back.
 */
#include "devices/MountEpoch.h"

#include "astro/ApparentPlace.h"
#include "astro/CoordConverter.h"

double EquatorialSystemEpoch(int system, double currentEpoch)
{
    switch (system) {
    case EquatorialSystem::Topocentric:
        return currentEpoch;
    case EquatorialSystem::J2000:
        return 2000.0;
    case EquatorialSystem::J2050:
        return 2050.0;
    case EquatorialSystem::B1950:
        // Besselian 1950.0 as a Julian epoch; the FK4 frame's own small offsets are
        // far below what a mount's sync can tell.
        return 1949.99979;
    default:
        return 0;
    }
}

double CoordTypeEpoch(int coordType, double currentEpoch)
{
    // Any value other than 2 counts as J2000, so CoordType 1 gives 2000.0.
    return coordType == 2 ? currentEpoch : 2000.0;
}

void ConvertEpoch(double fromEpoch, double toEpoch, double& ra, double& dec)
{
    if (fromEpoch == 0 || toEpoch == 0 || fromEpoch == toEpoch)
        return;
    double r = ra, d = dec;
    // Precess writes into copies, so a failed precession leaves ra and dec as they were.
    if (TCoordConverter().Precess(ra, dec, fromEpoch, toEpoch, r, d)) {
        ra = r;
        dec = d;
    }
}

void ProgramToDevice(int coordType, int deviceSystem, const QDateTime& moment, double& ra, double& dec)
{
    const double programEpoch = CoordTypeEpoch(coordType, CurrentEpoch());
    // An Other or unknown system gives epoch 0 here, which ConvertEpoch leaves unconverted.
    if (deviceSystem != EquatorialSystem::Topocentric) {
        ConvertEpoch(programEpoch, EquatorialSystemEpoch(deviceSystem, CurrentEpoch()), ra, dec);
        return;
    }
    // The mean place of this moment, then where it is seen.
    const double jd = JulianDate(moment);
    ConvertEpoch(programEpoch, JulianEpoch(jd), ra, dec);
    MeanToApparent(jd, ra, dec);
}

void DeviceToProgram(int deviceSystem, int coordType, const QDateTime& moment, double& ra, double& dec)
{
    const double programEpoch = CoordTypeEpoch(coordType, CurrentEpoch());
    if (deviceSystem != EquatorialSystem::Topocentric) {
        ConvertEpoch(EquatorialSystemEpoch(deviceSystem, CurrentEpoch()), programEpoch, ra, dec);
        return;
    }
    const double jd = JulianDate(moment);
    // The apparent-place step comes off before precessing, undoing ProgramToDevice's steps in the
    // opposite order.
    ApparentToMean(jd, ra, dec);
    ConvertEpoch(JulianEpoch(jd), programEpoch, ra, dec);
}
