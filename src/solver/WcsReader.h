#pragma once
// Reading the solver's solution: the ".wcs" file, a FITS header holding the World
// Coordinate System of the solved image.
#include <QStringList>

class QIODevice;

// The 80-character records of the header, up to and including the first one that begins
// with "END" (or to the end of the data).
QStringList ReadWcsRecords(QIODevice& device);

struct TWcsValues {
    double RightAscension = 0;  // CRVAL1, degrees
    double Declination = 0;     // CRVAL2, degrees
    double Cd11 = 0;
    double Cd12 = 0;
    double Cd21 = 0;
    double Cd22 = 0;
    int Width = 0;              // IMAGEW x reduction factor
    int Height = 0;             // IMAGEH x reduction factor
    double Scale = 0;           // from the "COMMENT scale:" line, / reduction factor
    // The first record whose number did not convert; empty when every number converted.
    QString BadRecord;
};

// Interprets the records; factor is the reduction applied to the image before solving
// (1, or 2 for a JPEG halved in both directions), so sizes and scale refer to the source.
TWcsValues ParseWcsRecords(const QStringList& records, int factor);

// The sky position (degrees) of the point dx, dy pixels of the solved image away from its
// reference point, through the CD matrix and the gnomonic projection.
void WcsOffsetPosition(const TWcsValues& wcs, double dx, double dy, double& ra, double& dec);

// Field rotation in degrees from the CD matrix: atan2(-cd21, cd22), 0 without rotation
// terms. The sign of a zero cd21 is kept, so cd21 = -0 with cd22 < 0 gives -180.
double WcsRotation(double cd12, double cd21, double cd22);
