/*
 * Turns a solve result and the settings into the texts of the results panel and the status bar.
 * Numbers are formatted in the default locale, and zero values become "n/a".
 */
#include "app/ResultDisplay.h"

#include "astro/AngleText.h"
#include "i18n/TextKind.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"

#include <QLocale>

namespace {

// Zero stands for an unknown value: orNa(529, " mm") gives "529 mm", and orNa(0, " mm") gives
// "n/a".
QString orNa(int value, const QString& unit)
{
    return value == 0 ? QStringLiteral("n/a") : QString::number(value) + unit;
}

}  // namespace

QString EpochText(int coordType)
{
    return coordType == 1 ? QStringLiteral("J2000") : QStringLiteral("JNow");
}

QString PixelSizeText(double pixelSize)
{
    // QString::number always writes '.', so trimming can look for that character; for example 3.80
    // becomes "3.8", and 10.00 becomes "10." and then "10".
    QString text = QString::number(pixelSize, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // The locale's separator is put in only after trimming, so a separator that is a comma can
    // never be taken for the '.' that the code looks for.
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint()).trimmed();
}

QString SecondsText(int milliseconds)
{
    // Dividing by 1000.0 keeps the fraction: 12345 ms becomes 12.345 and is shown as "12.3".
    return QLocale().toString(milliseconds / 1000.0, 'f', 1).trimmed();
}

TResultFields ResultFields(const TSolverOutput& r, const TProgramSettings& settings,
                           const QString& mmText)
{
    TResultFields f;
    f.Epoch = EpochText(settings.CoordType);
    // Right ascension arrives in degrees and is divided by 15 to give hours. With empty separators
    // the text is read by position, two characters each for hours, minutes and seconds.
    const QString ra = HoursToHMS(r.RightAscension / 15.0, QString(), QString());
    f.RaHour = ra.mid(0, 2);
    f.RaMin = ra.mid(2, 2);
    f.RaSec = ra.mid(4, 2);
    const QString dec = DegToDMS(r.Declination, QString(), QString(), true, false);
    // The declination text begins with its sign, so the degree field takes three characters
    // ("+dd") before the two-character minute and second fields.
    f.DecDeg = dec.mid(0, 3);
    f.DecMin = dec.mid(3, 2);
    f.DecSec = dec.mid(5, 2);
    f.ImageW = QString::number(r.Width);
    f.ImageH = QString::number(r.Height);
    f.Scale = QLocale().toString(r.Scale, 'f', 3).trimmed() + QStringLiteral(" arcsec/px");
    f.Pixel = PixelSizeText(r.PixelSize) + QStringLiteral(" \u00B5m");
    f.Rotation = FormatAngle(settings.AngleMode, settings.AngleSexagesimal, r.Rotation);
    f.Focal = orNa(r.FocalLength, QLatin1Char(' ') + mmText);
    f.FovW = orNa(r.FOVWidth, QStringLiteral(" '"));
    f.FovH = orNa(r.FOVHeight, QStringLiteral(" '"));
    return f;
}

QString MountPositionText(const QString& templateText, double ra, double dec)
{
    // ra is in degrees, so it is divided by 15 to give hours before it is formatted.
    QString text = FillPlaceholder(templateText, QStringLiteral("RA"),
                                   HoursToHMS(ra / 15.0, QString(), QStringLiteral(":: ")));
    return FillPlaceholder(text, QStringLiteral("Dec"),
                           DegToDMS(dec, QString(), QStringLiteral(":: "), false, false));
}

QString SolvedStatusText(const TSolverOutput& result, const QString& solvedTemplate,
                         const QString& fromLogText)
{
    // A solution from the log took no solving: its stored time belongs to the first run.
    if (result.FromLog())
        return fromLogText;
    return FillPlaceholder(solvedTemplate, QStringLiteral("Seconds"), SecondsText(result.SolvedTime));
}
