#pragma once
// The table form in which the web service and Orvane exchange rows (languages, translated
// texts, solve statistics, the last versions): one JSON object whose first pair, named
// "Fields", lists the column names, followed by one pair named "Values" per row. Every name
// and cell is a URL-encoded text. Pair names repeat, so the object is read with
// TJsonPullReader, never with QJsonObject (which keeps one pair per name).
//
// Orvane on Linux has no ANSI code page: every text is encoded from its UTF-8 form, which
// for the translated texts is what the service has always received.
//
// QtCore only, like the reader, so the fuzz target builds it alone.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/Result.h"

class TJsonPullReader;

struct TServiceTable {
    QStringList Fields;
    QList<QStringList> Rows;  // every row has as many cells as Fields

    // Position of a column, -1 when the table has none of that name.
    int Column(const QString& name) const { return int(Fields.indexOf(name)); }
    bool operator==(const TServiceTable&) const = default;
};

// Letters, digits and ! $ ' ( ) * - . @ _ stay; a blank becomes "+"; every other byte of the
// UTF-8 form becomes "%XX".
QByteArray ServiceUrlEncode(const QString& text);
// The reverse; false (and text untouched) for a malformed "%" sequence or bytes that are
// not UTF-8.
bool ServiceUrlDecode(QByteArrayView encoded, QString& text);

// The JSON text of a table (names and cells encoded).
QByteArray WriteServiceTable(const TServiceTable& table);

// Reads one table whose BeginObject token the reader has just returned, up to and
// including its EndObject. The first pair is the header whatever its name; each later pair
// is a row. Cells may be strings, numbers or booleans (as "True"/"False"). A row whose cell
// count differs from the header's, a header with no column, a cell of another kind or a
// text that does not decode is a failure, with the reason.
TExpected<TServiceTable> ReadServiceTable(TJsonPullReader& reader);
// A whole document that is one table.
TExpected<TServiceTable> ParseServiceTable(QByteArrayView json);
