#pragma once
// The run-time texts of the alignment procedure, by key, with their English defaults. The
// window registers them for translation and hands the procedure its lookup; the core
// falls back to the defaults.
#include <QList>
#include <QString>

struct TAlignText {
    int Kind;  // text kind of the translation store (see i18n)
    const char* Key;
    const char* Default;
    const char* Caption;  // messages only
};

const QList<TAlignText>& AlignTexts();
QString AlignDefaultText(const QString& key);
