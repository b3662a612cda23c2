// libFuzzer target: the quick FITS header scan (ScanFitsHeader) that runs before every solve.
//
// The input is the file's bytes, read through a QBuffer. When the first byte has its top bit
// set it is taken off and chooses a run of blank records placed before the rest, so that the
// header proper straddles the scan's 46080-byte read boundary (16 FITS blocks); the scan of
// the padded data must then give exactly what the scan of the unpadded data gave.
//
// Besides the sanitizers, the target checks what the scan promises:
//  - without an END record the whole input has been read;
//  - END is seen exactly when some 80-byte record of the input has END as its keyword;
//  - a value that does not convert is reported only for a keyword the scan converts.
#include "fits/FitsHeaderScan.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qsizetype RecordLength = 80;
constexpr qsizetype ReadBoundary = RecordLength * 36 * 16;

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_fitsheader: check failed: %s\n", what);
    std::abort();
}

TFitsHeaderScan scanBytes(const QByteArray& bytes, bool& readToEnd)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    require(buffer.open(QIODevice::ReadOnly), "QBuffer opens");
    const TFitsHeaderScan scan = ScanFitsHeader(buffer);
    readToEnd = buffer.atEnd();
    return scan;
}

bool hasEndRecord(const QByteArray& bytes)
{
    for (qsizetype offset = 0; offset < bytes.size(); offset += RecordLength) {
        const QString keyword =
            QString::fromLatin1(bytes.mid(offset, RecordLength).left(8)).toUpper().trimmed();
        if (keyword == QLatin1String("END"))
            return true;
    }
    return false;
}

bool isConvertedKeyword(const QString& keyword)
{
    static const char* const keys[] = {"XPIXSZ",   "PIXWIDTH", "FOCALLEN", "XBINNING", "YBINNING",
                                       "HBIN",     "VBIN",     "NAXIS1",   "NAXIS2",   "BITPIX",   "NAXIS"};
    for (const char* key : keys)
        if (keyword == QLatin1String(key))
            return true;
    return false;
}

bool sameScan(const TFitsHeaderScan& a, const TFitsHeaderScan& b)
{
    return a.EndSeen == b.EndSeen && a.FocalLength == b.FocalLength &&
           a.ImageWidth == b.ImageWidth && a.ImageHeight == b.ImageHeight &&
           a.Binning == b.Binning && a.BitPix == b.BitPix &&
           std::memcmp(&a.PixelSize, &b.PixelSize, sizeof(double)) == 0 &&
           a.BadKeyword == b.BadKeyword && a.BadValue == b.BadValue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool padded = size > 0 && (data[0] & 0x80) != 0;
    const QByteArray header = padded
        ? QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1))
        : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));

    bool readToEnd = false;
    const TFitsHeaderScan scan = scanBytes(header, readToEnd);
    require(scan.EndSeen || readToEnd, "without END the whole input is read");
    require(scan.EndSeen == hasEndRecord(header), "END seen exactly when a record is END");
    require(scan.ValuesValid() == scan.BadKeyword.isEmpty(), "ValuesValid matches BadKeyword");
    require(scan.BadKeyword.isEmpty() || isConvertedKeyword(scan.BadKeyword),
            "a bad value is reported only for a converted keyword");

    if (padded) {
        // 1 to 64 records of the header lie before the read boundary, the rest after it.
        const qsizetype blanks = ReadBoundary / RecordLength - 1 - (data[0] & 0x3f);
        const QByteArray shifted = QByteArray(blanks * RecordLength, ' ') + header;
        bool shiftedToEnd = false;
        const TFitsHeaderScan moved = scanBytes(shifted, shiftedToEnd);
        require(sameScan(scan, moved), "blank records before the header change nothing");
        require(moved.EndSeen || shiftedToEnd, "without END the whole padded input is read");
    }
    return 0;
}
