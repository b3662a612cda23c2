/*
 * Turns coordinates, catalogue values and the click readout into display text; the functions share
 * no state. ObjectInfoRows gathers the formatted values into labelled rows, each with a flag that
 * is false when its value is missing. A magnitude, distance or size of zero counts as unknown and
 * gives empty text.
 */
#include "view/SkyTexts.h"

#include "astro/AngleText.h"
#include "view/Catalog.h"
#include "view/ViewTexts.h"

namespace {

// Two decimals, then the zeros that end the fraction, then a point with nothing after it.
QString shortNumber(const QString& format, double value)
{
    // With "%2.2f": 12.50 gives "12.5" and 3.00 gives "3". Zeros are trimmed only after a point,
    // so "100" keeps its zeros.
    QString text = QString::asprintf(qPrintable(format), value).trimmed();
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

}  // namespace

QString ReadoutRaText(double ra)
{
    return DegToHMS(ra, QString(), QStringLiteral("::"));
}

QString ReadoutDecText(double dec)
{
    return DegToDMS(dec, QString(), QStringLiteral("::"), true, false);
}

QString ClickText(int mode, double ra, double dec)
{
    switch (mode) {
    case ClickMode::Decimal:
        // %f gives six decimals; three spaces separate RA and Dec.
        return QString::asprintf("%f   %f", ra, dec);
    case ClickMode::Sexagesimal:
        return DegToHMS(ra, QString(), QStringLiteral("::")) + QStringLiteral("   ")
               + DegToDMS(dec, QString(), QStringLiteral("::"), false, false);
    default:
        // Any other mode gives empty text.
        return QString();
    }
}

QString MemoLine(const QString& copied, QChar decimalSeparator)
{
    QString line = copied;
    // Every point is replaced: "12.5   -3.25" with ',' gives "12,5   -3,25".
    return line.replace(QLatin1Char('.'), decimalSeparator);
}

QString MagnitudeText(double magnitude)
{
    // An exact magnitude of 0 shows as empty.
    return magnitude == 0 ? QString() : shortNumber(QStringLiteral("%2.2f"), magnitude);
}

QString DistanceText(double distance)
{
    return distance == 0 ? QString()
                         : shortNumber(QStringLiteral("%2.2f"), distance) + QLatin1Char(' ') + ViewText(QStringLiteral("Mpcs"));
}

QString SizeText(double sizeA, double sizeB)
{
    // Both sizes are needed, unlike DeepSkyShape, which draws a circle when only the second is
    // missing.
    if (sizeA == 0 || sizeB == 0)
        return QString();
    auto one = [](double v) {
        // 12.0 gives "12" and 3.5 gives "3.5", so the text reads "12' x 3.5'".
        QString t = QString::asprintf("%3.1f", v).trimmed();
        if (t.endsWith(QLatin1String(".0")))
            t.chop(2);
        return t;
    };
    return one(sizeA) + QStringLiteral("' x ") + one(sizeB) + QLatin1Char('\'');
}

QList<TInfoRow> ObjectInfoRows(const TCatalogObject& object, const TObjectTypes& types)
{
    // Find may give null; the type row then has empty text, and its flag depends only on Type
    // being non-zero.
    const TObjectType* type = types.Find(object.Type);
    const QString magnitude = MagnitudeText(object.Magnitude);
    const QString distance = DistanceText(object.Distance);
    const QString size = SizeText(object.SizeA, object.SizeB);
    return {
        {QStringLiteral("LabLabObject"), object.Name, true},
        {QStringLiteral("LabLabRA"), DegToHMS(object.Ra, QString(), QStringLiteral("::")), true},
        {QStringLiteral("LabLabDec"), DegToDMS(object.Dec, QString(), QStringLiteral("::"), true, false), true},
        {QStringLiteral("LabLabType"), type ? type->Name : QString(), object.Type != 0},
        {QStringLiteral("LabLabSize"), size, !size.isEmpty()},
        {QStringLiteral("LabLabMagnitude"), magnitude, !magnitude.isEmpty()},
        {QStringLiteral("LabLabDistance"), distance, !distance.isEmpty()},
        {QStringLiteral("LabLabPGC"), QString::number(object.Pgc), object.Pgc != 0},
        {QStringLiteral("LabLabOtherNames"), object.OtherNames, !object.OtherNames.isEmpty()},
    };
}

QString ReadoutEpochText(double epoch)
{
    // Zero gives empty text, and any epoch other than 2000 reads JNow.
    if (epoch == 0)
        return {};
    return epoch == 2000.0 ? QStringLiteral("J2000") : QStringLiteral("JNow");
}

bool IsOnImage(double x, double y, int imageWidth, int imageHeight)
{
    // Half-open: on a 4000-wide image, x = 3999.9 is on it and x = 4000 is not.
    return x >= 0 && x < imageWidth && y >= 0 && y < imageHeight;
}
