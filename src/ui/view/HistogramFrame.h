#pragma once
// THistogramFrame: the grey-level histogram of an image view with two cursors under it,
// the black point (MinCursor) and the white point (MaxCursor). Attaching it to a view
// chooses both points automatically; dragging a cursor moves its point. The points set the
// view's display stretch; the image's samples are never changed.
#include "view/Histogram.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QSpinBox;
class TImgViewFrame;

class THistogramBox : public QWidget {
    Q_OBJECT
public:
    explicit THistogramBox(QWidget* parent = nullptr);
    void SetCounts(const THistogramCounts& counts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    THistogramCounts counts_{};
};

class THistogramFrame : public QFrame {
    Q_OBJECT
public:
    explicit THistogramFrame(QWidget* parent = nullptr);

    // Takes the view's histogram, chooses the stretch automatically and places the cursors.
    void AttachView(QWidget* owner, TImgViewFrame* view);
    void AutoStretch();

    int Black() const { return stretch_.Black; }
    int White() const { return stretch_.White; }
    const THistogramCounts& Counts() const { return counts_; }
    THistogramGeometry Geometry() const;

    QLabel* MinCursor() const { return minCursor_; }
    QLabel* MaxCursor() const { return maxCursor_; }

signals:
    void stretchChanged(int black, int white);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceCursors();
    void ApplyStretch();

    THistogramBox* box_ = nullptr;
    QFrame* panCursors_ = nullptr;
    QLabel* minCursor_ = nullptr;
    QLabel* maxCursor_ = nullptr;
    QSpinBox* minEdit_ = nullptr;
    QSpinBox* maxEdit_ = nullptr;
    QPointer<TImgViewFrame> view_;
    QPointer<QWidget> owner_;
    THistogramCounts counts_{};
    TStretch stretch_{0, 255};
    THistogramGeometry geometry_;  // the box width as of the last resize
};
