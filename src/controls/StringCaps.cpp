/*
 * Applies the letter-case filters to a whole text and returns a new string. CapitaliseWords walks
 * runs of letters: any non-letter, digits included, separates words. It raises only the first
 * letter of each word and leaves the rest as typed.
 */
#include "controls/StringCaps.h"

#include <QSet>

namespace {

// Words that stay in lower case inside a name ("Parco del Po", "Isle of Man").
bool IsLinkingWord(const QString& word)
{
    static const QSet<QString> words = {
        "a", "al", "alla", "con", "da", "dal", "dalla", "de", "dei", "degli", "del", "della",
        "delle", "di", "e", "ed", "in", "la", "le", "o", "od", "per", "su", "tra", "fra",
        "and", "at", "of", "on", "or", "the", "van", "von"};
    // Compared in lower case, so "Of" and "OF" are linking words too.
    return words.contains(word.toLower());
}

QString CapitaliseWords(const QString& text, bool keepLinkingWords)
{
    QString result = text;
    qsizetype i = 0;
    bool first = true;
    while (i < result.size()) {
        while (i < result.size() && !result.at(i).isLetter())
            ++i;
        qsizetype end = i;
        while (end < result.size() && result.at(end).isLetter())
            ++end;
        if (i < end) {
            const QString word = result.mid(i, end - i);
            // The first word is always raised, even when it is a linking word: "o'neil" gives
            // "O'Neil", and "isle of man" gives "Isle of Man" with linking words kept, "Isle Of
            // Man" without.
            if (first || !keepLinkingWords || !IsLinkingWord(word))
                result[i] = result.at(i).toUpper();
            first = false;
        }
        i = end;
    }
    return result;
}

}  // namespace

QString TStringCaps::Filter(const QString& text, CharFilterType filter)
{
    switch (filter) {
    case chOneCap:
        if (text.isEmpty())
            return text;
        // Raises the first character whatever it is, so a leading space or digit stays as it was
        // and the first letter after it is not raised.
        return text.left(1).toUpper() + text.mid(1);
    case chAllCaps: return text.toUpper();
    case chFirstCap: return CapitaliseWords(text, false);
    case chFirstCapCong: return CapitaliseWords(text, true);
    default: return text;
    }
}
