#pragma once
// TImgViewFrame: the embeddable image view. It shows one FITS or JPEG image, zooms and
// scrolls it, and once the image has a plate solution reads out the sky position under the
// pointer, copies the position of a click, and carries the sky overlays (crosshair,
// equatorial and alt-azimuth grids, deep-sky outlines with their names, sky lines).
//
// The image is one item of a graphics scene; the overlays are named items above it,
// clipped to the image. The geometry comes from view/Overlays.h; this class only makes
// items of it.
#include "solver/SolverOutput.h"
#include "view/Catalog.h"
#include "view/DisplayImage.h"
#include "view/Overlays.h"
#include "view/SkyProjection.h"

#include <QColor>
#include <QFrame>
#include <QGraphicsView>
#include <QPointer>

#include <memory>
#include <vector>

class QGraphicsItem;
class QGraphicsPathItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QLabel;
class QSlider;
class TImageItem;
class TObjectInfoForm;
class TProgramSettings;

class TImgViewFrame : public QFrame {
    Q_OBJECT
public:
    // The overlay groups, each shown or hidden and faded as one.
    enum Group { Crosshair, EqGrid, AltAzGrid, DeepSky, SkyLines, GroupCount };

    explicit TImgViewFrame(QWidget* parent = nullptr);
    ~TImgViewFrame() override;

    // Loads the image; false when the file is missing, has another extension or cannot be
    // read (LoadError says why). The crosshair is placed through the new centre either way.
    bool LoadImageFile(const QString& fileName);
    QString LoadError() const { return loadError_; }

    // Takes the solution and builds the grids and the deep-sky objects. wcsRecords may hold
    // the solver's WCS records of this solve; they give the mirror sense of the image and
    // the exact turn and scale (records of another solve are ignored).
    void SetSolution(const TProgramSettings& settings, const TSolverOutput& result,
                     const QStringList& wcsRecords = {});
    // Forgets the solution: the pointer readout stops.
    void ClearSolution();
    const TSkyFrame& Sky() const { return sky_; }

    void ShowRaDecPanel(bool visible);

    void ShowCrosshair(bool visible) { ShowGroup(Crosshair, visible); }
    void ShowEqGrid(bool visible) { ShowGroup(EqGrid, visible); }
    void ShowAltAzGrid(bool visible) { ShowGroup(AltAzGrid, visible); }
    void ShowDeepSky(bool visible);
    void ShowDeepSkyLabels(bool visible);
    void SetCrosshairOpacity(int value) { SetGroupOpacity(Crosshair, value); }
    void SetEqGridOpacity(int value) { SetGroupOpacity(EqGrid, value); }
    void SetAltAzGridOpacity(int value) { SetGroupOpacity(AltAzGrid, value); }
    void SetDeepSkyOpacity(int value) { SetGroupOpacity(DeepSky, value); }
    bool IsGroupShown(Group group) const;
    int GroupOpacity(Group group) const;  // 0..255

    // A solid two-point line from the projection of (ra2, dec2) to that of (ra1, dec1).
    void AddSkyLine(const QString& name, const QColor& colour, double dec1, double ra1,
                    double dec2, double ra2);
    void ClearSkyLines();
    void PlaceDeepSkyLabels();

    // The overlay items of a group, in drawing order (each named by its data(0)).
    QList<QGraphicsItem*> GroupItems(Group group) const;
    // The drawn deep-sky objects with their outline and label.
    struct TDrawnObject {
        const TCatalogObject* Object = nullptr;
        QGraphicsPolygonItem* Outline = nullptr;
        QGraphicsSimpleTextItem* Label = nullptr;
        TDeepSkyShape Shape;
    };
    const std::vector<TDrawnObject>& DrawnObjects() const { return drawn_; }
    const TCatalogObject* FindCatalogObject(const QString& name) const;
    const TObjectTypes& ObjectTypes() const { return types_; }

    // Zoom in percent of the image's pixels; the view keeps its centre.
    double Zoom() const { return zoom_; }
    void SetZoom(double percent);
    // Fit the image to the view (and keep it fitted while the view is resized).
    void SetFitToWindow(bool fit);
    bool FitToWindow() const { return fit_; }
    void CenterImage();
    // Changes the zoom so that the sky position lies inside the view's margins.
    void ZoomToShow(double maxZoom, double marginPercent, double stepPercent, double ra, double dec);

    // What a click does (ClickMode in view/SkyTexts.h).
    int ClickMode = 0;

    // The pointer position last read out, degrees.
    double PointerRa() const { return pointerRa_; }
    double PointerDec() const { return pointerDec_; }

    const TDisplayImage& Display() const { return image_; }
    void SetStretch(const TStretch& stretch);

    QGraphicsView* View() const { return view_; }
    // Scene coordinates (image pixels) to viewport coordinates and back.
    QPoint SceneToViewport(QPointF scene) const;
    QPointF ViewportToScene(QPoint viewport) const;

signals:
    // A click in a copying mode put text on the clipboard.
    void clicked(const QString& copiedText);
    // The view's own zoom changed (fit, wheel, ZoomToShow).
    void zoomChanged(double percent);
    // An object information window was opened (owned by this frame).
    void objectInfoOpened(TObjectInfoForm* window);
    // The deep-sky catalogue could not be read (said once per frame).
    void catalogueProblem(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowGroup(Group group, bool visible);
    void SetGroupOpacity(Group group, int value);
    void ClearGroup(Group group);
    QGraphicsPathItem* AddLine(Group group, const TOverlayLine& line, const QColor& colour);
    void PlaceCrosshair();
    void BuildGrids(const TProgramSettings& settings);
    void BuildDeepSky(const TProgramSettings& settings);
    void ClearDeepSky();
    void PointerMoved(QPoint viewportPos);
    void ClickAt(QPoint viewportPos);
    void RefreshReadout();
    void HideHoverLabel();
    void PlaceRaDecPanel();
    void ApplyZoom(double percent, bool announce);
    double FitZoom() const;

    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    TImageItem* imageItem_ = nullptr;
    QGraphicsRectItem* clip_ = nullptr;  // the image's rectangle; overlays are clipped to it
    QGraphicsItem* groups_[GroupCount] = {};
    bool groupShown_[GroupCount] = {false, true, true, true, true};
    int groupOpacity_[GroupCount] = {255, 255, 255, 255, 255};
    bool labelsShown_ = false;

    QLabel* labObject_ = nullptr;
    QFrame* panRaDec_ = nullptr;
    QLabel* labRa_ = nullptr;
    QLabel* labDec_ = nullptr;
    QLabel* labEpoch_ = nullptr;  // the epoch of the readout's positions

    TDisplayImage image_;
    QString loadError_;
    TSkyFrame sky_;
    double pointerRa_ = 0;
    double pointerDec_ = 0;
    bool pointerOnImage_ = false;  // the readout shows a position only while true
    double zoom_ = 100;
    bool fit_ = false;

    TObjectTypes types_;
    const TProgramSettings* settings_ = nullptr;  // of the solution shown; its windows' placement
    std::unique_ptr<TCatalog> ngc_;
    std::unique_ptr<TCatalog> ic_;
    std::vector<TDrawnObject> drawn_;
    int hoverObject_ = -1;
    bool catalogueProblemSaid_ = false;

    QPoint pressPos_;
    QPoint lastDragPos_;
    bool pressed_ = false;
    bool dragged_ = false;
};
