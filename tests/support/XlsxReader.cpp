/*
 * Opens an .xlsx file with libzip and reads three XML entries: the first worksheet, the shared
 * string table and the style sheet. It turns them into a TXlsxSheet keyed by cell reference. The
 * style pass makes one TStyle per cellXfs entry, marking it boxed when its border entry styles all
 * four sides. The shared-string pass joins each si element's text runs into one string. The sheet
 * pass reads column widths, and for each cell its type, its alignment and border from its style
 * index, and its value, replacing shared-string indices with their text. Failures are put in Error
 * instead of being thrown.
 */
#include "XlsxReader.h"

#include <QFile>
#include <QList>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

// Returns empty when the entry is missing, cannot be opened or reads short, so callers treat an
// empty result as an absent entry.
QByteArray Entry(zip_t* archive, const char* name)
{
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) != 0)
        return QByteArray();
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (!file)
        return QByteArray();
    QByteArray data(qsizetype(stat.size), '\0');
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    return read == zip_int64_t(stat.size) ? data : QByteArray();
}

// Converts a 1-based column to letters in base 26 with no zero digit. For 28: (27 % 26) = 1 gives
// 'B', then 27 / 26 = 1 gives 'A', so the result is "AB". For 26 the result is "Z". For 0 or less
// it is empty.
QString ColumnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

// Skips the leading letters and reads the rest as a number: "AB12" gives 12, and a reference with
// no digits gives 0.
int RowOf(const QString& reference)
{
    qsizetype i = 0;
    while (i < reference.size() && reference.at(i).isLetter())
        ++i;
    return reference.mid(i).toInt();
}

struct TStyle {
    QString Alignment;
    bool Boxed = false;
};

// Borders are numbered by their order inside the borders element, so boxedBorders[i] says whether
// border i styled all four sides; xf entries refer to it by borderId. An xf whose borderId is past
// the borders read so far is not boxed.
QList<TStyle> ReadStyles(const QByteArray& xml)
{
    QList<bool> boxedBorders;
    QList<TStyle> styles;
    QXmlStreamReader r(xml);
    bool inBorders = false, inCellXfs = false;
    // Counts the sides of the current border that carry a non-empty style attribute; four means
    // boxed.
    int sidesDrawn = 0;
    while (!r.atEnd()) {
        r.readNext();
        const QStringView name = r.name();
        if (r.isStartElement()) {
            if (name == u"borders")
                inBorders = true;
            else if (name == u"cellXfs")
                inCellXfs = true;
            else if (inBorders && name == u"border")
                sidesDrawn = 0;
            else if (inBorders
                     && (name == u"left" || name == u"right" || name == u"top" || name == u"bottom")
                     && !r.attributes().value(QLatin1String("style")).isEmpty())
                ++sidesDrawn;
            else if (inCellXfs && name == u"xf") {
                TStyle style;
                const int border = r.attributes().value(QLatin1String("borderId")).toInt();
                // An absent borderId reads as 0, so such a style takes border 0's flag.
                style.Boxed = border < boxedBorders.size() && boxedBorders.at(border);
                styles.append(style);
            } else if (inCellXfs && name == u"alignment" && !styles.isEmpty())
                styles.last().Alignment = r.attributes().value(QLatin1String("horizontal")).toString();
        } else if (r.isEndElement()) {
            if (name == u"borders")
                inBorders = false;
            else if (name == u"cellXfs")
                inCellXfs = false;
            else if (inBorders && name == u"border")
                boxedBorders.append(sidesDrawn == 4);
        }
    }
    return styles;
}

// A rich-text si holds several t elements; their texts are joined into one entry. The position in
// the list is the index that "s" cells refer to.
QStringList ReadSharedStrings(const QByteArray& xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si")
            current.clear();
        else if (r.isStartElement() && r.name() == u"t")
            current += r.readElementText();
        else if (r.isEndElement() && r.name() == u"si")
            strings.append(current);
    }
    return strings;
}

}  // namespace

TXlsxCell TXlsxSheet::Cell(int row, int column) const
{
    // Builds the reference from a 1-based row and column: row 3, column 2 gives "B3". A cell that
    // is not present yields a default TXlsxCell.
    return Cells.value(ColumnLetters(column) + QString::number(row));
}

TXlsxSheet ReadXlsxSheet(const QString& path)
{
    TXlsxSheet sheet;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        sheet.Error = QStringLiteral("cannot open %1 as a zip archive (%2)").arg(path).arg(error);
        return sheet;
    }
    // Each entry is read into its own byte array before the archive closes. Only the first
    // worksheet is looked at.
    const QByteArray sheetXml = Entry(archive, "xl/worksheets/sheet1.xml");
    // A missing shared-string or style entry yields an empty list, so "s" cells get empty values
    // and every cell keeps its default alignment and border.
    const QStringList strings = ReadSharedStrings(Entry(archive, "xl/sharedStrings.xml"));
    const QList<TStyle> styles = ReadStyles(Entry(archive, "xl/styles.xml"));
    zip_close(archive);
    if (sheetXml.isEmpty()) {
        sheet.Error = QStringLiteral("no first sheet in %1").arg(path);
        return sheet;
    }

    QXmlStreamReader r(sheetXml);
    QString reference;
    TXlsxCell cell;
    while (!r.atEnd()) {
        r.readNext();
        // A col element gives one width to every column from min to max inclusive.
        if (r.isStartElement() && r.name() == u"col") {
            const int min = r.attributes().value(QLatin1String("min")).toInt();
            const int max = r.attributes().value(QLatin1String("max")).toInt();
            const double width = r.attributes().value(QLatin1String("width")).toDouble();
            for (int c = min; c <= max; ++c)
                sheet.ColumnWidths.insert(c, width);
        } else if (r.isStartElement() && r.name() == u"c") {
            reference = r.attributes().value(QLatin1String("r")).toString();
            cell = TXlsxCell();
            const QString type = r.attributes().value(QLatin1String("t")).toString();
            // A cell with no t attribute counts as a number.
            cell.Type = type.isEmpty() ? QStringLiteral("n") : type;
            const int style = r.attributes().value(QLatin1String("s")).toInt();
            // An absent s attribute means style 0. An index past the styles read leaves the
            // alignment empty and the cell unboxed.
            if (style < styles.size()) {
                cell.Alignment = styles.at(style).Alignment;
                cell.Boxed = styles.at(style).Boxed;
            }
        } else if (r.isStartElement() && (r.name() == u"v" || r.name() == u"t")) {
            const QString text = r.readElementText();
            if (cell.Type == u"s")
                cell.Value = strings.value(text.toInt());
            else
                cell.Value = text;
        } else if (r.isEndElement() && r.name() == u"c") {
            // Inline strings and "str" cells are reported as "s", so tests only compare string,
            // number and boolean types.
            if (cell.Type == u"inlineStr" || cell.Type == u"str")
                cell.Type = QStringLiteral("s");
            sheet.Cells.insert(reference, cell);
            // Rows is the highest row number seen, not a count: cells only in A1 and A5 give 5.
            sheet.Rows = qMax(sheet.Rows, RowOf(reference));
        }
    }
    // After an XML error the cells read before it are kept alongside the message.
    if (r.hasError())
        sheet.Error = r.errorString();
    return sheet;
}
