/*
 * Splits a latitude or longitude, as DegToDMS writes it, into sign, degrees, minutes and seconds
 * by fixed character positions, and writes a UTC offset as signed whole hours.
 */
#include "settings/LocationText.h"

#include "astro/AngleText.h"

#include <cstdlib>

TSiteAngleFields SiteAngleFields(double value, bool longitude)
{
    // "+451230" or "-0071500": sign, degrees, minutes, seconds.
    const QString text = DegToDMS(value, QString(), QString(), true, longitude);
    const int degreeDigits = longitude ? 3 : 2;
    TSiteAngleFields fields;
    fields.Negative = text.startsWith(QLatin1Char('-'));
    fields.Degrees = text.mid(1, degreeDigits).toInt();
    fields.Minutes = text.mid(1 + degreeDigits, 2).toInt();
    // Longitude example: "-0071500" gives Negative true, Degrees 7 from "007", Minutes 15 and
    // Seconds 0.
    fields.Seconds = text.mid(3 + degreeDigits, 2).toInt();
    return fields;
}

QString UtcOffsetText(int offsetSeconds)
{
    const int hours = offsetSeconds / 3600;  // toward zero: +5:30 is 5 whole hours
    return QString::asprintf("%c%02d", offsetSeconds >= 0 ? '+' : '-', std::abs(hours));
}
