/*
 * Reads a FITS header from a device in chunks, cuts it into 80-byte records and turns the values
 * of the few keywords the solver needs into a TFitsHeaderScan. For each record, ScanFitsHeader
 * takes the keyword from the first eight characters, uppercased and trimmed, and the value from
 * FitsRecordValue. applyRecord then stores the value in the scan. Only the first value that fails
 * to convert is kept as BadKeyword and BadValue. Scanning stops at END or when the data runs out.
 */
#include "fits/FitsHeaderScan.h"

#include <QIODevice>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 RecordLength = 80;
// 80 x 36 x 16 = 46080 bytes; a read may still return fewer, so records can straddle chunks.
constexpr qint64 ChunkLength = RecordLength * 36 * 16;  // sixteen FITS blocks at a time

bool toReal(QString text, double& out)
{
    // A value written as "9." reads as 9.0.
    if (text.endsWith('.'))
        text += '0';
    bool ok = false;
    const double v = text.toDouble(&ok);  // "." decimal separator, whatever the locale
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// "2." chops to "2"; "2.0" fails toInt but reads as the real 2.0, which equals its truncation and
// gives 2; "2.5" is refused.
bool toInteger(QString text, int& out)
{
    if (text.endsWith('.'))
        text.chop(1);
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok) {
        out = v;
        return true;
    }
    // Some programs write integral values as reals ("2.0", "1.6E3").
    double real = 0;
    // The bound check keeps the cast below in range.
    if (!toReal(text, real) || real != std::trunc(real) ||
        std::fabs(real) > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(real);
    return true;
}

// Used for FOCALLEN: "35.7" gives 35, "-35.7" gives -35.
bool toTruncated(const QString& text, int& out)
{
    double real = 0;
    if (!toReal(text, real) || std::fabs(real) > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(std::trunc(real));
    return true;
}

// Applies one record to the scan; false when its value does not convert.
bool applyRecord(const QString& keyword, const QString& value, TFitsHeaderScan& scan)
{
    double real = 0;
    if (keyword == QLatin1String("XPIXSZ")) {
        if (!toReal(value, real)) return false;
        scan.PixelSize = real;
    } else if (keyword == QLatin1String("PIXWIDTH")) {
        // A huge finite value can overflow to infinity when multiplied; 0.0052 mm becomes 5.2 um.
        if (!toReal(value, real) || !std::isfinite(real * 1000)) return false;
        scan.PixelSize = real * 1000;
    } else if (keyword == QLatin1String("FOCALLEN")) {
        return toTruncated(value, scan.FocalLength);
    } else if (keyword == QLatin1String("XBINNING") || keyword == QLatin1String("YBINNING") ||
               keyword == QLatin1String("HBIN") || keyword == QLatin1String("VBIN")) {
        // All four keywords write the same field, so the last of them in the header wins.
        return toInteger(value, scan.Binning);
    } else if (keyword == QLatin1String("NAXIS1")) {
        return toInteger(value, scan.ImageWidth);
    } else if (keyword == QLatin1String("NAXIS2")) {
        return toInteger(value, scan.ImageHeight);
    } else if (keyword == QLatin1String("BITPIX")) {
        return toInteger(value, scan.BitPix);
    } else if (keyword == QLatin1String("NAXIS")) {
        return toInteger(value, scan.Naxis);
    }
    // Keywords not listed are ignored and count as converted.
    return true;
}

}  // namespace

QString FitsRecordValue(const QByteArray& record)
{
    // mid(9) skips the eight keyword columns and the "=" column, so the value starts at character
    // 10.
    QString value = QString::fromLatin1(record.mid(9)).trimmed();
    const qsizetype slash = value.indexOf('/');
    if (slash >= 0)
        value = value.left(slash).trimmed();
    return value;
}

TFitsHeaderScan ScanFitsHeader(QIODevice& device)
{
    TFitsHeaderScan scan;
    QByteArray pending;
    while (true) {
        const QByteArray chunk = device.read(ChunkLength);
        // The device gave nothing more and no partial record is left, so the scan ends with
        // EndSeen false.
        if (chunk.isEmpty() && pending.isEmpty())
            break;
        pending += chunk;
        // An empty read marks the end of the data, so a trailing short record is processed as it
        // stands.
        const bool last = chunk.isEmpty();
        qint64 offset = 0;
        // Whole records; a short record at the very end of the data is read as it is.
        while (pending.size() - offset >= RecordLength || (last && offset < pending.size())) {
            const QByteArray record = pending.mid(offset, RecordLength);
            offset += record.size();
            const QString keyword = QString::fromLatin1(record.left(8)).toUpper().trimmed();
            if (keyword == QLatin1String("END")) {
                scan.EndSeen = true;
                return scan;
            }
            const QString value = FitsRecordValue(record);
            // Scanning continues past a bad value, and only the first one is recorded.
            if (!applyRecord(keyword, value, scan) && scan.BadKeyword.isEmpty()) {
                scan.BadKeyword = keyword;
                scan.BadValue = value;
            }
        }
        // Consumed bytes are dropped; a partial record stays at the front for the next chunk.
        pending.remove(0, offset);
        if (last)
            break;
    }
    return scan;
}
