/*
 * Draws a 256-bin histogram of the attached view's display, with two draggable cursors below it
 * that set the black and white points of the view's stretch. THistogramBox only paints the counts.
 * THistogramFrame lays out the box and cursor strip, computes an automatic stretch on attachment
 * and turns cursor drags into new Black and White values, which go to the view and out through
 * stretchChanged. The hidden spin boxes carry the same two values.
 */
#include "ui/view/HistogramFrame.h"

#include "ui/view/ImgViewFrame.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>

namespace {

// The box starts 5 px below the top and the last 16 px hold the cursor strip; a 10 px cursor sits
// (16 - 10) / 2 = 3 px down in it.
constexpr int TopMargin = 5;
constexpr int CursorStrip = 16;
constexpr int CursorSize = 10;

// A small triangle pointing up at its point: the black one dark with a light edge, the
// white one light.
QPixmap cursorPixmap(bool white)
{
    QPixmap pixmap(CursorSize, CursorSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(white ? QColor(40, 40, 40) : QColor(230, 230, 230));
    p.setBrush(white ? QColor(250, 250, 250) : QColor(10, 10, 10));
    // Half-pixel offsets keep the antialiased edges inside the 10 by 10 pixmap; the two triangles
    // mirror each other, the white one upright on its left edge, the black one on its right.
    const QPointF corners[3] = {white ? QPointF(0.5, 0.5) : QPointF(CursorSize - 0.5, 0.5),
                                QPointF(0.5, CursorSize - 0.5), QPointF(CursorSize - 0.5, CursorSize - 0.5)};
    p.drawPolygon(corners, 3);
    return pixmap;
}

}  // namespace

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Histogram"));
    // paintEvent fills the whole rectangle, so nothing needs to be drawn beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THistogramBox::SetCounts(const THistogramCounts& counts)
{
    counts_ = counts;
    update();
}

void THistogramBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0x30));
    // The tallest bin short of the two ends sets the height: a saturated or empty end
    // would otherwise flatten everything else.
    quint64 top = 1;
    for (int i = 1; i < 255; ++i)
        top = std::max(top, counts_[i]);
    const double w = width(), h = height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 210));
    for (int i = 0; i < 256; ++i) {
        // min(1.0, ...) clips the two end bins, which may exceed top; top starts at 1, so an
        // all-zero histogram divides by 1 and draws nothing.
        const double barHeight = std::min(1.0, double(counts_[i]) / double(top)) * (h - 1);
        // Bin i spans i*w/256 to (i+1)*w/256: at w = 128 each bin is 0.5 px, and max(1.0, ...)
        // keeps it 1 px wide.
        const double x0 = i * w / 256.0, x1 = (i + 1) * w / 256.0;
        p.drawRect(QRectF(x0, h - barHeight, std::max(1.0, x1 - x0), barHeight));
    }
}

THistogramFrame::THistogramFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("HistogramFrame"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0x40));  // dark blue
    setPalette(pal);
    setMinimumHeight(60);

    box_ = new THistogramBox(this);
    panCursors_ = new QFrame(this);
    panCursors_->setObjectName(QStringLiteral("PanCursors"));
    minCursor_ = new QLabel(panCursors_);
    minCursor_->setObjectName(QStringLiteral("MinCursor"));
    minCursor_->setPixmap(cursorPixmap(false));
    minCursor_->setFixedSize(CursorSize, CursorSize);
    minCursor_->setCursor(Qt::SizeHorCursor);
    maxCursor_ = new QLabel(panCursors_);
    maxCursor_->setObjectName(QStringLiteral("MaxCursor"));
    maxCursor_->setPixmap(cursorPixmap(true));
    maxCursor_->setFixedSize(CursorSize, CursorSize);
    maxCursor_->setCursor(Qt::SizeHorCursor);
    minCursor_->installEventFilter(this);
    maxCursor_->installEventFilter(this);
    minEdit_ = new QSpinBox(this);
    minEdit_->setObjectName(QStringLiteral("MinEdit"));
    minEdit_->hide();
    maxEdit_ = new QSpinBox(this);
    maxEdit_->setObjectName(QStringLiteral("MaxEdit"));
    maxEdit_->hide();
}

THistogramGeometry THistogramFrame::Geometry() const
{
    return geometry_;
}

void THistogramFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // BoxWidth never drops below 1, even when the frame is narrower than its margins. At the 60 px
    // minimum height the box is 60 - 5 - 16 = 39 px tall.
    geometry_.BoxWidth = std::max(1, width() - geometry_.LeftMargin - geometry_.RightMargin);
    box_->setGeometry(geometry_.LeftMargin, TopMargin, geometry_.BoxWidth,
                      std::max(1, height() - TopMargin - CursorStrip));
    panCursors_->setGeometry(0, height() - CursorStrip, width(), CursorStrip);
    // The cursors stay where they are until the next drag or attachment.
}

void THistogramFrame::AttachView(QWidget* owner, TImgViewFrame* view)
{
    owner_ = owner;
    view_ = view;
    // Without a view the counts are value-initialised, so the histogram starts empty.
    counts_ = view ? view->Display().Counts() : THistogramCounts{};
    box_->SetCounts(counts_);
    // Recomputed here too, so the cursors are placed from the current width even before a resize
    // has set it.
    geometry_.BoxWidth = std::max(1, width() - geometry_.LeftMargin - geometry_.RightMargin);
    AutoStretch();
}

void THistogramFrame::AutoStretch()
{
    // The free ::AutoStretch computes the values from the counts; this method then applies them
    // and moves the cursors.
    stretch_ = ::AutoStretch(counts_);
    ApplyStretch();
    PlaceCursors();
}

void THistogramFrame::PlaceCursors()
{
    const int y = (CursorStrip - CursorSize) / 2;
    minCursor_->move(MinCursorLeft(geometry_, stretch_.Black), y);
    maxCursor_->move(MaxCursorLeft(geometry_, stretch_.White), y);
    minEdit_->setValue(stretch_.Black);
    maxEdit_->setValue(stretch_.White);
}

void THistogramFrame::ApplyStretch()
{
    if (view_)
        view_->SetStretch(stretch_);
    // The signal is emitted whether or not a view is attached.
    emit stretchChanged(stretch_.Black, stretch_.White);
}

bool THistogramFrame::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == minCursor_ || watched == maxCursor_) && event->type() == QEvent::MouseMove) {
        auto* e = static_cast<QMouseEvent*>(event);
        // Moves without the left button pass on to the label.
        if (!(e->buttons() & Qt::LeftButton))
            return false;
        // dx is the mouse position relative to this frame's left edge, taken in screen
        // coordinates, so the cursor label's own position does not enter.
        const int dx = int(e->globalPosition().x()) - mapToGlobal(QPoint(0, 0)).x();
        if (watched == minCursor_)
            stretch_.Black = BlackFromDrag(geometry_, dx);
        else
            stretch_.White = WhiteFromDrag(geometry_, dx);
        PlaceCursors();
        ApplyStretch();
        // The move is consumed once it has set a value.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
