#pragma once
// Texts of sky positions and deep-sky objects as the image browser shows them.
#include <QList>
#include <QString>

struct TCatalogObject;
class TObjectTypes;

// The pointer readout: hours:minutes:seconds, and signed degrees:minutes:seconds.
QString ReadoutRaText(double ra);
QString ReadoutDecText(double dec);
// The epoch the readout's positions are of: "J2000" for epoch 2000, "JNow" otherwise;
// empty while there is no solution (epoch 0).
QString ReadoutEpochText(double epoch);
// Whether a scene point lies on an image of that size: the readout shows a position only
// there.
bool IsOnImage(double x, double y, int imageWidth, int imageHeight);

namespace ClickMode {
constexpr int Nothing = 0;
constexpr int Decimal = 1;
constexpr int Sexagesimal = 2;
}  // namespace ClickMode

// What a click copies: decimal degrees with a point ("100.216000   9.832000") or
// sexagesimal ("06:40:51   09:49:55"); empty for mode 0.
QString ClickText(int mode, double ra, double dec);
// A copied text as the coordinate memo lists it: points become the user's decimal separator.
QString MemoLine(const QString& copied, QChar decimalSeparator);

// "%2.2f" without trailing zeros (10.00 -> "10", 8.50 -> "8.5"); empty for 0.
QString MagnitudeText(double magnitude);
// The same followed by " Mpc"; empty for 0.
QString DistanceText(double distance);
// "5' x 3.2'"; empty when either size is 0.
QString SizeText(double sizeA, double sizeB);

// One row of the object information window: the caption's control name, the value, and
// whether the row is shown.
struct TInfoRow {
    QString Caption;  // control name of the caption label ("LabLabObject", ...)
    QString Value;
    bool Shown = true;
};
QList<TInfoRow> ObjectInfoRows(const TCatalogObject& object, const TObjectTypes& types);
