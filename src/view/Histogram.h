#pragma once
// The grey-level histogram of a shown image and its display stretch: the black and white
// points chosen automatically, where the two cursors under the histogram stand for them,
// and where a dragged cursor puts them. The stretch maps [black, white] linearly onto the
// display range; the image's own samples are never changed.
#include <QtGlobal>

#include <array>

using THistogramCounts = std::array<quint64, 256>;

struct TStretch {
    int Black = 0;    // 0..255
    int White = 255;  // 0..255
};

// Black point: just before the first bin from which the counts rise by more than one;
// 0 for a flat histogram. White point: the bin (counted down from 255) at which the
// eleventh fall over five bins is seen among the filled bins; 0 when there are not that
// many.
TStretch AutoStretch(const THistogramCounts& counts);

// Display value of every sample value for a stretch. A stretch whose white point is not
// above its black point leaves the image as it is, so it never disappears.
std::array<quint8, 256> StretchTable(const TStretch& stretch);

// The strip under the histogram box: the box's margins, its width, the cursors' width.
struct THistogramGeometry {
    int LeftMargin = 8;
    int RightMargin = 8;
    int BoxWidth = 246;
    int CursorWidth = 10;
    double Scale() const { return BoxWidth > 0 ? 256.0 / BoxWidth : 1.0; }
};

// Left edges of the cursors for the points (the black cursor ends at its point).
int MinCursorLeft(const THistogramGeometry& g, int black);
int MaxCursorLeft(const THistogramGeometry& g, int white);
// The point a cursor dragged to dx pixels right of the frame's left edge stands for,
// 0..255 (a cursor dragged past either end stops there).
int BlackFromDrag(const THistogramGeometry& g, int dx);
int WhiteFromDrag(const THistogramGeometry& g, int dx);
