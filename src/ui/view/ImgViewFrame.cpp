/*
 * Shows one image in a graphics scene and draws the sky overlays over it, with the image item
 * first and a clip rectangle above it whose children are the overlay groups. Viewport mouse and
 * wheel events go through the frame's event filter, which pans, zooms, reads out the sky position
 * and opens object windows. LoadImageFile sets the scene and clip size and places the crosshair.
 * SetSolution then builds the sky frame from the image's size, which is why the image must be
 * loaded first. The pointer path runs from viewport to scene (image pixels) to sky through sky_,
 * and zoom_ also sets the hover tolerance. drawn_ points into ngc_ and ic_, so those catalogues
 * are freed only after drawn_ is cleared.
 */
#include "ui/view/ImgViewFrame.h"

#include "astro/CoordConverter.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/view/ObjectInfoForm.h"
#include "view/SkyTexts.h"
#include "view/ViewTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

// The image as one scene item. Below 100 % it keeps a copy of the whole image at the
// current zoom (when that copy is small) and blits from it; otherwise it draws from the
// smallest kept copy of the image that is still as large as the drawn area. Either way a
// repaint costs about the view's size in pixels, whatever the image's size, and nothing is
// recomputed unless the zoom or the stretch changed.
class TImageItem : public QGraphicsItem {
public:
    // Holds a reference to the frame's display image, so that image must outlive this item; the
    // item paints whatever the image holds at paint time.
    explicit TImageItem(const TDisplayImage& image) : image_(image)
    {
        // Without this flag Qt leaves option->exposedRect unset, and paint relies on it to draw
        // only the damaged area.
        setFlag(ItemUsesExtendedStyleOption);
    }
    // Scene units are image pixels: the item spans the image from (0,0) at one unit per pixel.
    QRectF boundingRect() const override { return QRectF(0, 0, image_.Width(), image_.Height()); }
    // The image was replaced (its size may differ).
    void ImageChanged()
    {
        // Called before the image changes size, so the scene still sees the old bounds and can
        // invalidate them.
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        if (image_.IsNull())
            return;
        const QTransform world = painter->worldTransform();
        // The scale of the current transform, for example 0.5 at 50 % zoom and 2 at 200 %.
        const double magnification = option->levelOfDetailFromTransform(world);
        const QRectF exposed = option->exposedRect.intersected(boundingRect());
        if (exposed.isEmpty())
            return;
        // The cached copy is used only when shrinking, with a plain scale or translate transform,
        // and when the copy stays at or under 4e6 pixels. For an 8000×6000 image at 0.25 that is
        // 48e6 × 0.0625 = 3e6, so it is cached; at 0.5 it is 12e6, so the level path runs instead.
        if (magnification < 1.0 && world.type() <= QTransform::TxScale
            && double(image_.Width()) * image_.Height() * magnification * magnification <= MaxZoomedPixels) {
            // The copy is rebuilt when there is none, when the image's version differs from the
            // one it was made from, or when the zoom changed.
            if (zoomed_.isNull() || zoomedVersion_ != image_.Version() || zoomedMagnification_ != magnification)
                MakeZoomedCopy(magnification);
            // One screen pixel per copy pixel: blit without any transform.
            const QRectF device = world.mapRect(exposed).intersected(world.mapRect(boundingRect()));
            // The image's top-left on screen. Subtracting it turns screen pixels into pixels of
            // the copy.
            const QPointF origin = world.map(QPointF(0, 0));
            const QRect target = device.toAlignedRect();
            // Clipped to the copy, because rounding could otherwise reach one pixel past its edge.
            const QRect source = target.translated(-qRound(origin.x()), -qRound(origin.y()))
                                     .intersected(zoomed_.rect());
            // The view runs with DontSavePainterState, so this item must undo its own transform
            // reset.
            painter->save();
            painter->resetTransform();
            painter->drawImage(source.topLeft() + QPoint(qRound(origin.x()), qRound(origin.y())), zoomed_, source);
            painter->restore();
            return;
        }
        // Leaving the cached path drops the copy so its memory is freed.
        zoomed_ = QImage();
        const QImage& level = image_.Level(image_.LevelFor(magnification));
        // Scale factors from image pixels to level pixels. With a level of half size, fx = 0.5,
        // and an exposed rect (100,100,200,200) reads source (50,50,100,100).
        const double fx = double(level.width()) / image_.Width();
        const double fy = double(level.height()) / image_.Height();
        const QRectF source(exposed.x() * fx, exposed.y() * fy, exposed.width() * fx, exposed.height() * fy);
        // Smoothing only when shrinking; at or above 100 % each pixel is drawn as a sharp block.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, magnification < 1.0);
        painter->drawImage(exposed, level, source);
    }

private:
    // The whole image at the zoom, made once from the nearest larger kept copy.
    void MakeZoomedCopy(double magnification)
    {
        // Starts from the same level the uncached path would use, so the smooth scale never
        // enlarges.
        const QImage& level = image_.Level(image_.LevelFor(magnification));
        // Each side is at least one pixel. For example, a width of 3 at 0.1 rounds to 0 and
        // becomes 1.
        const QSize size(std::max(1, qRound(image_.Width() * magnification)),
                         std::max(1, qRound(image_.Height() * magnification)));
        zoomed_ = level.convertToFormat(QImage::Format_RGB32)
                      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        zoomedVersion_ = image_.Version();
        zoomedMagnification_ = magnification;
    }

    // 4e6 RGB32 pixels at 4 bytes each gives the 16 MB cap on the cached copy.
    static constexpr double MaxZoomedPixels = 4.0e6;  // 16 MB
    const TDisplayImage& image_;
    QImage zoomed_;
    quint64 zoomedVersion_ = 0;
    double zoomedMagnification_ = 0;
};

namespace {

// The key under which AddLine and BuildDeepSky store a name with setData; callers of GroupItems
// read it back as data(0).
constexpr int DataName = 0;  // item data key of an overlay item's name

QColor rgb(unsigned value)
{
    // Unpacks 0xRRGGBB; for example 0xFF8000 gives red 255, green 128, blue 0.
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// A parent for one overlay group: draws nothing, fades and hides its children as one.
class TGroupItem : public QGraphicsItem {
public:
    // ItemHasNoContents means paint is never called. Children still draw, and the group's
    // visibility and opacity carry down to them.
    TGroupItem() { setFlag(ItemHasNoContents); }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A sky line: two pixels wide and smoothed, so a line at a slight slant is not drawn as
// steps of one pixel.
class TSmoothPathItem : public QGraphicsPathItem {
public:
    using QGraphicsPathItem::QGraphicsPathItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        const bool was = painter->testRenderHint(QPainter::Antialiasing);
        // The previous hint is restored, because DontSavePainterState means the view will not
        // reset it before the next item.
        painter->setRenderHint(QPainter::Antialiasing, true);
        QGraphicsPathItem::paint(painter, option, widget);
        painter->setRenderHint(QPainter::Antialiasing, was);
    }
};

// The pointer over a solved image: a yellow cross.
QCursor yellowCross()
{
    // The cursor is 32×32 with its hotspot at the centre (16,16).
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // A 3-pixel dark translucent cross is drawn first, then a 1-pixel yellow cross on top, so the
    // cross stays visible on both bright and dark sky.
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    p.end();
    return QCursor(pixmap, 16, 16);
}

// Builds the yellow Arial labels of the readout. The object name lets other code find a label by
// name.
QLabel* readoutLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: yellow;"));
    return label;
}

}  // namespace

TImgViewFrame::TImgViewFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ImgViewFrame"));
    scene_ = new QGraphicsScene(this);
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);  // a few hundred items at most
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName(QStringLiteral("Image"));
    view_->setBackgroundBrush(QColor(0x30, 0x30, 0x30));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setDragMode(QGraphicsView::NoDrag);
    // Both anchors are the view centre, so zoom and resize keep the centre still.
    view_->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    view_->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view_->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    // Each item that changes painter state must restore it itself, as TImageItem and
    // TSmoothPathItem do.
    view_->setOptimizationFlags(QGraphicsView::DontSavePainterState);
    view_->setMouseTracking(true);
    // Tracking on the viewport makes move events arrive with no button held, which the hover
    // readout needs.
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->setCursor(yellowCross());
    // Mouse and wheel events are delivered to the viewport, not the view, so the filter sits
    // there.
    view_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    imageItem_ = new TImageItem(image_);
    scene_->addItem(imageItem_);
    // clip_ draws nothing itself. It is added after the image item, so at equal Z it stacks above
    // it, and its rectangle is set to the image's size in LoadImageFile.
    clip_ = new QGraphicsRectItem();
    clip_->setPen(Qt::NoPen);
    clip_->setBrush(Qt::NoBrush);
    clip_->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    scene_->addItem(clip_);
    // Drawing order: grids, deep-sky outlines, the crosshair, then the sky lines in front (a
    // nearly horizontal line would otherwise vanish under the crosshair's bar).
    for (Group g : {EqGrid, AltAzGrid, DeepSky, Crosshair, SkyLines}) {
        // groups_ is indexed by the enum, whose order differs from this creation order. The
        // creation order is what stacks the groups.
        groups_[g] = new TGroupItem();
        groups_[g]->setParentItem(clip_);
        // Starts from groupShown_, where only the crosshair begins hidden.
        groups_[g]->setVisible(groupShown_[g]);
    }

    // A child of the viewport, so it is moved in viewport coordinates beside the pointer.
    labObject_ = readoutLabel(view_->viewport(), QStringLiteral("LabObject"), QString());
    labObject_->hide();

    // A child of the frame, not of the viewport; PlaceRaDecPanel positions it in frame
    // coordinates.
    panRaDec_ = new QFrame(this);
    panRaDec_->setObjectName(QStringLiteral("PanRaDec"));
    panRaDec_->setStyleSheet(QStringLiteral("#PanRaDec { background: rgba(0, 0, 0, 150); }"));
    auto* grid = new QGridLayout(panRaDec_);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    grid->addWidget(readoutLabel(panRaDec_, QStringLiteral("LabLabRA"),
                                 ViewControlText(QStringLiteral("ImgViewFrame"), QStringLiteral("LabLabRA"))),
                    0, 0);
    grid->addWidget(labRa_ = readoutLabel(panRaDec_, QStringLiteral("LabRA"), QString()), 0, 1);
    grid->addWidget(readoutLabel(panRaDec_, QStringLiteral("LabLabDec"),
                                 ViewControlText(QStringLiteral("ImgViewFrame"), QStringLiteral("LabLabDec"))),
                    1, 0);
    grid->addWidget(labDec_ = readoutLabel(panRaDec_, QStringLiteral("LabDec"), QString()), 1, 1);
    grid->addWidget(labEpoch_ = readoutLabel(panRaDec_, QStringLiteral("LabEpoch"), QString()), 2, 1);
    // Minimum widths set by template texts keep the panel from changing width as the digits
    // change.
    labRa_->setMinimumWidth(labRa_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 ")));
    labDec_->setMinimumWidth(labDec_->fontMetrics().horizontalAdvance(QStringLiteral("+00:00:00 ")));
    panRaDec_->adjustSize();
    panRaDec_->raise();

    // With no image yet, PlaceCrosshair leaves the crosshair group empty, and ClearSolution starts
    // with an unsolved sky frame.
    PlaceCrosshair();
    ClearSolution();
}

TImgViewFrame::~TImgViewFrame()
{
    // Deep-sky labels are top-level scene items, not children of a group, so they are deleted
    // explicitly here.
    ClearDeepSky();
}

// ---- image ------------------------------------------------------------------------------

bool TImgViewFrame::LoadImageFile(const QString& fileName)
{
    // Must come before image_.Load, while the item still reports the old bounds.
    imageItem_->ImageChanged();  // before its size changes
    const TResult loaded = image_.Load(fileName);
    loadError_ = loaded.Error();
    const bool ok = loaded.Ok();
    imageItem_->update();
    // Set even when loading failed, with whatever size the image now reports.
    const QRectF rect(0, 0, image_.Width(), image_.Height());
    clip_->setRect(rect);
    scene_->setSceneRect(rect);
    PlaceCrosshair();
    // In fit mode the new image is refitted first, and then the view is centred on it.
    if (fit_)
        ApplyZoom(FitZoom(), true);
    CenterImage();
    return ok;
}

void TImgViewFrame::SetStretch(const TStretch& stretch)
{
    // Only the display mapping changes. update() repaints, and the item's version check decides
    // whether its cached copy is rebuilt.
    image_.SetStretch(stretch);
    imageItem_->update();
}

// ---- solution -----------------------------------------------------------------------------

void TImgViewFrame::SetSolution(const TProgramSettings& settings, const TSolverOutput& result,
                                const QStringList& wcsRecords)
{
    // Only a pointer is kept; ClickAt later passes *settings_ to object windows, so the settings
    // must stay alive.
    settings_ = &settings;
    // Uses the current image's size, so the image has to be loaded before the solution is set.
    sky_ = SkyFrameFromResult(result, image_.Width(), image_.Height());
    if (!wcsRecords.isEmpty())
        ApplyWcsToFrame(wcsRecords, sky_);
    BuildGrids(settings);
    BuildDeepSky(settings);
    // Visibility is set before label placement, because DeepSkyLabelPlace depends on whether the
    // outlines are shown.
    ShowDeepSky(settings.DeepSky);
    SetDeepSkyOpacity(settings.DeepSkyTransp);
    PlaceDeepSkyLabels();
    // Shows the solution's epoch at once, even before the pointer moves.
    RefreshReadout();
}

void TImgViewFrame::ClearSolution()
{
    // The unsolved frame is centred on the image; for a 1000×800 image the centre is (500, 400).
    sky_ = TSkyFrame();
    sky_.CentreX = image_.Width() / 2.0;
    sky_.CentreY = image_.Height() / 2.0;
}

void TImgViewFrame::BuildGrids(const TProgramSettings& settings)
{
    // Both grids are rebuilt from scratch on each solution.
    ClearGroup(EqGrid);
    ClearGroup(AltAzGrid);
    for (const TOverlayLine& line : EquatorialGrid(sky_))
        AddLine(EqGrid, line, rgb(OverlayColour::EqGrid));
    const TCoordConverter converter;
    // Local sidereal time is taken from the clock at the call, so the alt-azimuth grid shows the
    // sky as of SetSolution.
    const double lst = converter.LocalSiderealTime(settings.Longitude, QDateTime::currentDateTime());
    for (const TOverlayLine& line : AltAzimuthGrid(sky_, settings.Latitude, lst))
        AddLine(AltAzGrid, line, rgb(OverlayColour::AltAzGrid));
}

void TImgViewFrame::ClearDeepSky()
{
    // Outlines belong to the DeepSky group and go with ClearGroup; labels do not, so they are
    // deleted here.
    for (TDrawnObject& d : drawn_)
        delete d.Label;
    drawn_.clear();
    ClearGroup(DeepSky);
    // Any hover index refers to the cleared drawn_, so it is reset.
    hoverObject_ = -1;
    labObject_->hide();
    // Released only after drawn_ is cleared, because each TDrawnObject::Object points into these
    // catalogues.
    ngc_.reset();
    ic_.reset();
}

void TImgViewFrame::BuildDeepSky(const TProgramSettings& settings)
{
    // Clears first, so an unsolved frame or an unreadable catalogue leaves no outlines from a
    // previous solution.
    ClearDeepSky();
    if (!sky_.IsSolved())
        return;
    const TExpected<std::shared_ptr<const TCatalogFile>> loaded = TCatalogFile::Load(CatalogueFilePath(settings));
    const QString error = loaded.Error();
    const std::shared_ptr<const TCatalogFile> file = loaded.Ok() ? *loaded : nullptr;
    if (!file) {
        // catalogueProblemSaid_ is never reset in this file, so the signal and the message box
        // come at most once per frame.
        if (!catalogueProblemSaid_) {
            catalogueProblemSaid_ = true;
            emit catalogueProblem(error);
            // The <Reason> placeholder is matched without regard to case.
            AppMessageBox(ViewText(QStringLiteral("NoCatalog"))
                              .replace(QLatin1String("<Reason>"), error, Qt::CaseInsensitive),
                          ViewCaption(QStringLiteral("NoCatalog")), MsgFlags::IconInformation);
        }
        return;
    }
    // The type names in the language the browser shows now (the types are rebuilt with the
    // catalogues that number them).
    types_ = TObjectTypes();
    // The catalogue is J2000; a JNow solution is compared in J2000 and drawn in its epoch.
    QList<QPointF> corners = FieldCorners(sky_, image_.Width(), image_.Height());
    // The field corners are moved from the solution's epoch to 2000.0 so the catalogues select
    // objects in their own frame.
    for (QPointF& c : corners) {
        double ra = c.x(), dec = c.y();
        PrecessPosition(sky_.Epoch, 2000.0, ra, dec);
        c = {ra, dec};
    }
    ngc_ = std::make_unique<TCatalog>(TCatalog::Ngc, *file, corners, types_);
    ic_ = std::make_unique<TCatalog>(TCatalog::Ic, *file, corners, types_);

    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    const QPen pen(rgb(OverlayColour::DeepSky), 1, Qt::SolidLine);
    for (const TCatalog* catalog : {ngc_.get(), ic_.get()}) {
        for (const TCatalogObject& object : catalog->Objects()) {
            double ra = object.Ra, dec = object.Dec;
            // Each J2000 position is moved back to the solution's epoch before it is projected
            // onto the image.
            PrecessPosition(2000.0, sky_.Epoch, ra, dec);
            const std::optional<TDeepSkyShape> shape =
                DeepSkyShape(sky_, image_.Width(), image_.Height(), ra, dec, object.SizeA,
                             object.SizeB, object.PositionAngle);
            // Objects for which DeepSkyShape returns no shape are skipped and get no entry in
            // drawn_.
            if (!shape)
                continue;
            // Parenting to the DeepSky group makes the outline fade, hide and clip with that
            // group.
            auto* outline = new QGraphicsPolygonItem(QPolygonF(shape->Points), groups_[DeepSky]);
            QPen cosmetic = pen;
            cosmetic.setCosmetic(true);
            outline->setPen(cosmetic);
            outline->setData(DataName, object.Name);
            // The label is a top-level scene item, outside clip_ and the group. It is not clipped
            // to the image and not faded with the outlines, and it starts hidden until
            // ShowDeepSkyLabels.
            auto* label = new QGraphicsSimpleTextItem(object.Name);
            label->setFont(font);
            label->setBrush(rgb(OverlayColour::Label));
            // Ignoring the view transform keeps the text at one screen size at every zoom.
            label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
            label->setData(DataName, object.Name);
            label->setZValue(1);
            label->setVisible(false);
            scene_->addItem(label);
            // &object points into a catalogue's object list and stays valid while ngc_ and ic_ are
            // alive.
            drawn_.push_back({&object, outline, label, *shape});
        }
    }
}

const TCatalogObject* TImgViewFrame::FindCatalogObject(const QString& name) const
{
    // Searches NGC before IC, so a name in both resolves to the NGC object. Catalogues not yet
    // built are skipped.
    for (const TCatalog* catalog : {ngc_.get(), ic_.get()}) {
        if (!catalog)
            continue;
        if (const TCatalogObject* o = catalog->FindObjectByName(name))
            return o;
    }
    return nullptr;
}

// ---- overlay groups -------------------------------------------------------------------------

QGraphicsPathItem* TImgViewFrame::AddLine(Group group, const TOverlayLine& line, const QColor& colour)
{
    QPainterPath path;
    // Expects at least one point, because first() is taken without a check.
    path.moveTo(line.Points.first());
    for (qsizetype i = 1; i < line.Points.size(); ++i)
        path.lineTo(line.Points[i]);
    // Sky lines get a 2-pixel pen with antialiasing; every other group gets a 1-pixel plain pen.
    const bool skyLine = group == SkyLines;
    auto* item = skyLine ? new TSmoothPathItem(path, groups_[group]) : new QGraphicsPathItem(path, groups_[group]);
    QPen pen(colour, skyLine ? 2 : 1, Qt::SolidLine);
    pen.setCosmetic(true);  // one screen pixel at every zoom
    item->setPen(pen);
    // The name is stored under DataName, which is how GroupItems callers tell the items apart.
    item->setData(DataName, line.Name);
    return item;
}

void TImgViewFrame::ClearGroup(Group group)
{
    // childItems() returns a list copy, so deleting each child, which detaches it from the group,
    // does not disturb this loop.
    for (QGraphicsItem* child : groups_[group]->childItems())
        delete child;
}

QList<QGraphicsItem*> TImgViewFrame::GroupItems(Group group) const
{
    return groups_[group]->childItems();
}

void TImgViewFrame::ShowGroup(Group group, bool visible)
{
    groupShown_[group] = visible;
    groups_[group]->setVisible(visible);
}

bool TImgViewFrame::IsGroupShown(Group group) const
{
    return groupShown_[group];
}

void TImgViewFrame::SetGroupOpacity(Group group, int value)
{
    // Clamped to 0..255 and mapped to 0..1. For example, 300 becomes 255 (opaque) and 128 becomes
    // about 0.502.
    groupOpacity_[group] = std::clamp(value, 0, 255);
    groups_[group]->setOpacity(groupOpacity_[group] / 255.0);
}

int TImgViewFrame::GroupOpacity(Group group) const
{
    return groupOpacity_[group];
}

void TImgViewFrame::ShowDeepSky(bool visible)
{
    ShowGroup(DeepSky, visible);
    // Labels are placed again because where they go depends on whether the outlines are shown.
    PlaceDeepSkyLabels();
}

void TImgViewFrame::ShowDeepSkyLabels(bool visible)
{
    labelsShown_ = visible;
    for (TDrawnObject& d : drawn_)
        d.Label->setVisible(visible);
    PlaceDeepSkyLabels();
}

void TImgViewFrame::PlaceDeepSkyLabels()
{
    for (TDrawnObject& d : drawn_) {
        const QRectF text = d.Label->boundingRect();
        // The anchor is a scene point. The offset goes into the item's own transform, and since
        // the label ignores the view's scale, it stays a fixed screen distance at every zoom.
        const TLabelPlace place = DeepSkyLabelPlace(d.Shape, groupShown_[DeepSky],
                                                    int(text.width()), int(text.height()));
        d.Label->setPos(place.Anchor);
        d.Label->setTransform(QTransform::fromTranslate(place.Offset.x(), place.Offset.y()));
    }
}

void TImgViewFrame::PlaceCrosshair()
{
    // Cleared first, so a new image replaces the old crosshair and a null image leaves none.
    ClearGroup(Crosshair);
    if (image_.IsNull())
        return;
    for (const TOverlayLine& line : CrosshairLines(image_.Width(), image_.Height()))
        AddLine(Crosshair, line, rgb(OverlayColour::Crosshair));
}

void TImgViewFrame::AddSkyLine(const QString& name, const QColor& colour, double dec1, double ra1,
                               double dec2, double ra2)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Both ends must project onto the scene, or no line is added. The line runs from the second
    // position to the first and also keeps the sky coordinates of both ends.
    if (!sky_.IsSolved() || !SkyToScene(sky_, ra2, dec2, x2, y2) || !SkyToScene(sky_, ra1, dec1, x1, y1))
        return;
    AddLine(SkyLines, {name, {QPointF(x2, y2), QPointF(x1, y1)}, {QPointF(ra2, dec2), QPointF(ra1, dec1)}},
            colour);
}

void TImgViewFrame::ClearSkyLines()
{
    ClearGroup(SkyLines);
}

// ---- readout and clicks ------------------------------------------------------------------

void TImgViewFrame::ShowRaDecPanel(bool visible)
{
    panRaDec_->setVisible(visible);
}

void TImgViewFrame::RefreshReadout()
{
    // Nothing until the pointer is over the solved image.
    const bool shown = pointerOnImage_ && sky_.IsSolved();
    // Off the image the RA and Dec fields are blanked, while the epoch stays whenever a solution
    // exists.
    labRa_->setText(shown ? ReadoutRaText(pointerRa_) : QString());
    labDec_->setText(shown ? ReadoutDecText(pointerDec_) : QString());
    labEpoch_->setText(sky_.IsSolved() ? ReadoutEpochText(sky_.Epoch) : QString());
    // Resized before placement, because PlaceRaDecPanel uses the panel's current size.
    panRaDec_->adjustSize();
    PlaceRaDecPanel();
}

void TImgViewFrame::PlaceRaDecPanel()
{
    // 10 pixels inside the bottom-right corner of the view's visible area.
    const QWidget* viewport = view_->viewport();
    // The viewport's corner is mapped into frame coordinates because the panel is a child of the
    // frame. With an 800×600 viewport at (0,0) and a 150×50 panel, the panel goes to (640, 540).
    const QPoint bottomRight = viewport->mapTo(this, QPoint(viewport->width(), viewport->height()));
    panRaDec_->move(bottomRight.x() - panRaDec_->width() - 10, bottomRight.y() - panRaDec_->height() - 10);
    panRaDec_->raise();
}

void TImgViewFrame::PointerMoved(QPoint viewportPos)
{
    // Without a solution nothing is read out and nothing is hovered.
    if (!sky_.IsSolved())
        return;
    const QPointF scene = ViewportToScene(viewportPos);
    pointerOnImage_ = IsOnImage(scene.x(), scene.y(), image_.Width(), image_.Height());
    if (pointerOnImage_)
        SceneToSky(sky_, scene.x(), scene.y(), pointerRa_, pointerDec_);
    RefreshReadout();

    // The outline polygons are gathered again on every move, from the shapes kept in drawn_.
    QList<QPolygonF> outlines;
    outlines.reserve(qsizetype(drawn_.size()));
    for (const TDrawnObject& d : drawn_)
        outlines.append(QPolygonF(d.Shape.Points));
    // Inside an outline or within one screen pixel of it, on the image.
    hoverObject_ = pointerOnImage_ ? FindOutlineAt(outlines, scene, 1.0 / (zoom_ / 100.0)) : -1;
    if (hoverObject_ >= 0) {
        labObject_->setText(drawn_[size_t(hoverObject_)].Object->Name);
        labObject_->adjustSize();
        // The name appears 10 pixels right of and below the pointer, in viewport coordinates.
        labObject_->move(viewportPos + QPoint(10, 10));
        labObject_->show();
    } else {
        labObject_->clear();
        labObject_->hide();
    }
}

void TImgViewFrame::HideHoverLabel()
{
    hoverObject_ = -1;
    labObject_->clear();
    labObject_->hide();
}

void TImgViewFrame::ClickAt(QPoint viewportPos)
{
    // Run first, so the pointer position and hoverObject_ describe the clicked point and not the
    // last move.
    PointerMoved(viewportPos);
    if (ClickMode != ClickMode::Nothing && sky_.IsSolved()) {
        const QString text = ClickText(ClickMode, pointerRa_, pointerDec_);
        QGuiApplication::clipboard()->setText(text);
        emit clicked(text);
    }
    if (hoverObject_ >= 0) {
        // The hovered object is looked up again by name, and a window opens only when a solution's
        // settings are present.
        const TCatalogObject* object = FindCatalogObject(drawn_[size_t(hoverObject_)].Object->Name);
        if (object && settings_) {
            // Parented to this frame, so the frame owns the window, which is then announced
            // through objectInfoOpened.
            auto* info = new TObjectInfoForm(this, *object, types_, *settings_);
            info->show();
            emit objectInfoOpened(info);
        }
    }
}

bool TImgViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only viewport events are handled here; all others go to the base class.
    if (watched != view_->viewport())
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        // A drag starts only after the pointer moves the platform's drag distance from the press.
        // It then scrolls by the change since the last move; for example, 5 pixels to the right
        // lowers the horizontal scroll value by 5 and the image follows the pointer.
        if (pressed_ && (e->buttons() & Qt::LeftButton)) {
            if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance())
                dragged_ = true;
            if (dragged_) {
                const QPoint delta = pos - lastDragPos_;
                view_->horizontalScrollBar()->setValue(view_->horizontalScrollBar()->value() - delta.x());
                view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->value() - delta.y());
            }
            // Updated on every move, even before the drag starts, so the movement under the
            // threshold is never applied as a scroll.
            lastDragPos_ = pos;
        }
        PointerMoved(pos);
        // Returning false lets the view see the move as well.
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            pressed_ = true;
            dragged_ = false;
            pressPos_ = lastDragPos_ = e->position().toPoint();
            // The left press is consumed so QGraphicsView does not act on it.
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && pressed_) {
            pressed_ = false;
            // A release with no drag counts as a click at the release point.
            if (!dragged_)
                ClickAt(e->position().toPoint());
            return true;
        }
        return false;
    }
    case QEvent::Leave:
        // The pointer is gone: no position, no object under it.
        pointerOnImage_ = false;
        HideHoverLabel();
        RefreshReadout();
        return false;
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        if (e->modifiers() & Qt::ControlModifier) {
            // Each notch multiplies the zoom by 1.25 or 0.8 and leaves fit mode. From 100 a notch
            // in gives 125, and from 12 a notch out gives 9.6, clamped to 10.
            const double step = e->angleDelta().y() > 0 ? 1.25 : 0.8;
            SetFitToWindow(false);
            ApplyZoom(std::clamp(zoom_ * step, 10.0, 400.0), true);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- zoom ----------------------------------------------------------------------------------

QPoint TImgViewFrame::SceneToViewport(QPointF scene) const
{
    // Flooring maps any point inside a screen pixel to that pixel's index; for example, -0.3 gives
    // -1, where truncation would give 0.
    const QPointF p = view_->viewportTransform().map(scene);
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// At 200 % with no scroll, viewport pixel (10,10) maps to scene point (5.25, 5.25).
QPointF TImgViewFrame::ViewportToScene(QPoint viewport) const
{
    // The centre of the screen pixel under the pointer.
    return view_->viewportTransform().inverted().map(QPointF(viewport) + QPointF(0.5, 0.5));
}

void TImgViewFrame::ApplyZoom(double percent, bool announce)
{
    // Rejects zero, negative values and NaN, since !(NaN > 0) is true.
    if (!(percent > 0))
        return;
    zoom_ = percent;
    // Sets an absolute scale, which replaces any earlier view transform.
    view_->setTransform(QTransform::fromScale(percent / 100.0, percent / 100.0));
    // The label stood beside the pointer at the old zoom; the next move places it anew.
    HideHoverLabel();
    if (announce)
        emit zoomChanged(percent);
}

void TImgViewFrame::SetZoom(double percent)
{
    ApplyZoom(percent, false);
}

double TImgViewFrame::FitZoom() const
{
    // With no image the current zoom is kept.
    if (image_.IsNull())
        return zoom_;
    // maximumViewportSize is the area with no scroll bars. For 1000×800 and a 4000×2000 image,
    // min(0.25, 0.4) × 100 gives a 25 % zoom.
    const QSize area = view_->maximumViewportSize();
    return std::min(double(area.width()) / image_.Width(), double(area.height()) / image_.Height()) * 100.0;
}

void TImgViewFrame::SetFitToWindow(bool fit)
{
    fit_ = fit;
    if (fit) {
        // Scroll bars are turned off in fit mode so they take no room from the fitted image.
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ApplyZoom(FitZoom(), true);
        CenterImage();
    } else {
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void TImgViewFrame::CenterImage()
{
    view_->centerOn(image_.Width() / 2.0, image_.Height() / 2.0);
}

void TImgViewFrame::ZoomToShow(double maxZoom, double marginPercent, double stepPercent, double ra,
                               double dec)
{
    double x = 0, y = 0;
    if (!sky_.IsSolved() || !SkyToScene(sky_, ra, dec, x, y))
        return;
    TZoomView v;
    v.ViewWidth = view_->viewport()->width();
    v.ViewHeight = view_->viewport()->height();
    v.ImageWidth = image_.Width();
    v.ImageHeight = image_.Height();
    v.Zoom = zoom_;
    // Whole-pixel scene coordinates of the position are passed to the zoom calculation.
    const double zoom = ::ZoomToShow(v, maxZoom, marginPercent, stepPercent,
                                     QPointF(std::trunc(x), std::trunc(y)));
    // Leaves fit mode, applies the zoom and announces it, then centres on the image's centre.
    SetFitToWindow(false);
    ApplyZoom(zoom, true);
    CenterImage();
}

void TImgViewFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The panel is placed once the frame is shown, when the viewport has its real size.
    PlaceRaDecPanel();
}

void TImgViewFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Activating the layout resizes the viewport now, so FitZoom and the panel placement read its
    // new size.
    layout()->activate();
    if (fit_)
        ApplyZoom(FitZoom(), true);
    PlaceRaDecPanel();
    if (sky_.IsSolved())
        RefreshReadout();
    // Labels are placed again after the resize and any refit.
    PlaceDeepSkyLabels();
}
