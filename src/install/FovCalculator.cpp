/*
 * Holds a field-of-view form as texts and turns them into numbers with the calculator's locale.
 * Pixel size and pixel counts give the chip size in millimetres. Focal length and chip size give
 * the field in arc minutes, and that field picks the index series to highlight, with their
 * missing-file count. exactChip_ keeps the unrounded chip size, so rounding it for display does
 * not shift the field.
 */
#include "install/FovCalculator.h"

#include "install/IndexTexts.h"
#include "solver/SolverOutput.h"

#include <cmath>

TIndexRange HighlightRange(const QList<TIndexSeries>& rows, int fovWidth, int fovHeight)
{
    TIndexRange range;
    // Integer arithmetic throughout: a 60 by 41 field gives mid (41+60)/2 = 50, so the first row
    // is the first with FromArcMin of at least 10, and the last is the first with ToArcMin of at
    // least 60.
    const int small = qMin(fovWidth, fovHeight);
    const int large = qMax(fovWidth, fovHeight);
    const int mid = (small + large) / 2;
    for (const TIndexSeries& row : rows) {
        if (range.First == 0 && row.FromArcMin >= mid / 5) {
            range.First = row.OrderId;
            range.FirstName = row.IndexName();
        }
        if (range.Last == 0 && row.ToArcMin >= large) {
            range.Last = row.OrderId;
            range.LastName = row.IndexName();
        }
        if (range.First != 0 && range.Last != 0)
            break;
    }
    // Without both ends there is no range: a missing first end would otherwise count every
    // row up to the last one, rows the grid does not highlight.
    if (range.IsSet())
        for (const TIndexSeries& row : rows)
            if (range.Contains(row.OrderId))
                range.Missing += row.Missing();
    return range;
}

QString OpticsText(double value, const QLocale& locale)
{
    // Two decimals, then trailing zeros and a bare point are dropped: 5.40 gives "5.4" and 6.00
    // gives "6". The point then becomes the locale's, as in "5,4".
    QString text = QString::asprintf("%3.2lf", value).trimmed();
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text.replace(u'.', locale.decimalPoint()).trimmed();
}

bool TFovCalculator::toReal(const QString& text, double& value) const
{
    bool ok = false;
    value = locale_.toDouble(text.trimmed(), &ok);
    // Locale parsing can accept NaN or infinity; both are refused here.
    return ok && std::isfinite(value);
}

bool TFovCalculator::toInt(const QString& text, int& value) const
{
    bool ok = false;
    // Whole numbers only: a focal length of "35.5" fails.
    value = locale_.toInt(text.trimmed(), &ok);
    return ok;
}

void TFovCalculator::ChipSizeFromPixels(const QList<TIndexSeries>& rows)
{
    // The range is reset first, so an incomplete or invalid input leaves no stale highlight.
    Range = TIndexRange{};
    if (Pixel.trimmed().isEmpty() || PixelWidth.trimmed().isEmpty() || PixelHeight.trimmed().isEmpty())
        return;
    double pixel = 0, columns = 0, lines = 0;
    if (!toReal(Pixel, pixel) || !toReal(PixelWidth, columns) || !toReal(PixelHeight, lines))
        return;
    // Pixel counts are truncated, so "6024.7" counts as 6024 columns.
    columns = std::trunc(columns);
    lines = std::trunc(lines);
    if (pixel == 0 || columns == 0 || lines == 0)
        return;
    // Micrometres times pixels, times 0.001, gives millimetres: 3.76 µm × 6024 = 22.65 mm, shown
    // as "23".
    const double width = pixel * columns * 0.001;
    const double height = pixel * lines * 0.001;
    ChipWidth = locale_.toString(width, 'f', 0);
    ChipHeight = locale_.toString(height, 'f', 0);
    // The edits show whole millimetres; the field is computed from the true size.
    exactChip_ = {ChipWidth, ChipHeight, width, height};
    // The field is recomputed only when a focal length is already entered.
    if (!Focal.trimmed().isEmpty())
        ComputeFieldOfView(rows);
}

void TFovCalculator::ComputeFieldOfView(const QList<TIndexSeries>& rows)
{
    Range = TIndexRange{};
    if (Focal.trimmed().isEmpty() || ChipWidth.trimmed().isEmpty() || ChipHeight.trimmed().isEmpty())
        return;
    int focal = 0;
    double width = 0, height = 0;
    if (!toInt(Focal, focal) || !toReal(ChipWidth, width) || !toReal(ChipHeight, height))
        return;
    // Chip sizes still showing what the pixels gave stand for the unrounded size; a size
    // typed by hand is taken as typed.
    if (ChipWidth == exactChip_.WidthText && ChipHeight == exactChip_.HeightText) {
        width = exactChip_.Width;
        height = exactChip_.Height;
    }
    // Only this case clears FovValid; the earlier returns leave it and the field texts as they
    // were.
    if (focal == 0 || width == 0 || height == 0) {
        FovValid = false;
        return;
    }
    FovWidthArcMin = FovArcmin(focal, width);
    FovHeightArcMin = FovArcmin(focal, height);
    WidthFov = QString::number(FovWidthArcMin) + QStringLiteral(" '");
    HeightFov = QString::number(FovHeightArcMin) + QStringLiteral(" '");
    FovValid = true;
    Range = HighlightRange(rows, FovWidthArcMin, FovHeightArcMin);
}

void TFovCalculator::TakeFitsOptics(double pixelSize, int columns, int lines,
                                    const QList<TIndexSeries>& catalogue)
{
    // The chip sizes are cleared so they can only come from the new pixels. When those are
    // incomplete, both calls below return without a field.
    Pixel.clear();
    ChipWidth.clear();
    ChipHeight.clear();
    exactChip_ = {};
    // A zero pixel size leaves Pixel empty, but a zero column or line count keeps the earlier
    // text.
    if (pixelSize != 0)
        Pixel = OpticsText(pixelSize, locale_);
    if (columns != 0)
        PixelWidth = QString::number(columns);
    if (lines != 0)
        PixelHeight = QString::number(lines);
    ChipSizeFromPixels(catalogue);
    ComputeFieldOfView(catalogue);
}

QString TFovCalculator::InstallCaption() const
{
    // When installing is enabled, the missing-file count of the highlighted range fills the
    // NumFiles placeholder; otherwise the caption for the selected rows is shown.
    if (InstallEnabled())
        return FillPlaceholder(IndexText(IndexWizardTexts::InstallHighlighted), QStringLiteral("NumFiles"),
                               QString::number(Range.Missing));
    return IndexText(IndexWizardTexts::InstallSelected);
}
