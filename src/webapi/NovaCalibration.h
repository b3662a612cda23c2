#pragma once
// The calibration a client of the Astrometry.net web API reads back: centre, radius, scale,
// orientation and parity of a solved image, from the TAN part of its WCS header, with the
// units and signs that service gives them:
// - ra, dec: degrees, the sky position of the image centre, FITS pixel ((W+1)/2, (H+1)/2);
// - radius: degrees, half the image diagonal (pixscale x hypot(W, H) / 2);
// - pixscale: arc seconds per pixel, sqrt(|det CD|);
// - parity: 1.0 when det CD >= 0, otherwise -1.0;
// - orientation: degrees, -atan2(parity x CD2_1 - CD1_2, parity x CD1_1 + CD2_2), the angle
//   "up is ... degrees E of N" that Astrometry.net's wcsinfo prints as well.
// Pure functions: the header records go in, numbers come out.
#include <QStringList>

#include <optional>

struct TTanWcs {
    double Crval1 = 0, Crval2 = 0;  // degrees
    double Crpix1 = 0, Crpix2 = 0;  // FITS pixels, 1-based
    double Cd11 = 0, Cd12 = 0, Cd21 = 0, Cd22 = 0;  // degrees per pixel
    double ImageW = 0, ImageH = 0;  // pixels
};

struct TNovaCalibration {
    double Ra = 0;
    double Dec = 0;
    double Radius = 0;
    double PixScale = 0;
    double Orientation = 0;
    double Parity = 1;
};

// The TAN values of a header's 80-character records; nothing when CRVAL, CRPIX, the CD
// matrix or the image size is missing, not a number or (the CD matrix) singular.
std::optional<TTanWcs> ReadTanWcs(const QStringList& records);

// The sky position (degrees) of a FITS pixel through the TAN projection.
void TanPixelToSky(const TTanWcs& wcs, double x, double y, double& ra, double& dec);

TNovaCalibration NovaCalibrationOf(const TTanWcs& wcs);

// The WCS of a solved image that was reduced before solving (a large JPEG is halved),
// brought back to the source image of sourceW x sourceH pixels; unchanged when the sizes
// already agree.
TTanWcs TanWcsForSource(const TTanWcs& solved, int sourceW, int sourceH);
