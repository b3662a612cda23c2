/*
 * Prepares the files around the solver with free functions. ImageForSolver files an upload as FITS
 * or JPEG, converting other readable formats to a grayscale JPEG. StoredImageWidth reads a stored
 * image's size, FitsHeaderFile writes a header-only FITS, and RecordsWithTan replaces the TAN
 * values in header records. WriteFitsWithWcs writes an image as FITS with the given records. Every
 * header card goes through record80, so cards are always exactly 80 characters. CFITSIO does the
 * FITS reading and writing, Qt the other formats.
 */
#include "webapi/NovaFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPair>
#include <QRegularExpression>

#include <fitsio.h>

namespace {

QString record80(const QString& record)
{
    // A longer record is cut and a shorter one padded with blanks, to exactly 80 characters.
    return record.left(80).leftJustified(80, QLatin1Char(' '));
}

QString keyOf(const QString& record)
{
    // The keyword is columns 1-8, trimmed and upper-cased, so keyword comparisons ignore case.
    return record.left(8).trimmed().toUpper();
}

QString numberCard(const QString& key, double value)
{
    // The keyword is left-aligned in 8 columns, followed by "= " and the number right-aligned in
    // 20 columns with up to 15 significant digits, as in "CRPIX1  =               2000.5".
    return record80(QStringLiteral("%1= %2").arg(key, -8).arg(QString::number(value, 'G', 15), 20));
}

QString textCard(const QString& key, const QString& value)
{
    // A string value is quoted, with its text padded inside the quotes to at least 8 characters,
    // and the quoted text left-aligned in 20 columns.
    return record80(QStringLiteral("%1= %2").arg(key, -8).arg("'" + value.leftJustified(8) + "'", -20));
}

// Keywords a header copied onto an image must not bring: they describe the image's own
// structure, which the target already has.
bool structural(const QString& key)
{
    static const QRegularExpression naxis(QStringLiteral("^NAXIS\\d*$"));
    // An empty keyword counts as structural too, so blank records are never copied onto the
    // target.
    return key.isEmpty() || key == QLatin1String("SIMPLE") || key == QLatin1String("BITPIX") ||
           key == QLatin1String("EXTEND") || key == QLatin1String("END") || key == QLatin1String("BZERO") ||
           key == QLatin1String("BSCALE") || naxis.match(key).hasMatch();
}

QString fitsError(int status)
{
    // Zero-filled so the text is terminated even if nothing is written into it.
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return QString::fromLatin1(text);
}

}  // namespace

TStoredImage ImageForSolver(const QByteArray& upload)
{
    // A FITS upload is recognised by the opening of its primary header and stored unchanged.
    if (upload.startsWith("SIMPLE  ="))
        return {QStringLiteral(".fits"), upload};
    // Bytes starting with the JPEG signature are also stored unchanged.
    if (upload.startsWith("\xFF\xD8\xFF"))
        return {QStringLiteral(".jpg"), upload};
    // Any other format Qt can decode is converted to 8-bit grayscale and re-encoded as JPEG at
    // quality 95. Undecodable bytes, or a failed encoding, give an empty Extension.
    const QImage image = QImage::fromData(upload);
    if (image.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG", 95))
        return {};
    return {QStringLiteral(".jpg"), jpeg};
}

int StoredImageWidth(const QString& path, QSize* size)
{
    QSize found;
    // The reader is chosen by file extension: ".fits" goes through CFITSIO, anything else through
    // QImageReader.
    if (path.endsWith(QLatin1String(".fits"))) {
        fitsfile* fits = nullptr;
        int status = 0;
        long axes[2] = {0, 0};
        int naxis = 0;
        const QByteArray name = QFile::encodeName(path);
        if (fits_open_diskfile(&fits, name.constData(), READONLY, &status) == 0) {
            // At least two axes are needed; the first is taken as the width and the second as the
            // height.
            if (fits_get_img_dim(fits, &naxis, &status) == 0 && naxis >= 2 &&
                fits_get_img_size(fits, 2, axes, &status) == 0)
                found = QSize(int(axes[0]), int(axes[1]));
            // The file is closed with its own status variable whether or not reading the size
            // succeeded.
            int closeStatus = 0;
            fits_close_file(fits, &closeStatus);
        }
    } else {
        found = QImageReader(path).size();
    }
    if (size)
        *size = found;
    // An unreadable file, or a FITS file with fewer than two axes, gives 0, and *size then
    // receives the invalid QSize.
    return found.isValid() ? found.width() : 0;
}

QByteArray FitsHeaderFile(const QStringList& records)
{
    QByteArray bytes;
    bool ended = false;
    // Records are copied up to and including the first END; anything after it is left out.
    for (const QString& record : records) {
        bytes += record80(record).toLatin1();
        if (keyOf(record) == QLatin1String("END")) {
            ended = true;
            break;
        }
    }
    if (!ended)
        bytes += record80(QStringLiteral("END")).toLatin1();
    // Padded with blanks to whole 2880-byte blocks. For example, 40 records make 3200 bytes, so
    // 2560 blanks are added, giving 5760.
    if (const qsizetype rest = bytes.size() % 2880)
        bytes += QByteArray(2880 - rest, ' ');
    return bytes;
}

QStringList RecordsWithTan(const QStringList& records, const TTanWcs& wcs)
{
    // SIP keywords (A_, B_, AP_ and BP_ orders, coefficients and DMAX) are dropped, since the
    // returned header describes the TAN projection alone.
    static const QRegularExpression sip(QStringLiteral("^(A|B|AP|BP)_(\\d+_\\d+|ORDER|DMAX)$"));
    const QList<QPair<QString, double>> values = {
        {"CRVAL1", wcs.Crval1}, {"CRVAL2", wcs.Crval2}, {"CRPIX1", wcs.Crpix1}, {"CRPIX2", wcs.Crpix2},
        {"CD1_1", wcs.Cd11},    {"CD1_2", wcs.Cd12},    {"CD2_1", wcs.Cd21},    {"CD2_2", wcs.Cd22},
        {"IMAGEW", wcs.ImageW}, {"IMAGEH", wcs.ImageH}};
    QStringList out;
    for (const QString& record : records) {
        const QString key = keyOf(record);
        if (sip.match(key).hasMatch())
            continue;
        // CTYPE1 and CTYPE2 are rewritten to plain TAN whatever they said before.
        if (key == QLatin1String("CTYPE1")) {
            out.append(textCard(key, QStringLiteral("RA---TAN")));
            continue;
        }
        if (key == QLatin1String("CTYPE2")) {
            out.append(textCard(key, QStringLiteral("DEC--TAN")));
            continue;
        }
        // Only TAN keys already present in the records are replaced; one that is missing is not
        // added. Records keep their order.
        bool replaced = false;
        for (const auto& [name, value] : values)
            if (key == name) {
                out.append(numberCard(name, value));
                replaced = true;
            }
        if (!replaced)
            out.append(record);
    }
    return out;
}

TResult WriteFitsWithWcs(const QString& image, const QStringList& records, const QString& target)
{
    // The old target is removed first, because both QFile::copy and CFITSIO's file creation refuse
    // an existing file.
    QFile::remove(target);
    fitsfile* fits = nullptr;
    int status = 0;
    const QByteArray targetName = QFile::encodeName(target);
    if (image.endsWith(QLatin1String(".fits"))) {
        if (!QFile::copy(image, target))
            return TResult::Failure("cannot copy the image to " + target);
        // An open error is left in status, which makes every later CFITSIO step here skip.
        fits_open_diskfile(&fits, targetName.constData(), READWRITE, &status);
    } else {
        const QImage gray = QImage(image).convertToFormat(QImage::Format_Grayscale8);
        if (gray.isNull())
            return TResult::Failure("cannot read " + image);
        // Width and height become NAXIS1 and NAXIS2 of an unsigned 8-bit image.
        long axes[2] = {gray.width(), gray.height()};
        fits_create_diskfile(&fits, targetName.constData(), &status);
        fits_create_img(fits, BYTE_IMG, 2, axes, &status);
        // FITS row 1 is the image's top scan line, as the solver saw it.
        for (int y = 0; y < gray.height() && status == 0; ++y)
            fits_write_img(fits, TBYTE, LONGLONG(y) * gray.width() + 1, gray.width(),
                           const_cast<uchar*>(gray.constScanLine(y)), &status);
    }
    // Writing stops at the first error, and structural keywords are skipped.
    for (const QString& record : records) {
        if (status != 0)
            break;
        const QString key = keyOf(record);
        if (structural(key))
            continue;
        QByteArray card = record80(record).toLatin1();
        // COMMENT, HISTORY and records without "= " are appended, so repeats are kept. Valued
        // keywords go through fits_update_card, which replaces a card of the same key, for
        // instance one copied from a FITS source, rather than adding a second.
        if (key == QLatin1String("COMMENT") || key == QLatin1String("HISTORY") || record.mid(8, 2) != QLatin1String("= "))
            fits_write_record(fits, card.constData(), &status);
        else
            fits_update_card(fits, key.toLatin1().constData(), card.constData(), &status);
    }
    int closeStatus = 0;
    // fits is still null when opening or creating the file failed before a handle was made.
    if (fits)
        fits_close_file(fits, &closeStatus);
    // The first error is reported, and a partly written target is removed.
    if (status != 0 || closeStatus != 0) {
        const QString why = "CFITSIO: " + fitsError(status != 0 ? status : closeStatus);
        QFile::remove(target);
        return TResult::Failure(why);
    }
    // A default-constructed result, returned only when every step succeeded.
    return {};
}

