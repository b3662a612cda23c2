#include "astro/AngleText.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Whole part toward zero, as an int; values that are not numbers or do not fit give the
// nearest int instead of undefined behaviour.
int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// A non-negative angle split into whole units, minutes and seconds, rounded to the whole
// second so that a value a hair below a minute shows the next minute, not 59.
struct TSexagesimal {
    int Whole = 0;
    int Minutes = 0;
    int Seconds = 0;
};

TSexagesimal SplitSeconds(double magnitude)
{
    if (!std::isfinite(magnitude))
        return {TruncToInt(magnitude), 0, 0};
    const double total = std::round(magnitude * 3600.0);
    const double whole = std::floor(total / 3600.0);
    const double rest = total - whole * 3600.0;
    const int minutes = static_cast<int>(rest / 60.0);
    return {TruncToInt(whole), minutes, static_cast<int>(rest - minutes * 60.0)};
}

struct TSeparators {
    QString First;
    QString Second;
    QString Third;
};

// Splits the separators text into three equal parts; two characters get a blank
// appended first ("::" reads as ":", ":", " ").
TSeparators SplitSeparators(const QString& separators)
{
    QString text = separators;
    if (!text.isEmpty() && text.size() == 2)
        text += QLatin1Char(' ');
    const qsizetype n = text.size() / 3;
    return {text.mid(0, n), text.mid(n, n), text.mid(2 * n, n)};
}

QString FillPattern(const char* firstField, const TSeparators& sep, int a, int b, int c)
{
    // Separators are user text: they are joined around the numbers, never used as format.
    return QString::asprintf(firstField, a) + sep.First + QString::asprintf("%02d", b)
           + sep.Second + QString::asprintf("%02d", c) + sep.Third;
}

// The sign letter for a value: the first letter for >= 0, the second for < 0.
QString SignLetter(const QString& signLetters, double value)
{
    const qsizetype index = value >= 0.0 ? 0 : 1;
    if (index >= signLetters.size())
        return {};
    return signLetters.mid(index, 1);
}

}  // namespace

QString DegToDMS(double value, const QString& signLetters, const QString& separators,
                 bool plusSign, bool threeDigits)
{
    const TSeparators sep = SplitSeparators(separators);

    // Rounded to the whole second shown; 59.6" carries into the minute and the degree.
    const TSexagesimal parts = SplitSeconds(std::fabs(value));
    const int d = value < 0.0 ? -parts.Whole : parts.Whole;
    const int m = parts.Minutes;
    const int s = parts.Seconds;

    QString text = FillPattern(threeDigits ? "%03d" : "%02d", sep, d, m, s);

    // printf counts the minus sign in the field width, so "-5" fills "%02d" without a
    // leading zero; give such texts the zero back.
    if (text.startsWith(QLatin1Char('-'))) {
        const qsizetype len = text.size();
        const qsizetype trimmedLen = text.trimmed().size();
        const bool repair = threeDigits ? (len == 7 || trimmedLen == 7)
                                        : (len == 6 || trimmedLen == 8);
        if (repair)
            text.replace(0, 1, QStringLiteral("-0"));
    }
    // Between -1 and 0 the degree field is 0 and would lose the sign.
    if (value < 0.0 && d == 0)
        text.prepend(QLatin1Char('-'));

    if (!signLetters.isEmpty())
        text += QLatin1Char(' ') + SignLetter(signLetters, value);
    if (plusSign && value >= 0.0)
        text.prepend(QLatin1Char('+'));
    return text.trimmed();
}

QString HoursToHMS(double hours, const QString& signLetters, const QString& separators)
{
    const TSeparators sep = SplitSeparators(separators);

    TSexagesimal parts = SplitSeconds(std::fabs(hours));
    // A time of day (a right ascension) that rounds up to 24 h is 0 h again.
    if (hours >= 0.0 && hours < 24.0 && parts.Whole == 24)
        parts.Whole = 0;
    const int h = hours < 0.0 ? -parts.Whole : parts.Whole;
    const int m = hours < 0.0 ? -parts.Minutes : parts.Minutes;
    const int s = hours < 0.0 ? -parts.Seconds : parts.Seconds;

    QString text = FillPattern("%02d", sep, h, m, s);
    if (!signLetters.isEmpty())
        text += QLatin1Char(' ') + SignLetter(signLetters, hours);
    return text.trimmed();
}

QString DegToHMS(double degrees, const QString& signLetters, const QString& separators)
{
    return HoursToHMS(degrees / 15.0, signLetters, separators);
}

QString FormatAngle(int kind, bool sexagesimal, double value)
{
    if (value == 0.0)
        return QStringLiteral("n/a");
    double shown;
    if (kind == 1)
        shown = value;
    else if (kind == 2)
        shown = ShiftHalfTurn(value);
    else
        return {};

    if (sexagesimal) {
        const QString separators = QStringLiteral("\u00B0 ' \" ");
        return DegToDMS(shown, QString(), separators, false, false).trimmed();
    }
    QString text = QString::asprintf("%3.2f", shown) + QChar(0x00B0);
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text.trimmed();
}

double ShiftHalfTurn(double angle)
{
    const double r = angle + 180.0;
    if (r < 0.0)
        return angle + 360.0;
    return r;
}

QString AzimuthQuadrant(double azimuth)
{
    if (azimuth >= 0.0 && azimuth < 90.0)
        return QStringLiteral("NE");
    if (azimuth >= 90.0 && azimuth < 180.0)
        return QStringLiteral("SE");
    if (azimuth >= 180.0 && azimuth < 270.0)
        return QStringLiteral("SW");
    if (azimuth >= 270.0 && azimuth < 360.0)
        return QStringLiteral("NW");
    return {};
}
