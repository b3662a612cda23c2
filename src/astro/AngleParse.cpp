/*
 * Strips one leading sign, cuts the rest at runs of blanks, colons or unit marks, and adds each
 * part divided by 60 to the power of its place, so the sign applies to the whole angle.
 */
#include "astro/AngleParse.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

bool ParseSexagesimal(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    double sign = 1;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QChar(0x2212))) {
        sign = -1;
        t = t.mid(1).trimmed();
    } else if (t.startsWith(QLatin1Char('+'))) {
        t = t.mid(1).trimmed();
    }
    static const QRegularExpression separators(
        QStringLiteral("[\\s:hHmMsSdD\u00B0'\"\u2032\u2033]+"));
    QStringList parts = t.split(separators, Qt::SkipEmptyParts);
    // A unit mark may end the text ("2h30m"): split leaves nothing behind it.
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^\\d+([.,]\\d*)?$|^[.,]\\d+$"));
    double parsed = 0;
    double unit = 1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        const bool last = i == parts.size() - 1;
        // Only the last part may carry a fraction: "2.5 30" fails, while "2 30.5" gives 2 +
        // 30.5/60.
        if (!(last ? decimal : whole).match(part).hasMatch())
            return false;
        part.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double n = part.toDouble(&ok);
        if (!ok || !std::isfinite(n) || (i > 0 && n >= 60))
            return false;
        // Example: "-2:30:36" adds 2 + 30/60 + 36/3600 = 2.51, and the sign then makes it -2.51.
        parsed += n / unit;
        unit *= 60;
    }
    value = sign * parsed;
    return true;
}
