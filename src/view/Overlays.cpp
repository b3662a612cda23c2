/*
 * Computes the geometry of the overlays from a solved TSkyFrame, using no shared state. The grids
 * sample sky points around the image centre and pass them to addLine, which projects each point
 * through SkyToScene and starts a new polyline wherever a point cannot be projected. A deep-sky
 * outline is a 64-point ellipse turned by the frame's Turn and mirror sense; PlaceLabelOnTheImage
 * then moves its label corner onto the image. The picking functions search from the end of their
 * lists, so the item drawn last wins. The zoom helpers place a bitmap point in a centred view and
 * step the zoom until that point meets the margin box.
 */
#include "view/Overlays.h"

#include "astro/CoordConverter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int LinesEachWay = 3;  // lines at -3..3 spacings from the centre
// With step s, a line spans 14 s in all: for a 2 x 1.5 degree field, s = 3.5 / 15 ≈ 0.233, so a
// line is about 3.27 degrees long.
constexpr int HalfPoints = 7;    // points at -7..7 steps along a line

// Appends the points of one named line, starting a new polyline wherever a point cannot
// be projected, so nothing is drawn across the far side of the sky.
void addLine(QList<TOverlayLine>& lines, const TSkyFrame& frame, const QString& name,
             const QList<QPointF>& sky)
{
    // Points and Sky grow together, so index k of one always matches index k of the other.
    TOverlayLine current{name, {}, {}};
    auto flush = [&] {
        // A run of fewer than two points cannot form a segment and is dropped: projecting ok,
        // fail, ok, ok gives one polyline of the last two points, and the first point is lost.
        if (current.Points.size() >= 2)
            lines.append(current);
        current.Points.clear();
        current.Sky.clear();
    };
    for (const QPointF& p : sky) {
        double x = 0, y = 0;
        if (SkyToScene(frame, p.x(), p.y(), x, y)) {
            current.Points.append({x, y});
            current.Sky.append(p);
        } else {
            flush();
        }
    }
    // Emits the last run, which has no failing point after it to flush it.
    flush();
}

}  // namespace

TGridSpacing GridSpacing(const TSkyFrame& frame)
{
    const double w = frame.FieldWidth;
    const double h = frame.FieldHeight;
    // For W = 2 and H = 1.5: Step ≈ 0.233, AcrossWidth ≈ 0.429, AcrossHeight ≈ 0.321, so the outer
    // lines (i = ±3) lie at ±1.29 and ±0.96 degrees, beyond the half-field of 1 and 0.75 degrees.
    return {(w + h) / 15.0, 1.5 * w / 7.0, 1.5 * h / 7.0};
}

QList<TOverlayLine> EquatorialGrid(const TSkyFrame& frame)
{
    QList<TOverlayLine> lines;
    // An unsolved frame has no pixels-per-degree to project with, so no grid is drawn.
    if (!frame.IsSolved())
        return lines;
    const TGridSpacing g = GridSpacing(frame);
    for (int i = -LinesEachWay; i <= LinesEachWay; ++i) {
        QList<QPointF> sky;
        // RA values may fall below 0 or above 360 here; SkyToScene uses only the sine and cosine
        // of the RA difference, so they project the same as their wrapped values.
        for (int j = -HalfPoints; j <= HalfPoints; ++j)
            sky.append({frame.CentreRa + j * g.Step, frame.CentreDec + i * g.AcrossHeight});
        addLine(lines, frame, OverlayName::RaLine, sky);
    }
    for (int i = -LinesEachWay; i <= LinesEachWay; ++i) {
        QList<QPointF> sky;
        // Each of these lines holds RA fixed and samples declination.
        for (int j = -HalfPoints; j <= HalfPoints; ++j)
            sky.append({frame.CentreRa + i * g.AcrossWidth, frame.CentreDec + j * g.Step});
        addLine(lines, frame, OverlayName::DecLine, sky);
    }
    return lines;
}

QList<TOverlayLine> AltAzimuthGrid(const TSkyFrame& frame, double latitude, double lstHours)
{
    QList<TOverlayLine> lines;
    if (!frame.IsSolved())
        return lines;
    const TCoordConverter converter;
    const TGridSpacing g = GridSpacing(frame);
    // The image centre's horizontal position at this site and time anchors the grid, so the
    // alt-azimuth lines are spaced around the centre just as the equatorial ones are.
    const double az0 = converter.GetAzimuth(frame.CentreRa, frame.CentreDec, lstHours, latitude);
    const double alt0 = converter.GetAltitude(frame.CentreRa, frame.CentreDec, lstHours, latitude);
    auto toSky = [&](double alt, double az) {
        // Past the zenith (or nadir) the same point is reached from the opposite azimuth;
        // the conversion below expects altitudes within -90..90.
        if (alt > 90) {
            // Example: altitude 95 at azimuth 10 becomes altitude 85 at azimuth 190; altitude -100
            // becomes -80 with the azimuth likewise turned by 180.
            alt = 180 - alt;
            az += 180;
        } else if (alt < -90) {
            alt = -180 - alt;
            az += 180;
        }
        // Each horizontal point is turned back into RA and Dec, so it takes the same projection
        // path through addLine as the equatorial grid.
        return QPointF(converter.HorizontalToRA(alt, az, lstHours, latitude),
                       converter.HorizontalToDec(alt, az, latitude));
    };
    for (int i = -LinesEachWay; i <= LinesEachWay; ++i) {
        QList<QPointF> sky;
        // Azimuth offsets use AcrossWidth and altitude offsets use AcrossHeight, as RA and Dec do
        // in the equatorial grid.
        for (int j = -HalfPoints; j <= HalfPoints; ++j)
            sky.append(toSky(alt0 + j * g.Step, az0 + i * g.AcrossWidth));
        addLine(lines, frame, OverlayName::AzLine, sky);
    }
    for (int i = -LinesEachWay; i <= LinesEachWay; ++i) {
        QList<QPointF> sky;
        for (int j = -HalfPoints; j <= HalfPoints; ++j)
            sky.append(toSky(alt0 + i * g.AcrossHeight, az0 + j * g.Step));
        addLine(lines, frame, OverlayName::AltLine, sky);
    }
    return lines;
}

QList<TOverlayLine> CrosshairLines(int imageWidth, int imageHeight)
{
    // Halving as a double keeps the scene centre exact: a width of 101 gives 50.5.
    const double cx = imageWidth / 2.0, cy = imageHeight / 2.0;
    // The lines run from 0 to the full size, the outer edge of the last pixel; Sky stays empty
    // because the crosshair has no sky positions.
    return {
        {OverlayName::Horizontal, {QPointF(0, cy), QPointF(imageWidth, cy)}, {}},
        {OverlayName::Vertical, {QPointF(cx, 0), QPointF(cx, imageHeight)}, {}},
    };
}

QList<QPointF> FieldCorners(const TSkyFrame& frame, int imageWidth, int imageHeight)
{
    QList<QPointF> corners;
    // The corners are the outer edges of the image in scene coordinates, taken in order round the
    // image.
    const QPointF points[] = {{0, 0}, {double(imageWidth), 0},
                              {double(imageWidth), double(imageHeight)}, {0, double(imageHeight)}};
    for (const QPointF& p : points) {
        double ra = 0, dec = 0;
        SceneToSky(frame, p.x(), p.y(), ra, dec);
        corners.append({ra, dec});
    }
    return corners;
}

std::optional<TDeepSkyShape> DeepSkyShape(const TSkyFrame& frame, int imageWidth, int imageHeight,
                                          double ra, double dec, double sizeA, double sizeB,
                                          double positionAngle)
{
    double x = 0, y = 0;
    // Fails for an unsolved frame or for a point 90 degrees or more from the centre.
    if (!frame.IsSolved() || !SkyToScene(frame, ra, dec, x, y))
        return std::nullopt;
    // The centre must lie strictly inside the image: x == 0 or y == 0 is rejected.
    if (!(x > 0 && x < imageWidth && y > 0 && y < imageHeight))
        return std::nullopt;

    TDeepSkyShape shape;
    // Arc minutes become degrees, then pixels, then a half-axis: at 3600 pixels per degree, a size
    // of 10' gives 300 px.
    double a = frame.PixelsPerDegree * sizeA / 60.0 / 2.0;
    if (a == 0)
        a = 5;
    double b = frame.PixelsPerDegree * sizeB / 60.0 / 2.0;
    if (b == 0)
        b = a;
    shape.SemiMajor = a;
    shape.SemiMinor = b;
    shape.Centre = {x, y};

    // The major axis points to the position angle (north through east) as the image shows
    // north and east: turned with the image, and mirrored with it.
    const double phiDeg = frame.Mirrored ? 90.0 - positionAngle - frame.Turn
                                         : positionAngle + 90.0 - frame.Turn;
    // Check: unmirrored, PA 0, Turn 0 gives phi 90°, so point t = 0 is (x, y - a), straight up
    // (north). PA 90 gives phi 180°, so t = 0 is (x - a, y), to the left (east).
    const double phi = phiDeg * std::numbers::pi / 180.0;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // Scene y grows downward, hence the subtraction in y.
    for (int k = 0; k < 64; ++k) {
        const double t = k * 2.0 * std::numbers::pi / 64.0;
        shape.Points.append({x + a * std::cos(t) * cp - b * std::sin(t) * sp,
                             y - a * std::cos(t) * sp - b * std::sin(t) * cp});
    }
    // t is 303.75°, where cos ≈ 0.556 and sin ≈ -0.831; with a = b = 100 the corner is (trunc(x +
    // 55.6) + 4, trunc(y + 83.1) + 2). This uses the unturned axes, not outline point 54.
    const double t = 54 * 2.0 * std::numbers::pi / 64.0;
    shape.LabelCorner = {std::trunc(x + a * std::cos(t)) + 4, std::trunc(y - b * std::sin(t)) + 2};
    // The outline and centre must be set before this call, since the fallback search reads both.
    PlaceLabelOnTheImage(shape, imageWidth, imageHeight);
    return shape;
}

void PlaceLabelOnTheImage(TDeepSkyShape& shape, int imageWidth, int imageHeight)
{
    // A half-open test: x == imageWidth is off the image.
    const auto inside = [&](QPointF p) {
        return p.x() >= 0 && p.x() < imageWidth && p.y() >= 0 && p.y() < imageHeight;
    };
    // Reset on each call, so a reused shape does not keep a stale flag.
    shape.EnclosesFrame = false;
    if (inside(shape.LabelCorner))
        return;
    // An outline larger than the frame: the label goes where the outline crosses into the
    // image (the first of its points on the image, from the usual place onwards).
    const qsizetype n = shape.Points.size();
    // Starting at index 54 and wrapping modulo n visits each point once (n = 64, k = 10 reads
    // index 0); an empty outline skips the loop and falls through to the enclosing case.
    for (qsizetype k = 0; k < n; ++k) {
        const QPointF p = shape.Points[(54 + k) % n];
        if (inside(p)) {
            // Clamping keeps the offset corner on the last pixel: p.x = width - 1.5 becomes width
            // + 2.5 and is clamped to width - 1.
            shape.LabelCorner = {std::trunc(std::clamp(p.x() + 4, 0.0, imageWidth - 1.0)),
                                 std::trunc(std::clamp(p.y() + 2, 0.0, imageHeight - 1.0))};
            return;
        }
    }
    // No point of the outline on the image: the object holds the whole frame. Its name
    // stands beside its centre, which is always on the image.
    shape.EnclosesFrame = true;
    shape.LabelCorner = {std::trunc(shape.Centre.x()) + 4, std::trunc(shape.Centre.y()) + 2};
}

int FindOutlineAt(const QList<QPolygonF>& outlines, QPointF scenePoint, double tolerance)
{
    // Searching from the end makes the outline drawn last (topmost) win.
    for (qsizetype i = outlines.size() - 1; i >= 0; --i) {
        const QPolygonF& outline = outlines[i];
        if (outline.containsPoint(scenePoint, Qt::OddEvenFill))
            return int(i);
        // The modulo adds the closing edge from the last point back to the first.
        for (qsizetype k = 0; k < outline.size(); ++k) {
            const QPointF a = outline[k], b = outline[(k + 1) % outline.size()];
            const QPointF ab = b - a;
            const double length2 = QPointF::dotProduct(ab, ab);
            // u is the projection of the point onto the edge, clamped so the nearest point stays
            // on the segment. For a = (0,0), b = (10,0) and point (15,3): u = 1.5 becomes 1,
            // nearest is (10,0), distance ≈ 5.83. A zero-length edge uses a itself.
            const double u = length2 > 0 ? std::clamp(QPointF::dotProduct(scenePoint - a, ab) / length2, 0.0, 1.0) : 0.0;
            const QPointF nearest = a + u * ab;
            if (std::hypot(scenePoint.x() - nearest.x(), scenePoint.y() - nearest.y()) <= tolerance)
                return int(i);
        }
    }
    return -1;
}

TLabelPlace DeepSkyLabelPlace(const TDeepSkyShape& shape, bool shapesShown, int textWidth,
                              int textHeight)
{
    // Integer halving: for text 51 x 15 without shapes, the offset is (-25, 7).
    if (shapesShown)
        return {shape.LabelCorner, {0, 0}};
    return {shape.Centre, {-double(textWidth / 2), double(textHeight / 2)}};
}

int FindShapeAt(const QList<QRectF>& boxes, QPointF scenePoint, double tolerance)
{
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        // The edges are inclusive after growing: box x 10..20 with tolerance 2 picks x from 8 to
        // 22.
        const QRectF grown = boxes[i].adjusted(-tolerance, -tolerance, tolerance, tolerance);
        if (scenePoint.x() >= grown.left() && scenePoint.x() <= grown.right()
            && scenePoint.y() >= grown.top() && scenePoint.y() <= grown.bottom())
            return int(i);
    }
    return -1;
}

QPointF CentredScreenPoint(const TZoomView& view, double zoom, QPointF bitmapPoint)
{
    // The image centre maps to the view centre. For an 800 x 600 view, a 4000 x 3000 image and
    // zoom 10, bitmap (4000, 0) maps to (600, 150).
    const double f = zoom / 100.0;
    return {std::trunc(view.ViewWidth / 2.0 + (bitmapPoint.x() - view.ImageWidth / 2.0) * f),
            std::trunc(view.ViewHeight / 2.0 + (bitmapPoint.y() - view.ImageHeight / 2.0) * f)};
}

double ZoomToShow(const TZoomView& view, double maxZoom, double marginPercent, double stepPercent,
                  QPointF bitmapPoint)
{
    // The box is in whole pixels: 800 wide with a 10 % margin gives left 80 and right 720.
    const int left = int(view.ViewWidth * marginPercent / 100.0);
    const int right = view.ViewWidth - left;
    const int top = int(view.ViewHeight * marginPercent / 100.0);
    const int bottom = view.ViewHeight - top;
    auto outside = [&](QPointF s) {
        // Both tests are strict, so a point exactly on the box edge is neither outside nor
        // strictly inside and leaves the zoom unchanged.
        return s.x() < left || s.x() > right || s.y() < top || s.y() > bottom;
    };
    auto strictlyInside = [&](QPointF s) {
        return s.x() > left && s.x() < right && s.y() > top && s.y() < bottom;
    };

    double zoom = view.Zoom;
    QPointF s = CentredScreenPoint(view, zoom, bitmapPoint);
    if (outside(s)) {
        while (outside(s)) {
            if (zoom <= 10)
                break;
            // Truncation keeps zooms whole (33.3 - 5 gives 28). The zoom may end below 10: 12 with
            // step 5 gives 7, then the loop stops.
            zoom = std::trunc(zoom - stepPercent);
            s = CentredScreenPoint(view, zoom, bitmapPoint);
        }
    } else {
        // The loop stops after the first step that brings the point onto the box edge or past it,
        // and that zoom is the one returned.
        while (strictlyInside(s)) {
            if (!(maxZoom > zoom))
                break;
            // The last step is capped at maxZoom, and the next pass stops there.
            zoom = std::min(std::trunc(zoom + stepPercent), maxZoom);
            s = CentredScreenPoint(view, zoom, bitmapPoint);
        }
    }
    return zoom;
}

std::optional<int> ParseZoomText(const QString& text)
{
    // A single character is rejected even when it is a digit: "5" gives none, while "5%" gives 5.
    if (text.size() < 2)
        return std::nullopt;
    QString t = text;
    if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    bool ok = false;
    // Trimming after the chop accepts " 150 %"; a fraction such as "150.5" fails toInt and gives
    // none.
    const int zoom = t.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return zoom;
}
