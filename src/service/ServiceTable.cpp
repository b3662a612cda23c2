#include "service/ServiceTable.h"

#include "service/JsonPullReader.h"

#include <QStringDecoder>

namespace {

using TToken = TJsonPullReader::TToken;

bool keptAsIs(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
        return true;
    default:
        return false;
    }
}


// One JSON string with the characters JSON requires escaped.
void appendJsonString(QByteArray& out, const QByteArray& ascii)
{
    out.append('"');
    for (const char c : ascii) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
}

void appendArray(QByteArray& out, const QStringList& texts)
{
    out.append('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendJsonString(out, ServiceUrlEncode(texts.at(i)));
    }
    out.append(']');
}

// The cells of one array; the reader has just returned its BeginArray.
TExpected<QStringList> readCells(TJsonPullReader& reader)
{
    using TCells = TExpected<QStringList>;
    QStringList cells;
    for (;;) {
        const TToken t = reader.Next();
        QString decoded;
        switch (t) {
        case TToken::EndArray:
            return cells;
        case TToken::String:
            if (!ServiceUrlDecode(reader.Text().toUtf8(), decoded))
                return TCells::Failure(QStringLiteral("A cell is not a valid URL-encoded text"));
            cells.append(decoded);
            break;
        case TToken::Number:
            cells.append(reader.Text());
            break;
        case TToken::True:
        case TToken::False:
            cells.append(t == TToken::True ? QStringLiteral("True") : QStringLiteral("False"));
            break;
        case TToken::Error:
            return TCells::Failure(reader.ErrorText());
        default:
            return TCells::Failure(QStringLiteral("A cell is not a text"));
        }
    }
}

}  // namespace

QByteArray ServiceUrlEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keptAsIs(c)) {
            out.append(c);
        } else if (c == ' ') {
            out.append('+');
        } else {
            const auto b = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return out;
}

bool ServiceUrlDecode(QByteArrayView encoded, QString& text)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            if (i + 2 >= encoded.size())
                return false;
            const int high = HexDigitValue(encoded[i + 1]);
            const int low = HexDigitValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return false;
            bytes.append(char((high << 4) | low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    text = decoded;
    return true;
}

QByteArray WriteServiceTable(const TServiceTable& table)
{
    QByteArray out("{\"Fields\":");
    appendArray(out, table.Fields);
    for (const QStringList& row : table.Rows) {
        out.append(",\"Values\":");
        appendArray(out, row);
    }
    out.append('}');
    return out;
}

TExpected<TServiceTable> ReadServiceTable(TJsonPullReader& reader)
{
    using TRead = TExpected<TServiceTable>;
    TServiceTable table;
    bool header = true;
    for (;;) {
        TToken t = reader.Next();
        if (t == TToken::EndObject)
            break;
        if (t == TToken::Error)
            return TRead::Failure(reader.ErrorText());
        // t is a pair name; its value must be an array of cells.
        t = reader.Next();
        if (t == TToken::Error)
            return TRead::Failure(reader.ErrorText());
        if (t != TToken::BeginArray)
            return TRead::Failure(header ? QStringLiteral("The column names are not a list")
                                         : QStringLiteral("Row %1 is not a list").arg(table.Rows.size() + 1));
        const TExpected<QStringList> cells = readCells(reader);
        if (cells.Failed())
            return TRead::Failure(cells.Error());
        if (header) {
            if (cells->isEmpty())
                return TRead::Failure(QStringLiteral("The table has no column"));
            table.Fields = *cells;
            header = false;
        } else {
            if (cells->size() != table.Fields.size())
                return TRead::Failure(QStringLiteral("Row %1 has %2 cells for %3 columns")
                                          .arg(table.Rows.size() + 1)
                                          .arg(cells->size())
                                          .arg(table.Fields.size()));
            table.Rows.append(*cells);
        }
    }
    if (header)
        return TRead::Failure(QStringLiteral("The table has no column names"));
    return table;
}

TExpected<TServiceTable> ParseServiceTable(QByteArrayView json)
{
    using TRead = TExpected<TServiceTable>;
    TJsonPullReader reader(json);
    const TToken t = reader.Next();
    if (t != TToken::BeginObject)
        return TRead::Failure(t == TToken::Error ? reader.ErrorText() : QStringLiteral("The text is not a table"));
    TRead table = ReadServiceTable(reader);
    if (table.Failed())
        return table;
    if (reader.Next() != TToken::End)
        return TRead::Failure(reader.ErrorText().isEmpty() ? QStringLiteral("Text after the table")
                                                           : reader.ErrorText());
    return table;
}
