#pragma once
// The grey-level histogram of a shown image and its display stretch: the black and white
// points chosen automatically, where the two cursors under the histogram stand for them,
// and where a dragged cursor puts them. The stretch maps [black, white] linearly onto the
// display range; the image's own samples are never changed.
#include <QtGlobal>

#include <array>
#include <vector>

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

// The 16-bit values a grey image's 256 grey levels stand for. A camera frame is mostly dark
// sky, and a short exposure or a faint sky uses only the bottom of the 16-bit range: shown
// by the high byte of each value it would be black. So the levels span the values the
// image holds: from its faintest value (Black) to four times as far above that as its
// median lies (White), which puts the sky in the lowest quarter of the levels and leaves
// the rest to the stars; brighter values show white. The range ends at the brightest
// value when that comes first, and spans the brightest value when half the image or more
// sits at the faintest one. An image of one value is shown by its high byte (0..65535).
struct TWordRange {
    int Black = 0;
    int White = 65535;
};
TWordRange WordDisplayRange(const std::vector<quint16>& words);
// The grey level of a value: the range cut into 256 equal steps (the whole 16-bit range
// gives the high byte); below the range 0, above it 255.
quint8 WordGrey(const TWordRange& range, quint16 value);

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
