#pragma once
// The epochs a mount and the program speak in. A mount keeps its coordinates in an epoch
// of its own (INDI's EQUATORIAL_EOD_COORD: the current epoch; an Alpaca telescope says
// which in EquatorialSystem); the program's positions are in the epoch of CoordType
// (1 J2000, 2 the current epoch). TMount converts between the two on every position it
// sends or reads, so a solution of either epoch lands where the image points.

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
