/*
 * Looks up rows of a fixed list by key with a linear scan. Texts and captions come from the lent
 * source when it answers, else from the row's UTF-8 defaults.
 */
#include "i18n/TextTable.h"

TTextTable::TTextTable(QList<TTextRow> rows)
    : rows_(std::move(rows))
{
}

const TTextRow* TTextTable::Row(const QString& key) const
{
    // The first row with the key wins, so a later row with a duplicate key is never found.
    for (const TTextRow& row : rows_)
        if (key == QLatin1String(row.Key))
            return &row;
    return nullptr;
}

QString TTextTable::Text(const QString& key) const
{
    const TTextRow* row = Row(key);
    // An unknown key comes back as itself, so the caller still has something to show.
    if (!row)
        return key;
    QString text;
    if (source_ && source_(key, text))
        return text;
    return QString::fromUtf8(row->Default);
}

QString TTextTable::Caption(const QString& key) const
{
    const TTextRow* row = Row(key);
    // An empty Caption means the message has none; this is checked before the source is asked, so
    // a source cannot add a caption.
    if (!row || !*row->Caption)
        return QString();
    QString text;
    if (source_ && source_(key + QStringLiteral("Capt"), text))
        return text;
    return QString::fromUtf8(row->Caption);
}

int TTextTable::Flags(const QString& key) const
{
    const TTextRow* row = Row(key);
    return row ? row->Flags : 0;
}

void TTextTable::SetSource(const void* owner, TTextSource source)
{
    owner_ = owner;
    source_ = std::move(source);
}

void TTextTable::ClearSource(const void* owner)
{
    // A different owner leaves both the owner and the source untouched.
    if (owner_ != owner)
        return;
    owner_ = nullptr;
    source_ = {};
}
