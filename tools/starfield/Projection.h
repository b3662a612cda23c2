#pragma once

// Gnomonic (TAN) projection of the sky onto an image, written as a FITS WCS would describe it:
// the reference point (ra0, dec0) sits at the FITS pixel ((W + 1) / 2, (H + 1) / 2) (1-based,
// x along NAXIS1, y along NAXIS2) and
//
//   CD = s * [[-cos r, -sin r],
//             [-sin r,  cos r]]      s = scale / 3600 deg per pixel, r = rotation in radians
//
// so that atan2(-CD2_1, CD2_2) = r and the determinant is negative (the sky as seen, not mirrored).
// With r = 0 north points to +y and east to -x.
class TanProjection
{
public:
    TanProjection(double ra0Deg, double dec0Deg, double scaleArcsec, double rotationDeg, int width, int height);

    // Sky to FITS pixel coordinates; false for a point 90 degrees or more from the centre.
    bool skyToPixel(double raDeg, double decDeg, double &x, double &y) const;
    // FITS pixel coordinates to the sky; the right ascension comes back in [0, 360).
    void pixelToSky(double x, double y, double &raDeg, double &decDeg) const;

    double ra0() const { return m_ra0; }
    double dec0() const { return m_dec0; }
    double crpix1() const { return m_crpix1; }
    double crpix2() const { return m_crpix2; }
    double cd11() const { return m_cd[0][0]; }
    double cd12() const { return m_cd[0][1]; }
    double cd21() const { return m_cd[1][0]; }
    double cd22() const { return m_cd[1][1]; }

private:
    double m_ra0;
    double m_dec0;
    double m_crpix1;
    double m_crpix2;
    double m_cd[2][2];    // degrees per pixel
    double m_inv[2][2];   // pixels per degree
};

// Angular distance in degrees between two sky positions.
double angularDistanceDeg(double ra1, double dec1, double ra2, double dec2);
