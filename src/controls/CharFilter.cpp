/*
 * Implements the input checks as free functions over a text and a QLocale, with no state of their
 * own, so calls need no order. KeyPasses judges one typed character. ValueIsValid parses a whole
 * text by filter and tests it against optional bounds. ComboValueIsValid sends the value filters
 * on to ValueIsValid and applies the exact-list rule to the rest. The anonymous helpers read
 * bounds, the locale's separator and dates.
 */
#include "controls/CharFilter.h"

#include <QDate>

namespace CharFilter {

namespace {

bool IsDigit(QChar c)
{
    // Only ASCII digits count, so digits of other scripts that QChar::isDigit accepts are refused.
    return c >= u'0' && c <= u'9';
}

QChar DecimalSeparator(const QLocale& locale)
{
    // decimalPoint() returns a string, so only its first character is compared with a key; an
    // empty one falls back to ".".
    const QString point = locale.decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

bool Within(double value, const QVariant& minValue, const QVariant& maxValue)
{
    // A bound that is unset, or that does not convert to a number (ok stays false), limits
    // nothing; both bounds are inclusive.
    bool ok = false;
    if (minValue.isValid()) {
        const double min = minValue.toDouble(&ok);
        if (ok && value < min)
            return false;
    }
    if (maxValue.isValid()) {
        const double max = maxValue.toDouble(&ok);
        if (ok && value > max)
            return false;
    }
    return true;
}

QDate ToDate(const QVariant& bound)
{
    // A bound may be a QDate, a QDateTime (its date part) or an ISO "yyyy-MM-dd" text; anything
    // else gives an invalid date, which the caller treats as no bound.
    if (bound.typeId() == QMetaType::QDate)
        return bound.toDate();
    if (bound.typeId() == QMetaType::QDateTime)
        return bound.toDateTime().date();
    return QDate::fromString(bound.toString(), Qt::ISODate);
}

// A ten-character date in the locale's short form (with a four-digit year) or ISO form.
QDate ParseDate(const QString& text, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year pattern is widened so the ten-character text parses, e.g. "dd/MM/yy"
    // becomes "dd/MM/yyyy"; a pattern that already has "yyyy" is kept.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    for (const QString& f : {format, QStringLiteral("yyyy-MM-dd")}) {
        const QDate date = locale.toDate(text, f);
        if (date.isValid())
            return date;
    }
    return QDate();
}

}  // namespace

bool IsControlKey(QChar key)
{
    const ushort code = key.unicode();
    // Compared by code: 8 backspace, 9 tab, 13 return, 27 escape.
    return code == 8 || code == 9 || code == 13 || code == 27;
}

bool KeyPasses(CharFilterType filter, QChar key, const QLocale& locale)
{
    // Control keys are let through before the filter, so editing and leaving the control work
    // under every filter.
    if (IsControlKey(key))
        return true;
    switch (filter) {
    case chNumber: return IsDigit(key);
    case chDecimal: return IsDigit(key) || key == DecimalSeparator(locale);
    default: return true;
    }
}

bool EMailIsValid(const QString& text)
{
    const qsizetype at = text.indexOf(u'@');  // 0-based: the 1-based position is at + 1
    if (at < 1 || at == text.size() - 1)
        return false;
    if (text.indexOf(u'@', at + 1) >= 0)
        return false;
    if (text.indexOf(u'.', at + 2) < 0)
        return false;
    return !text.endsWith(u'.') && !text.contains(u',');
}

bool ValueIsValid(const QString& text, CharFilterType filter, const QVariant& minValue,
                  const QVariant& maxValue, const QLocale& locale)
{
    if (text.isEmpty())
        return true;
    switch (filter) {
    case chNumber: {
        bool ok = false;
        // Only plain base-10 text parses, so "12a" or "1 000" fails; the value goes to Within as a
        // double.
        const qlonglong value = text.toLongLong(&ok, 10);
        return ok && Within(double(value), minValue, maxValue);
    }
    case chDecimal: {
        bool ok = false;
        // The locale's own separator is used, so "3,5" passes under an Italian locale but not
        // under an English one.
        const double value = locale.toDouble(text, &ok);
        return ok && Within(value, minValue, maxValue);
    }
    case chDate: {
        // Only ten-character texts are dates, e.g. "05/03/2024"; "5/3/2024" is refused before it
        // is parsed.
        if (text.size() != 10)
            return false;
        const QDate date = ParseDate(text, locale);
        if (!date.isValid())
            return false;
        if (minValue.isValid() && ToDate(minValue).isValid() && date < ToDate(minValue))
            return false;
        if (maxValue.isValid() && ToDate(maxValue).isValid() && date > ToDate(maxValue))
            return false;
        return true;
    }
    case chEMail: return EMailIsValid(text);
    default: return true;
    }
}

bool ComboValueIsValid(const QString& text, CharFilterType filter, const QVariant& minValue,
                       const QVariant& maxValue, bool exactList, const QStringList& items,
                       const QLocale& locale)
{
    if (text.isEmpty())
        return true;
    // chDate, chNumber, chDecimal and chEMail check values of their own, so the item list plays no
    // part for them.
    if (filter >= chDate)
        return ValueIsValid(text, filter, minValue, maxValue, locale);
    if (exactList)
        return items.contains(text, Qt::CaseSensitive);
    return true;
}

}  // namespace CharFilter
