#pragma once
// Geometry of the sky overlays drawn over a solved image: the equatorial and alt-azimuth
// grids, the crosshair, the field corners, the outline and label anchors of a deep-sky
// object, picking an outline under the pointer, and the zoom that brings a sky position
// into view. Plain functions of the solution; the image view only turns their results into
// drawn items.
#include "view/SkyProjection.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <optional>

// One polyline of an overlay, in scene coordinates, with the sky position of each point.
struct TOverlayLine {
    QString Name;
    QList<QPointF> Points;  // scene coordinates
    QList<QPointF> Sky;     // (right ascension, declination) of each point, degrees
};

// Names of the overlay objects.
namespace OverlayName {
inline const QString Horizontal = QStringLiteral("Horizontal");
inline const QString Vertical = QStringLiteral("Vertical");
inline const QString RaLine = QStringLiteral("RA");    // constant declination
inline const QString DecLine = QStringLiteral("Dec");  // constant right ascension
inline const QString AzLine = QStringLiteral("Az");    // constant azimuth
inline const QString AltLine = QStringLiteral("Alt");  // constant altitude
}  // namespace OverlayName

// Colours of the overlay groups, as 0xRRGGBB.
namespace OverlayColour {
constexpr unsigned Crosshair = 0x5050FF;
constexpr unsigned EqGrid = 0x50FF50;
constexpr unsigned AltAzGrid = 0xC060C0;
constexpr unsigned DeepSky = 0x00FFFF;
constexpr unsigned Label = 0xFFFF00;
}  // namespace OverlayColour

// Spacing of the grids: sampling step s = (W + H) / 15 along a line, line spacings
// 1.5 W / 7 and 1.5 H / 7, W and H the field in degrees.
struct TGridSpacing {
    double Step = 0;
    double AcrossWidth = 0;
    double AcrossHeight = 0;
};
TGridSpacing GridSpacing(const TSkyFrame& frame);

// Seven lines of constant declination ("RA", through RA0 + (j - 7) s, j = 0..14) at
// Dec0 + i dH, then seven of constant right ascension ("Dec") at RA0 + i dW, i = -3..3.
// Right ascension steps are plain degrees. A line is split where a point lies 90 degrees or
// more from the centre.
QList<TOverlayLine> EquatorialGrid(const TSkyFrame& frame);

// Seven lines of constant azimuth ("Az", through altitudes Alt0 + (j - 7) s) at Az0 + i dW,
// then seven of constant altitude ("Alt") at Alt0 + i dH, for a site at latitude and the
// sidereal time lstHours; (Az0, Alt0) is where the image centre stands. A point carried past
// the zenith or nadir is taken as the same point on the other side.
QList<TOverlayLine> AltAzimuthGrid(const TSkyFrame& frame, double latitude, double lstHours);

// "Horizontal" through the centre row and "Vertical" through the centre column.
QList<TOverlayLine> CrosshairLines(int imageWidth, int imageHeight);

// Sky positions (ra, dec) of the image corners (0, 0), (width, 0), (width, height),
// (0, height), in that order.
QList<QPointF> FieldCorners(const TSkyFrame& frame, int imageWidth, int imageHeight);

// The outline of a deep-sky object and the anchors of its label.
struct TDeepSkyShape {
    QList<QPointF> Points;  // 64 points of a closed ellipse, scene coordinates
    QPointF Centre;         // the object's position
    QPointF LabelCorner;    // top-left of the label while the outline is shown
    double SemiMajor = 0;   // pixels
    double SemiMinor = 0;
    // The outline lies wholly outside the image, around it: the object is larger than the
    // frame (M 44 on a photograph of the Beehive).
    bool EnclosesFrame = false;
};

// The outline of an object at (ra, dec) with catalogue sizes in arc minutes (0 = unknown)
// and position angle in degrees (north through east); none when the object's centre is not
// strictly inside the image. The semi-axes are half the catalogue sizes; an object without
// sizes is a circle of 5 pixels radius, one without the second size a circle.
std::optional<TDeepSkyShape> DeepSkyShape(const TSkyFrame& frame, int imageWidth, int imageHeight,
                                          double ra, double dec, double sizeA, double sizeB,
                                          double positionAngle);

// Keeps the label of an outline on the image: the usual corner when it is on the image,
// else where the outline crosses into the image, else (the outline encloses the frame)
// beside the centre, with EnclosesFrame set.
void PlaceLabelOnTheImage(TDeepSkyShape& shape, int imageWidth, int imageHeight);

// Where a label of textWidth x textHeight (screen pixels) goes: its top-left corner is the
// scene point Anchor moved by Offset screen pixels.
struct TLabelPlace {
    QPointF Anchor;
    QPointF Offset;
};
TLabelPlace DeepSkyLabelPlace(const TDeepSkyShape& shape, bool shapesShown, int textWidth,
                              int textHeight);

// The outline picked at a scene point: the last (topmost) whose bounding box, grown by
// tolerance scene units on every side, holds the point; -1 when none.
int FindShapeAt(const QList<QRectF>& boxes, QPointF scenePoint, double tolerance);

// The outline under a scene point: the last (topmost) that holds the point or passes within
// tolerance scene units of it; -1 when none. Unlike the bounding boxes, the corners of a
// turned ellipse's box are not the object.
int FindOutlineAt(const QList<QPolygonF>& outlines, QPointF scenePoint, double tolerance);

// The view a zoom is computed for: view size in screen pixels, image size in bitmap pixels
// and the current zoom in percent. The image is centred in the view.
struct TZoomView {
    int ViewWidth = 0;
    int ViewHeight = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
    double Zoom = 100;
};

// Screen position of a bitmap point in a view centred on the image at the given zoom.
QPointF CentredScreenPoint(const TZoomView& view, double zoom, QPointF bitmapPoint);

// The zoom that shows the bitmap point inside the margin box of the view (margin percent
// of the view on each side): outside the box the zoom shrinks by step until the point is
// inside or the zoom is 10 % or less; inside it grows by step (never beyond maxZoom) while
// the point stays inside. Each zoom is a whole number.
double ZoomToShow(const TZoomView& view, double maxZoom, double marginPercent, double stepPercent,
                  QPointF bitmapPoint);

// A zoom typed in the zoom box ("150", "150%"); none for a text shorter than 2 characters
// or one that is not a whole number.
std::optional<int> ParseZoomText(const QString& text);
