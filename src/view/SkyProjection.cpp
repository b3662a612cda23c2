/*
 * Builds the TSkyFrame that links sky positions to scene coordinates, and converts in both
 * directions. SkyFrameFromResult fills the frame from a solve result. ApplyWcsToFrame then, when
 * the WCS records match that centre, replaces scale, mirror sense and turn with values from the CD
 * matrix. SkyToScene and SceneToSky are the gnomonic projection and its inverse in long double:
 * mirror then turn going forward, undone in the reverse order. PrecessPosition lets a JNow frame
 * be compared with J2000 records.
 */
#include "view/SkyProjection.h"

#include "astro/AngleText.h"
#include "astro/CoordConverter.h"
#include "solver/SolverOutput.h"
#include "solver/WcsReader.h"

#include <QDate>

#include <cmath>
#include <numbers>

namespace {

constexpr long double DegToRad = std::numbers::pi_v<long double> / 180.0L;
constexpr long double RadToDeg = 180.0L / std::numbers::pi_v<long double>;

double wrap360(long double degrees)
{
    // fmod keeps the sign of its argument: -30 stays -30 and becomes 330.
    long double r = std::fmod(degrees, 360.0L);
    if (r < 0)
        r += 360.0L;
    // A tiny negative remainder plus 360 can round to exactly 360, which maps to 0 to keep the
    // result in [0, 360).
    if (r >= 360.0L)
        r = 0;
    return static_cast<double>(r);
}

}  // namespace

TSkyFrame SkyFrameFromResult(const TSolverOutput& result, int imageWidth, int imageHeight)
{
    TSkyFrame frame;
    frame.CentreX = imageWidth / 2.0;
    frame.CentreY = imageHeight / 2.0;
    // The negated test also rejects a NaN scale; the frame then keeps only its centre and stays
    // unsolved.
    if (!(result.Scale > 0) || !std::isfinite(result.Scale))
        return frame;
    frame.CentreRa = result.RightAscension;
    frame.CentreDec = result.Declination;
    // Scale is in arc seconds per pixel: 2"/px gives 1800 pixels per degree.
    frame.PixelsPerDegree = 3600.0 / result.Scale;
    frame.Rotation = result.Rotation;
    // Example: rotation 10 gives Turn 190.
    frame.Turn = result.Rotation == 0 ? 0.0 : result.Rotation + 180.0;
    frame.Epoch = result.CoordType == 2 ? CurrentEpoch() : 2000.0;
    // The field sizes are in arc minutes: 90' gives 1.5 degrees.
    frame.FieldWidth = result.FOVWidth / 60.0;
    frame.FieldHeight = result.FOVHeight / 60.0;
    return frame;
}

bool ApplyWcsToFrame(const QStringList& wcsRecords, TSkyFrame& frame)
{
    if (!frame.IsSolved())
        return false;
    const TWcsValues wcs = ParseWcsRecords(wcsRecords, 1);
    const double det = wcs.Cd11 * wcs.Cd22 - wcs.Cd12 * wcs.Cd21;
    // A zero or non-finite determinant leaves no CD matrix to take scale and orientation from.
    if (!wcs.BadRecord.isEmpty() || det == 0 || !std::isfinite(det))
        return false;

    // The records are J2000; a JNow frame is compared in J2000.
    double ra = frame.CentreRa, dec = frame.CentreDec;
    // Leaves the position unchanged when the frame is already J2000.
    PrecessPosition(frame.Epoch, 2000.0, ra, dec);
    // remainder gives the difference in [-180, 180]: records at 0.1 and a frame at 359.9 differ by
    // 0.2, not -359.8.
    const double dRa = std::remainder(wcs.RightAscension - ra, 360.0);
    // Scaling by cos(dec) turns the RA difference into a true angle on the sky.
    const double offsetDeg = std::hypot(dRa * std::cos(dec * double(DegToRad)), wcs.Declination - dec);
    // At 1800 px/deg, an offset of 1.8" (0.0005°) is 0.9 px and passes; a NaN offset fails.
    if (!(offsetDeg * frame.PixelsPerDegree <= 1.0))
        return false;

    // A JPEG solved at half size: the records count pixels of the halved image.
    const double imageWidth = 2.0 * frame.CentreX;
    // Image 4000 wide with records 2000 wide gives factor 2; with sqrt|det| = 0.001°/px that is
    // 2000 pixels per degree.
    const double factor = wcs.Width > 0 ? imageWidth / wcs.Width : 1.0;
    frame.PixelsPerDegree = factor / std::sqrt(std::fabs(det));
    frame.Mirrored = det < 0;
    frame.Rotation = std::atan2(-wcs.Cd21, wcs.Cd22) * double(RadToDeg);
    // Here the turn is always rotation + 180, without the zero case of SkyFrameFromResult.
    frame.Turn = frame.Rotation + 180.0;
    return true;
}

bool OrientationUnknown(const TSolverOutput& result, const QStringList& wcsRecords)
{
    return result.FromLog() && wcsRecords.isEmpty();
}

TSolverOutput SolveResultFromWcs(const QStringList& wcsRecords)
{
    TSolverOutput out;
    const TWcsValues wcs = ParseWcsRecords(wcsRecords, 1);
    // A zero in either coordinate is taken as no centre.
    if (wcs.RightAscension == 0 || wcs.Declination == 0 || !wcs.BadRecord.isEmpty()) {
        out.Status = SolveStatus::NoCoordinates;
        return out;
    }
    out.Status = SolveStatus::Solved;
    out.CoordType = 1;
    out.RightAscension = wcs.RightAscension;
    out.Declination = wcs.Declination;
    out.Rotation = WcsRotation(wcs.Cd12, wcs.Cd21, wcs.Cd22);
    out.PositionAngle = ShiftHalfTurn(out.Rotation);
    out.Width = wcs.Width;
    out.Height = wcs.Height;
    const double det = std::fabs(wcs.Cd11 * wcs.Cd22 - wcs.Cd12 * wcs.Cd21);
    // sqrt|det| is degrees per pixel, so 3600 gives arc seconds per pixel; without a CD matrix the
    // records' own scale is used.
    out.Scale = det > 0 ? std::sqrt(det) * 3600.0 : wcs.Scale;
    // Example: 3000 px at 1.2"/px gives 60'.
    out.FOVWidth = int(std::lround(out.Width * out.Scale / 60.0));
    out.FOVHeight = int(std::lround(out.Height * out.Scale / 60.0));
    return out;
}

bool SkyToScene(const TSkyFrame& frame, double ra, double dec, double& x, double& y)
{
    const long double delta = (static_cast<long double>(ra) - frame.CentreRa) * DegToRad;
    const long double d = dec * DegToRad;
    const long double d0 = frame.CentreDec * DegToRad;
    // den is the cosine of the angular distance from the centre; zero or less means 90 degrees or
    // more, and the negated test also rejects NaN.
    const long double den = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(delta);
    if (!(den > 0))
        return false;
    // Dividing by den is the gnomonic step; k turns tangent-plane radians into pixels.
    const long double k = static_cast<long double>(frame.PixelsPerDegree) * RadToDeg / den;
    // The minus signs put east (positive delta) to the left and north upward (negative y).
    long double px = -k * std::cos(d) * std::sin(delta);
    const long double py = -k * (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(delta));
    // The mirror comes before the turn; SceneToSky undoes them in the reverse order.
    if (frame.Mirrored)
        px = -px;
    long double tx = px, ty = py;
    if (frame.Turn != 0) {
        const long double phi = frame.Turn * DegToRad;
        tx = px * std::cos(phi) - py * std::sin(phi);
        ty = px * std::sin(phi) + py * std::cos(phi);
    }
    x = static_cast<double>(tx + frame.CentreX);
    y = static_cast<double>(ty + frame.CentreY);
    // Near 90 degrees k can grow until x or y is no longer finite.
    return std::isfinite(x) && std::isfinite(y);
}

void SceneToSky(const TSkyFrame& frame, double x, double y, double& ra, double& dec)
{
    const long double ox = static_cast<long double>(x) - frame.CentreX;
    const long double oy = static_cast<long double>(y) - frame.CentreY;
    long double px = ox, py = oy;
    if (frame.Turn != 0) {
        const long double phi = frame.Turn * DegToRad;
        // The sine terms swap sign from SkyToScene, turning the offsets by -Turn.
        px = ox * std::cos(phi) + oy * std::sin(phi);
        py = -ox * std::sin(phi) + oy * std::cos(phi);
    }
    if (frame.Mirrored)
        px = -px;
    const long double perRadian = static_cast<long double>(frame.PixelsPerDegree) * RadToDeg;
    const long double xi = -px / perRadian;   // towards east
    const long double eta = -py / perRadian;  // towards north
    const long double d0 = frame.CentreDec * DegToRad;
    const long double across = std::cos(d0) - eta * std::sin(d0);
    // At the centre, xi = eta = 0 gives delta 0 and d = atan2(sin d0, cos d0) = d0, the frame
    // centre.
    const long double delta = std::atan2(xi, across);
    const long double d = std::atan2(std::sin(d0) + eta * std::cos(d0), std::hypot(xi, across));
    ra = wrap360(frame.CentreRa + delta * RadToDeg);
    dec = static_cast<double>(d * RadToDeg);
}

void PrecessPosition(double fromEpoch, double toEpoch, double& ra, double& dec)
{
    if (fromEpoch == toEpoch)
        return;
    const TCoordConverter converter;
    const std::array<double, 9> matrix = converter.PrecessionMatrix(fromEpoch, toEpoch);
    double r = static_cast<double>(ra * DegToRad);
    double d = static_cast<double>(dec * DegToRad);
    converter.ApplyPrecession(matrix, r, d);
    // A non-finite result leaves ra and dec as they were.
    if (!std::isfinite(r) || !std::isfinite(d))
        return;
    ra = wrap360(r * RadToDeg);
    dec = static_cast<double>(d * RadToDeg);
}
