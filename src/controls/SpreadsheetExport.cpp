/*
 * Exports a TSheet to .xlsx through libxlsxwriter. WriteSpreadsheet checks the sheet limits and
 * that the target folder exists, then reserves a unique name beside the target and has WriteBook
 * fill it. WriteBook writes the titles, then each column's cells. On success the file gets
 * umask-based permissions and is renamed over the target; on any failure the partial file is
 * removed. TWorkbook makes sure a workbook left open on an early return is still closed.
 */
#include "controls/SpreadsheetExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The sheet's limits: rows, columns, characters in a cell.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr int MaxCellText = 32767;

uint8_t HorizontalAlign(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return LXW_ALIGN_RIGHT;
    if (alignment & Qt::AlignHCenter)
        return LXW_ALIGN_CENTER;
    return LXW_ALIGN_LEFT;
}

// Holds the library's workbook handle; Close hands back the result of writing the file, and the
// destructor closes only what Close has not.
class TWorkbook {
public:
    explicit TWorkbook(const QByteArray& path)
        : book_(workbook_new(path.constData()))
    {
    }
    ~TWorkbook()
    {
        if (book_)
            workbook_close(book_);  // only on a failed export; the result is discarded
    }
    lxw_workbook* Get() const { return book_; }
    lxw_error Close()
    {
        const lxw_error result = workbook_close(book_);
        // Cleared so the destructor does not close the same workbook twice.
        book_ = nullptr;
        return result;
    }

private:
    lxw_workbook* book_;
};

QString ErrorText(lxw_error code)
{
    return QString::fromUtf8(lxw_strerror(code));
}

lxw_error WriteCell(lxw_worksheet* sheet, int row, int column, const QVariant& value,
                    lxw_format* format)
{
    lxw_error result = LXW_NO_ERROR;
    switch (value.typeId()) {
    // An invalid QVariant leaves the cell empty.
    case QMetaType::UnknownType:
        return LXW_NO_ERROR;
    case QMetaType::Bool:
        result = worksheet_write_boolean(sheet, row, column, value.toBool(), format);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // Every numeric type is written as a double, the sheet's only number type.
        result = worksheet_write_number(sheet, row, column, value.toDouble(), format);
        break;
    default: {
        if (value.isNull())
            return LXW_NO_ERROR;
        // Text is cut to 32767 UTF-16 units before UTF-8 encoding, and a null non-numeric value
        // leaves the cell empty.
        const QByteArray text = value.toString().left(MaxCellText).toUtf8();
        result = worksheet_write_string(sheet, row, column, text.constData(), format);
        break;
    }
    }
    return result;
}

TResult WriteBook(const QString& path, const TSheet& sheet)
{
    TWorkbook book(QFile::encodeName(path));
    if (!book.Get())
        return TResult::Failure(QStringLiteral("Cannot create %1").arg(path));
    lxw_worksheet* ws = workbook_add_worksheet(book.Get(), nullptr);
    lxw_format* title = workbook_add_format(book.Get());
    if (!ws || !title)
        return TResult::Failure(QStringLiteral("Cannot create the sheet"));
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_border(title, LXW_BORDER_THIN);

    // Each column gets a cell format of its own, carrying its alignment. That format is the
    // column's default and is also used for every cell written in it.
    for (int c = 0; c < sheet.Columns.size(); ++c) {
        const TSheetColumn& column = sheet.Columns.at(c);
        lxw_format* cells = workbook_add_format(book.Get());
        if (!cells)
            return TResult::Failure(QStringLiteral("Cannot create the sheet"));
        format_set_align(cells, HorizontalAlign(column.Alignment));
        // The title row is written only when the column width was set, and the first error ends
        // the export.
        lxw_error result = worksheet_set_column(ws, c, c, column.Width, cells);
        if (result == LXW_NO_ERROR) {
            const QByteArray text = column.Title.left(MaxCellText).toUtf8();
            result = worksheet_write_string(ws, 0, c, text.constData(), title);
        }
        if (result != LXW_NO_ERROR)
            return TResult::Failure(ErrorText(result));
        for (int r = 0; r < sheet.Rows.size(); ++r) {
            const QVariantList& row = sheet.Rows.at(r);
            // A row shorter than the column list leaves the missing cells empty.
            if (c >= row.size())
                continue;
            // Data row r goes to sheet row r + 1, because row 0 holds the titles.
            if (const lxw_error written = WriteCell(ws, r + 1, c, row.at(c), cells); written != LXW_NO_ERROR)
                return TResult::Failure(ErrorText(written));
        }
    }
    // Only here is the file written out, so errors of the write itself appear in this result.
    const lxw_error closed = book.Close();
    if (closed != LXW_NO_ERROR)
        return TResult::Failure(ErrorText(closed));
    return {};
}

mode_t CurrentUmask()
{
    // Read where the kernel shows it, so the process's umask is never changed, not even
    // for a moment; umask() itself only where that is not shown.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The status line reads like "Umask:\t0022"; the value is parsed as octal and
                // masked to the permission bits.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    }
    // umask() can only be read by setting it, so a value is set and the old one is put back at
    // once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

TResult WriteSpreadsheet(const QString& path, const TSheet& sheet)
{
    // The title row takes one sheet row, so at most 1048575 records fit.
    if (sheet.Columns.size() > MaxColumns || sheet.Rows.size() + 1 > MaxRows)
        return TResult::Failure(QStringLiteral("Too many rows or columns for a spreadsheet"));
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        return TResult::Failure(QStringLiteral("The folder %1 does not exist").arg(target.absolutePath()));
    QString partial;
    {
        // The pattern puts the unique part before ".part", so the reserved name sits in the
        // target's own folder. That keeps rename within one file system.
        QTemporaryFile reserve(target.absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
        // Auto-removal is off, so the reserved file survives the end of this block and holds its
        // name until the workbook is written over it.
        reserve.setAutoRemove(false);
        if (!reserve.open())
            return TResult::Failure(
                QStringLiteral("Cannot write in %1: %2").arg(target.absolutePath(), reserve.errorString()));
        partial = reserve.fileName();
    }
    if (TResult book = WriteBook(partial, sheet); book.Failed()) {
        QFile::remove(partial);
        return book;
    }
    // The temporary file is private (0600); the workbook is the user's like any file the
    // user makes, so it gets the permissions the user's umask gives.
    ::chmod(QFile::encodeName(partial).constData(), 0666 & ~CurrentUmask());
    // On POSIX, rename replaces an existing target in one step, so readers see either the old file
    // or the complete new one.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        QFile::remove(partial);
        return TResult::Failure(QStringLiteral("Cannot write %1").arg(target.absoluteFilePath()));
    }
    return {};
}
