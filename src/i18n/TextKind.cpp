/*
 * Small text helpers for translation: a kind code's display name, case-insensitive placeholder
 * filling and trimming of control characters.
 */
#include "i18n/TextKind.h"

QString TextKindName(int kind)
{
    // The order follows the TextKind codes, so index 4 gives "Button".
    static const char* const names[TextKindCount] = {
        "Text", "Label", "Hint", "Column", "Button", "Panel",
        "Check", "Selection", "Menu", "Message", "StatusBar"};
    if (kind < 0 || kind >= TextKindCount)
        return QString();
    return QString::fromLatin1(names[kind]);
}

QString FillPlaceholder(QString text, const QString& name, const QString& value)
{
    // "<Name>" and "<NAME>" both match name "name".
    return text.replace(QLatin1Char('<') + name + QLatin1Char('>'), value, Qt::CaseInsensitive);
}

QString TrimControlChars(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // " \tOK\n" gives "OK"; an all-blank text gives an empty string.
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}
