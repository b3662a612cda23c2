#pragma once
// Geometry and texts of what the alignment window lays over the image in the adjustment
// series: the hint panel in the top-left corner and the log in the bottom-right one.
#include <QRect>
#include <QSize>
#include <QStringList>

// The log overlay: as wide as its widest line plus 35 (at least 160 plus 35), as tall as
// its text but no taller than the room from top down to the panel's bottom, in the
// panel's bottom-right corner.
QRect LogOverlayRect(const QSize& panel, int widestLine, int textHeight, int top);

// The hint's lines: the four texts with "<StarName>" replaced by the target, blank ones
// dropped.
QStringList HintLines(const QStringList& texts, const QString& targetText);

// The hint's wrapping width: the wider of its first line and the part of the second text
// from "the Az/Alt" on (so that phrase stays on one line).
int HintWrapWidth(int firstLineWidth, int azAltPartWidth);
