/*
 * Implements the gnomonic projection declared in the header. The constructor stores the reference
 * point and centre pixel, builds the CD matrix from scale and rotation, and precomputes its
 * inverse. skyToPixel() applies that inverse to standard coordinates, and pixelToSky() applies CD
 * itself and undoes the projection. angularDistanceDeg() stands apart from the class.
 */
#include "Projection.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kDeg = M_PI / 180.0;
}

TanProjection::TanProjection(double ra0Deg, double dec0Deg, double scaleArcsec, double rotationDeg, int width,
                             int height)
    : m_ra0(ra0Deg)
    , m_dec0(dec0Deg)
    , m_crpix1((width + 1) / 2.0)
    , m_crpix2((height + 1) / 2.0)
{
    // Example: scale 3.6 arcsec and rotation 0 give CD = [[-0.001, 0], [0, 0.001]], det = -1e-6
    // and inverse [[-1000, 0], [0, 1000]]; with width 1000, crpix1 is 500.5, so a star 0.1 degree
    // east of the centre lands at x = 400.5.
    const double s = scaleArcsec / 3600.0;
    const double c = std::cos(rotationDeg * kDeg);
    const double n = std::sin(rotationDeg * kDeg);
    m_cd[0][0] = -s * c;
    m_cd[0][1] = -s * n;
    m_cd[1][0] = -s * n;
    m_cd[1][1] = s * c;
    const double det = m_cd[0][0] * m_cd[1][1] - m_cd[0][1] * m_cd[1][0];
    m_inv[0][0] = m_cd[1][1] / det;
    m_inv[0][1] = -m_cd[0][1] / det;
    m_inv[1][0] = -m_cd[1][0] / det;
    m_inv[1][1] = m_cd[0][0] / det;
}

bool TanProjection::skyToPixel(double raDeg, double decDeg, double &x, double &y) const
{
    const double d0 = m_dec0 * kDeg;
    const double d = decDeg * kDeg;
    const double da = (raDeg - m_ra0) * kDeg;
    const double cosc = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(da);
    // cosc is the cosine of the distance from the centre; the negated test also rejects NaN.
    if (!(cosc > 1e-9))
        return false;
    // Standard coordinates (xi toward east, eta toward north), which for TAN are the intermediate
    // world coordinates of the FITS WCS.
    const double xi = std::cos(d) * std::sin(da) / cosc / kDeg;
    const double eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(da)) / cosc / kDeg;
    x = m_crpix1 + m_inv[0][0] * xi + m_inv[0][1] * eta;
    y = m_crpix2 + m_inv[1][0] * xi + m_inv[1][1] * eta;
    return true;
}

void TanProjection::pixelToSky(double x, double y, double &raDeg, double &decDeg) const
{
    const double u = x - m_crpix1;
    const double v = y - m_crpix2;
    const double xi = (m_cd[0][0] * u + m_cd[0][1] * v) * kDeg;
    const double eta = (m_cd[1][0] * u + m_cd[1][1] * v) * kDeg;
    const double d0 = m_dec0 * kDeg;
    const double den = std::cos(d0) - eta * std::sin(d0);
    double ra = m_ra0 + std::atan2(xi, den) / kDeg;
    ra = std::fmod(ra, 360.0);
    if (ra < 0)
        ra += 360.0;
    raDeg = ra;
    decDeg = std::atan2(std::sin(d0) + eta * std::cos(d0), std::hypot(xi, den)) / kDeg;
}

double angularDistanceDeg(double ra1, double dec1, double ra2, double dec2)
{
    // Haversine form: accurate for small and large separations alike.
    const double dd = (dec2 - dec1) * kDeg;
    const double da = (ra2 - ra1) * kDeg;
    const double h = std::sin(dd / 2) * std::sin(dd / 2)
        + std::cos(dec1 * kDeg) * std::cos(dec2 * kDeg) * std::sin(da / 2) * std::sin(da / 2);
    // min(1, h) keeps rounding above 1 from making asin return NaN for nearly opposite points.
    return 2.0 * std::asin(std::sqrt(std::min(1.0, h))) / kDeg;
}
