/*
 * Computes the automatic stretch from a 256-bin histogram, the tables that turn samples into
 * display values, the 16-bit range used to turn a FITS frame into grey levels, and the conversions
 * between stretch points and cursor positions in the strip under the histogram.
 */
#include "view/Histogram.h"

#include <algorithm>
#include <cmath>

TStretch AutoStretch(const THistogramCounts& counts)
{
    TStretch s{0, 0};
    for (int i = 1; i <= 254; ++i) {
        // The casts make a falling count give a negative difference instead of wrapping round. Bin
        // 0 is never compared, and a first rise from bin 10 to bin 11 gives Black 9.
        if (qint64(counts[i + 1]) - qint64(counts[i]) > 1) {
            s.Black = i - 1;
            break;
        }
    }
    int falls = 0;
    for (int j = 255; j >= 6; --j) {
        if (counts[j] != 0 && double(counts[j - 5]) - double(counts[j]) > 0.3) {
            ++falls;
            if (falls > 10) {
                s.White = j;
                break;
            }
        }
    }
    return s;
}

std::array<quint8, 256> StretchTable(const TStretch& stretch)
{
    std::array<quint8, 256> table{};
    const int black = std::clamp(stretch.Black, 0, 255);
    const int white = std::clamp(stretch.White, 0, 255);
    for (int v = 0; v < 256; ++v) {
        if (white <= black)
            table[v] = quint8(v);
        else if (v <= black)
            table[v] = 0;
        else if (v >= white)
            table[v] = 255;
        else
            table[v] = quint8((v - black) * 255 / (white - black));
    }
    return table;
}

TWordRange WordDisplayRange(const std::vector<quint16>& words)
{
    if (words.empty())
        return {};
    std::vector<quint64> counts(65536, 0);
    for (quint16 w : words)
        ++counts[w];
    int lowest = 0;
    // Both scans stop, because a non-empty image fills at least one bin.
    while (counts[lowest] == 0)
        ++lowest;
    int highest = 65535;
    while (counts[highest] == 0)
        --highest;
    if (lowest == highest)
        return {};
    // The median: the smallest value at or below which half the pixels (rounded up) lie.
    const quint64 half = (quint64(words.size()) + 1) / 2;
    quint64 seen = 0;
    int median = lowest;
    for (int v = lowest; v <= highest; ++v) {
        seen += counts[v];
        if (seen >= half) {
            median = v;
            break;
        }
    }
    if (median == lowest)
        return {lowest, highest};
    // With lowest 1000, median 1200 and highest 60000, White is min(60000, 1000 + 800) = 1800.
    return {lowest, std::min(highest, lowest + 4 * (median - lowest))};
}

quint8 WordGrey(const TWordRange& range, quint16 value)
{
    if (value <= range.Black)
        return 0;
    if (value >= range.White)
        return 255;
    // For the range 1000..1800, value 1400 gives 400 * 256 / 801 = 127. For the whole range
    // 0..65535 the formula reduces to value / 256, the high byte.
    return quint8(std::min<qint64>(255, qint64(value - range.Black) * 256 / (range.White - range.Black + 1)));
}

int MinCursorLeft(const THistogramGeometry& g, int black)
{
    return int(std::trunc(black / g.Scale() - g.CursorWidth + g.LeftMargin + 1));
}

int MaxCursorLeft(const THistogramGeometry& g, int white)
{
    return int(std::trunc(white / g.Scale() + g.LeftMargin));
}

int BlackFromDrag(const THistogramGeometry& g, int dx)
{
    const double scale = g.Scale();
    double c = std::trunc(dx * scale - g.LeftMargin - 2);
    const double high = g.BoxWidth * scale - g.CursorWidth + g.LeftMargin;
    if (c < g.LeftMargin - g.CursorWidth)
        c = g.LeftMargin - g.CursorWidth;
    else if (c > high)
        c = std::trunc(high);
    return std::clamp(int(g.CursorWidth + c - g.LeftMargin), 0, 255);
}

int WhiteFromDrag(const THistogramGeometry& g, int dx)
{
    const double scale = g.Scale();
    double c = std::trunc(dx * scale - g.RightMargin);
    const double high = g.BoxWidth * scale + g.RightMargin;
    if (c < g.RightMargin)
        c = g.RightMargin;
    else if (c > high)
        c = std::trunc(high);
    return std::clamp(int(c - g.RightMargin), 0, 255);
}
