/*
 * Checks units, minutes and seconds in that order and returns the first box that fails; only when
 * all three pass are they summed and checked against the limit of the whole angle.
 */
#include "astro/AngleFields.h"

TAngleFieldCheck CheckAngleFields(const QString& units, const QString& minutes,
                                  const QString& seconds, int limit, bool limitIncluded)
{
    const QString texts[3] = {units.trimmed(), minutes.trimmed(), seconds.trimmed()};
    // Example: hours with limit 24 excluded let the first box hold 0 to 23; a latitude with limit
    // 90 included lets it hold 90.
    const int maxima[3] = {limitIncluded ? limit : limit - 1, 59, 59};
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        TAngleFieldCheck check;
        check.Box = i;
        check.Text = texts[i];
        check.Max = maxima[i];
        bool ok = false;
        values[i] = texts[i].toInt(&ok);
        // The empty test comes before the ok test because toInt also fails on empty text, which
        // would otherwise read as NotWhole.
        if (texts[i].isEmpty())
            check.Fault = AngleFieldFault::Empty;
        else if (!ok)
            check.Fault = AngleFieldFault::NotWhole;
        else if (values[i] < 0)
            check.Fault = AngleFieldFault::Negative;
        else if (values[i] > maxima[i])
            check.Fault = AngleFieldFault::AboveMax;
        if (check.Fault != AngleFieldFault::None)
            return check;
    }
    TAngleFieldCheck check;
    check.Value = values[0] + values[1] / 60.0 + values[2] / 3600.0;
    // 90 deg 00' 30" passes box by box but lies past the pole.
    if (check.Value > limit || (!limitIncluded && check.Value >= limit)) {
        check.Fault = AngleFieldFault::BeyondLimit;
        check.Text = QStringLiteral("%1 %2 %3").arg(texts[0], texts[1], texts[2]);
        check.Max = limit;
        check.Value = 0;
    }
    return check;
}
