/*
 * Pure geometry and text helpers for the adjustment overlay; callers measure the texts and pass in
 * the sizes.
 */
#include "align/AlignOverlay.h"

#include <algorithm>

QRect LogOverlayRect(const QSize& panel, int widestLine, int textHeight, int top)
{
    const int width = std::max(widestLine, 160) + 35;
    // A top below the panel's bottom gives height 0, not a negative one: panel 400 high, top 450,
    // text 120 gives min(120, -50) = -50, which is clamped to 0.
    const int height = std::max(0, std::min(textHeight, panel.height() - top));
    return QRect(panel.width() - width, panel.height() - height, width, height);
}

QStringList HintLines(const QStringList& texts, const QString& targetText)
{
    QStringList lines;
    for (QString t : texts) {
        t.replace(QStringLiteral("<StarName>"), targetText, Qt::CaseInsensitive);
        if (!t.trimmed().isEmpty())
            lines.append(t);
    }
    return lines;
}

int HintWrapWidth(int firstLineWidth, int azAltPartWidth)
{
    return std::max(firstLineWidth, azAltPartWidth);
}
