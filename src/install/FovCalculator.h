#pragma once
// The wizard's field-of-view calculator: chip size from the pixel size and the pixel
// counts, field of view from the focal length and the chip size, and the range of index
// series that field needs. The texts are those of the wizard's edits, so the window and
// the command line share one set of rules.
#include "install/IndexCatalogue.h"

#include <QLocale>
#include <QString>

// The series the solver needs for a field: first and last OrderId (0 = not found) and the
// files of that range still missing.
struct TIndexRange {
    int First = 0;
    int Last = 0;
    QString FirstName;
    QString LastName;
    int Missing = 0;

    bool IsSet() const { return First != 0 && Last != 0; }
    bool Contains(int orderId) const { return IsSet() && orderId >= First && orderId <= Last; }
};

// The first row whose FromArcMin reaches a fifth of the field's mean side starts the
// range; the first row whose ToArcMin reaches its larger side ends it. Missing counts the
// rows between both, when both were found.
TIndexRange HighlightRange(const QList<TIndexSeries>& rows, int fovWidth, int fovHeight);

// A focal length or pixel size as the calculator shows it: two decimals at most, trailing
// zeros dropped (10.00 -> 10, 7.40 -> 7.4), the locale's decimal separator.
QString OpticsText(double value, const QLocale& locale = QLocale());

class TFovCalculator {
public:
    explicit TFovCalculator(const QLocale& locale = QLocale()) : locale_(locale) {}

    // The edits: focal length (mm, digits), pixel size (um), chip array (pixels), chip
    // size (mm); outputs: field of view width and height.
    QString Focal, Pixel, PixelWidth, PixelHeight, ChipWidth, ChipHeight;
    QString WidthFov, HeightFov;
    bool FovValid = false;  // the outputs show a computed field (drawn green)
    int FovWidthArcMin = 0;
    int FovHeightArcMin = 0;
    TIndexRange Range;

    // Runs on every change of an edit: chip size from the pixels when pixel size and array
    // are given, then the field of view when the focal length is too. Non-numbers stop it
    // quietly.
    void ChipSizeFromPixels(const QList<TIndexSeries>& rows);
    // Field of view and highlighted range from the focal length and the chip size edits.
    void ComputeFieldOfView(const QList<TIndexSeries>& rows);
    // Pixel size and chip array of a FITS header (pixel size already divided by binning);
    // clears and refills the edits, then computes the field of view.
    void TakeFitsOptics(double pixelSize, int columns, int rows, const QList<TIndexSeries>& catalogue);

    bool InstallEnabled() const { return Range.IsSet() && Range.Missing > 0; }
    QString InstallCaption() const;  // "InstNumFil" with the count, or "InsSelIdx"

private:
    bool toReal(const QString& text, double& value) const;
    bool toInt(const QString& text, int& value) const;
    QLocale locale_;
    // The chip size last computed from the pixels (mm) and the rounded texts it was shown as.
    struct {
        QString WidthText, HeightText;
        double Width = 0, Height = 0;
    } exactChip_;
};
