/*
 * Reads a FITS-style header as 80-character records and extracts the WCS numbers that a plate
 * solve needs. ReadWcsRecords splits the device's bytes into records. ParseWcsRecords matches each
 * record's key prefix, converts its value field, and scales sizes and scale by the reduction
 * factor. WcsOffsetPosition and WcsRotation then work from the parsed reference position and CD
 * matrix.
 */
#include "solver/WcsReader.h"

#include <QIODevice>

#include <cmath>
#include <limits>

namespace {

// Characters 10 to 31 of a record, trimmed.
QString numberField(const QString& record)
{
    // Zero-based offset 9, 22 characters long. A shorter record yields whatever is there, possibly
    // nothing, and an empty field then fails to convert.
    return record.mid(9, 22).trimmed();
}

bool readReal(const QString& record, double& out)
{
    bool ok = false;
    const double v = numberField(record).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool readInteger(const QString& record, int factor, int& out)
{
    bool ok = false;
    const qlonglong v = numberField(record).toLongLong(&ok);
    // The limit keeps the product inside int. With factor 2 the largest accepted magnitude is
    // 1073741823. A larger or unparsable value leaves out untouched and reports failure.
    const qlonglong limit = std::numeric_limits<int>::max() / factor;
    if (!ok || v > limit || v < -limit)
        return false;
    out = static_cast<int>(v) * factor;
    return true;
}

// "COMMENT scale: 2.00012 arcsec/pixel": characters 16 to 22, up to the first character
// that is neither a digit nor the decimal point.
double scaleComment(const QString& record)
{
    // For "COMMENT scale: 2.00012 arcsec/pixel", offset 15 with length 7 gives "2.00012", which is
    // all digits and points, so the result is 2.00012. A failed conversion returns 0 instead of
    // failing, so a bad scale comment never sets BadRecord.
    const QString text = record.mid(15, 7).trimmed();
    qsizetype end = 0;
    while (end < text.size() && (text[end].isDigit() || text[end] == '.'))
        ++end;
    bool ok = false;
    const double v = text.left(end).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

}  // namespace

QStringList ReadWcsRecords(QIODevice& device)
{
    QStringList records;
    while (true) {
        const QByteArray record = device.read(80);
        if (record.isEmpty())
            break;
        records.append(QString::fromLatin1(record));
        // Reading stops at an empty read, after a record beginning with END (which is kept), or
        // after a short last record, so a truncated file still returns the records it had.
        if (record.startsWith("END") || record.size() < 80)
            break;
    }
    return records;
}

TWcsValues ParseWcsRecords(const QStringList& records, int factor)
{
    TWcsValues wcs;
    // A factor below 1 counts as 1, which also keeps the division in readInteger defined.
    if (factor < 1)
        factor = 1;
    for (const QString& record : records) {
        bool ok = true;
        if (record.startsWith(QLatin1String("CRVAL1")))
            ok = readReal(record, wcs.RightAscension);
        else if (record.startsWith(QLatin1String("CRVAL2")))
            ok = readReal(record, wcs.Declination);
        else if (record.startsWith(QLatin1String("CD1_1")))
            ok = readReal(record, wcs.Cd11);
        else if (record.startsWith(QLatin1String("CD1_2")))
            ok = readReal(record, wcs.Cd12);
        else if (record.startsWith(QLatin1String("CD2_1")))
            ok = readReal(record, wcs.Cd21);
        else if (record.startsWith(QLatin1String("CD2_2")))
            ok = readReal(record, wcs.Cd22);
        else if (record.startsWith(QLatin1String("IMAGEW")))
            ok = readInteger(record, factor, wcs.Width);
        else if (record.startsWith(QLatin1String("IMAGEH")))
            ok = readInteger(record, factor, wcs.Height);
        else if (record.startsWith(QLatin1String("COMMENT scale:")))
            wcs.Scale = scaleComment(record) / factor;
        // Only the first failure is kept. A field that failed keeps its default of 0, and records
        // with other keys never count as failures.
        if (!ok && wcs.BadRecord.isEmpty())
            wcs.BadRecord = record.trimmed();
    }
    return wcs;
}

void WcsOffsetPosition(const TWcsValues& wcs, double dx, double dy, double& ra, double& dec)
{
    constexpr double d2r = M_PI / 180;
    // At dx = dy = 0, xi and eta are 0 and across is cos(dec0). The result is then ra =
    // RightAscension and dec = atan2(sin dec0, |cos dec0|) = Declination.
    const double xi = (wcs.Cd11 * dx + wcs.Cd12 * dy) * d2r;
    const double eta = (wcs.Cd21 * dx + wcs.Cd22 * dy) * d2r;
    const double dec0 = wcs.Declination * d2r;
    const double across = std::cos(dec0) - eta * std::sin(dec0);
    ra = wcs.RightAscension + std::atan2(xi, across) / d2r;
    dec = std::atan2(eta * std::cos(dec0) + std::sin(dec0), std::hypot(xi, across)) / d2r;
    // Adding 360 before fmod maps any result above -360 into [0, 360). For example, -10 becomes
    // 350 and 370 becomes 10.
    ra = std::fmod(ra + 360.0, 360.0);
}

double WcsRotation(double cd12, double cd21, double cd22)
{
    if (cd21 == 0 && cd12 == 0)
        return 0;
    // Example: cd21 = -0.0005 and cd22 = 0.0005 give atan2(0.0005, 0.0005), which is 45 degrees.
    const double rotation = std::atan2(-cd21, cd22) * 180.0 / M_PI;
    return std::isfinite(rotation) ? rotation : 0;
}
