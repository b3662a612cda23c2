#pragma once
// The coordinates a mount and the program speak in. A mount keeps its coordinates in a
// system of its own (an Alpaca telescope says which in EquatorialSystem; INDI's
// EQUATORIAL_EOD_COORD is Topocentric). Topocentric means the apparent place of the moment,
// on the true equator and equinox of date: precession, nutation and annual aberration (see
// astro/ApparentPlace.h). J2000, J2050 and B1950 are mean places of their epochs. The
// program's positions are mean places of the epoch of CoordType (1 J2000, 2 the current
// epoch: precession only). TMount converts between the two on every position it sends or
// reads, so a solution of either epoch lands where the image points.

#include <QDateTime>

// The ASCOM EquatorialSystem values a driver reports ("EquatorialSystem").
namespace EquatorialSystem {
constexpr int Other = 0;
constexpr int Topocentric = 1;  // the current epoch
constexpr int J2000 = 2;
constexpr int J2050 = 3;
constexpr int B1950 = 4;
}  // namespace EquatorialSystem

// The epoch in years of an EquatorialSystem value, currentEpoch for Topocentric; 0 when the
// value names no epoch (Other, or a value this program does not know).
double EquatorialSystemEpoch(int system, double currentEpoch);
// The epoch in years of the program's positions for a CoordType.
double CoordTypeEpoch(int coordType, double currentEpoch);

// Converts a position (degrees) between two epochs (years). Nothing changes when either
// epoch is 0 (unknown) or both are equal.
void ConvertEpoch(double fromEpoch, double toEpoch, double& ra, double& dec);

// A position of the program's coordinates (CoordType) to what a mount of an
// EquatorialSystem means, at the moment given, and back. A system this program does not
// know (Other) gets the position unconverted.
void ProgramToDevice(int coordType, int deviceSystem, const QDateTime& moment, double& ra, double& dec);
void DeviceToProgram(int deviceSystem, int coordType, const QDateTime& moment, double& ra, double& dec);
