#pragma once
// The texts of the main window's results panel and status bar, from a solve result. Pure
// functions, so every format can be checked without a window.
#include <QString>

class TProgramSettings;
struct TSolverOutput;

// One text per field of the results panel.
struct TResultFields {
    QString RaHour, RaMin, RaSec;     // "hh", "mm", "ss"
    QString DecDeg, DecMin, DecSec;   // "+dd" / "-dd", "mm", "ss"
    QString ImageW, ImageH;           // pixels
    QString FovW, FovH;               // "233 '", or "n/a" for 0
    QString Focal;                    // "529 mm", or "n/a" for 0
    QString Scale;                    // "1.950 arcsec/px"
    QString Pixel;                    // "3.8 µm"
    QString Rotation;                 // camera or position angle, "n/a" for 0
    QString Epoch;                    // "J2000" / "JNow"
};

// mmText: the unit after the focal length (the text of "mm" in the user's language).
// Numbers use the default locale's decimal separator.
TResultFields ResultFields(const TSolverOutput& result, const TProgramSettings& settings,
                           const QString& mmText);

// "J2000" for CoordType 1, "JNow" otherwise.
QString EpochText(int coordType);
// A pixel size with two decimals, trailing zeros and then a trailing separator removed
// ("10", "3.8", "4.25").
QString PixelSizeText(double pixelSize);
// Milliseconds as seconds with one decimal ("12.3").
QString SecondsText(int milliseconds);
// The mount's position for the status bar template ("<RA>", "<Dec>"; degrees).
QString MountPositionText(const QString& templateText, double ra, double dec);
// The status bar after a solution: the "SolvSecs" template with the solve's seconds, or
// the text that says the answer came from the solve log.
QString SolvedStatusText(const TSolverOutput& result, const QString& solvedTemplate,
                         const QString& fromLogText);
