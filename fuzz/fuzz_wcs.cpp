// libFuzzer target: reading the solver's ".wcs" solution (ReadWcsRecords, ParseWcsRecords,
// WcsRotation).
//
// The first input byte chooses the reduction factor (bit 0 clear: 1, as for a FITS image;
// set: 2, as for a halved JPEG); the remaining bytes are the file, read through a QBuffer.
//
// Besides the sanitizers, the target checks what the reader promises:
//  - the records put together are the start of the file, every record but the last is a
//    full 80-character record that does not begin with END, and the reading stops early only
//    at such an END record;
//  - the numbers read are finite, sizes are multiples of the factor, the scale is not
//    negative, and a conversion failure names a record of a converted keyword;
//  - when no failure is reported, every number converted: each value is the one of the last
//    record of its keyword (characters 10 to 31), a size that number times the factor;
//  - the rotation is finite and within -180 to 180 degrees, also for CD values taken
//    straight from the input bytes (infinities, NaN, negative zero).
#include "solver/WcsReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_wcs: check failed: %s\n", what);
    std::abort();
}

bool startsWithConvertedKey(const QString& text)
{
    static const char* const keys[] = {"CRVAL1", "CRVAL2", "CD1_1", "CD1_2", "CD2_1",
                                       "CD2_2",  "IMAGEW", "IMAGEH"};
    for (const char* key : keys)
        if (text.startsWith(QLatin1String(key)))
            return true;
    return false;
}

// The number field of the last record that begins with key; false when there is none.
bool lastField(const QStringList& records, const char* key, QString& field)
{
    bool found = false;
    for (const QString& record : records) {
        if (record.startsWith(QLatin1String(key))) {
            field = record.mid(9, 22).trimmed();
            found = true;
        }
    }
    return found;
}

void checkReal(const QStringList& records, const char* key, double value)
{
    QString field;
    if (!lastField(records, key, field)) {
        require(value == 0, "a missing real keyword leaves 0");
        return;
    }
    bool ok = false;
    const double expected = field.toDouble(&ok);
    require(ok && std::isfinite(expected), "an unconverted real is reported");
    require(value == expected, "a real is the number of its last record");
}

void checkSize(const QStringList& records, const char* key, int factor, int value)
{
    QString field;
    if (!lastField(records, key, field)) {
        require(value == 0, "a missing size keyword leaves 0");
        return;
    }
    bool ok = false;
    const long long number = field.toLongLong(&ok);
    require(ok, "an unconverted size is reported");
    const __int128 expected = static_cast<__int128>(number) * factor;
    require(expected >= std::numeric_limits<int>::min() &&
                expected <= std::numeric_limits<int>::max(),
            "a size beyond the int range is reported");
    require(value == expected, "a size is the number of its last record times the factor");
}

void checkRotation(double cd12, double cd21, double cd22)
{
    const double rotation = WcsRotation(cd12, cd21, cd22);
    require(std::isfinite(rotation), "rotation is finite");
    require(rotation >= -180.0 && rotation <= 180.0, "rotation lies within -180..180");
    if (cd12 == 0 && cd21 == 0)
        require(rotation == 0, "no rotation terms give rotation 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int factor = (data[0] & 1) ? 2 : 1;
    QByteArray file(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray original = file;

    QBuffer buffer(&file);
    require(buffer.open(QIODevice::ReadOnly), "QBuffer opens");
    const QStringList records = ReadWcsRecords(buffer);

    QByteArray joined;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString& record = records[i];
        require(!record.isEmpty() && record.size() <= 80, "a record holds 1 to 80 characters");
        if (i + 1 < records.size()) {
            require(record.size() == 80, "only the last record may be short");
            require(!record.startsWith(QLatin1String("END")), "only the last record may be END");
        }
        joined += record.toLatin1();
    }
    require(original.startsWith(joined), "the records are the start of the file");
    require(original.isEmpty() == records.isEmpty(), "a non-empty file gives records");
    const bool stoppedAtEnd =
        !records.isEmpty() && records.last().size() == 80 && records.last().startsWith(QLatin1String("END"));
    require(stoppedAtEnd || joined.size() == original.size(),
            "reading stops early only at an END record");

    const TWcsValues wcs = ParseWcsRecords(records, factor);
    require(std::isfinite(wcs.RightAscension) && std::isfinite(wcs.Declination) &&
                std::isfinite(wcs.Cd12) && std::isfinite(wcs.Cd21) && std::isfinite(wcs.Cd22),
            "the numbers read are finite");
    require(wcs.Width % factor == 0 && wcs.Height % factor == 0,
            "sizes are multiples of the factor");
    require(std::isfinite(wcs.Scale) && wcs.Scale >= 0, "the scale is finite and not negative");
    require(wcs.BadRecord.isEmpty() || startsWithConvertedKey(wcs.BadRecord),
            "a conversion failure names a converted record");

    if (wcs.BadRecord.isEmpty()) {
        // The first matching rule applies: "CD2_1" records never count as "CD2_2" and so on,
        // since the keys differ within their first five characters.
        checkReal(records, "CRVAL1", wcs.RightAscension);
        checkReal(records, "CRVAL2", wcs.Declination);
        checkReal(records, "CD1_2", wcs.Cd12);
        checkReal(records, "CD2_1", wcs.Cd21);
        checkReal(records, "CD2_2", wcs.Cd22);
        checkSize(records, "IMAGEW", factor, wcs.Width);
        checkSize(records, "IMAGEH", factor, wcs.Height);
    }

    checkRotation(wcs.Cd12, wcs.Cd21, wcs.Cd22);

    // The rotation formula on any three doubles, including those no header text yields.
    if (original.size() >= qsizetype(3 * sizeof(double))) {
        double cd[3];
        std::memcpy(cd, original.constData(), sizeof cd);
        checkRotation(cd[0], cd[1], cd[2]);
    }
    return 0;
}
