/*
 * Turns the numeric records of a solved image's WCS header into a TAN projection with ReadTanWcs,
 * and everything else works on that result. TanPixelToSky projects a pixel onto the sky, and
 * NovaCalibrationOf uses it to derive the web API's calibration numbers. TanWcsForSource rescales
 * the projection to a source image of another width. No state is kept between calls.
 */
#include "webapi/NovaCalibration.h"

#include <QHash>

#include <cmath>

namespace {

// Degrees-to-radians factor; dividing by it converts back to degrees.
constexpr double Rad = M_PI / 180.0;

// KEYWORD = value / comment  ->  keyword and the value text.
bool splitRecord(const QString& record, QString& key, QString& value)
{
    // A value record has its keyword in columns 1-8 and "= " in columns 9-10. Shorter records and
    // records without that marker, such as COMMENT, HISTORY or END, are skipped.
    if (record.size() < 10 || record.mid(8, 2) != QLatin1String("= "))
        return false;
    key = record.left(8).trimmed();
    value = record.mid(10);
    // A slash starts the comment unless the value is a quoted string, whose text may hold one. For
    // example, "CRPIX1  =   512.5 / ref" keeps "512.5".
    if (const qsizetype slash = value.indexOf(QLatin1Char('/')); slash >= 0 && !value.trimmed().startsWith('\''))
        value = value.left(slash);
    value = value.trimmed();
    return true;
}

}  // namespace

std::optional<TTanWcs> ReadTanWcs(const QStringList& records)
{
    QHash<QString, double> numbers;
    for (const QString& record : records) {
        QString key, value;
        if (!splitRecord(record, key, value))
            continue;
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok && std::isfinite(number))
            numbers.insert(key, number);
    }
    static const char* const needed[] = {"CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2", "CD1_1",
                                         "CD1_2",  "CD2_1",  "CD2_2",  "IMAGEW", "IMAGEH"};
    for (const char* key : needed)
        if (!numbers.contains(QLatin1String(key)))
            return std::nullopt;
    TTanWcs wcs;
    wcs.Crval1 = numbers.value(QStringLiteral("CRVAL1"));
    wcs.Crval2 = numbers.value(QStringLiteral("CRVAL2"));
    wcs.Crpix1 = numbers.value(QStringLiteral("CRPIX1"));
    wcs.Crpix2 = numbers.value(QStringLiteral("CRPIX2"));
    wcs.Cd11 = numbers.value(QStringLiteral("CD1_1"));
    wcs.Cd12 = numbers.value(QStringLiteral("CD1_2"));
    wcs.Cd21 = numbers.value(QStringLiteral("CD2_1"));
    wcs.Cd22 = numbers.value(QStringLiteral("CD2_2"));
    wcs.ImageW = numbers.value(QStringLiteral("IMAGEW"));
    wcs.ImageH = numbers.value(QStringLiteral("IMAGEH"));
    // A zero determinant would give a pixel scale of 0.
    if (wcs.Cd11 * wcs.Cd22 - wcs.Cd12 * wcs.Cd21 == 0 || wcs.ImageW <= 0 || wcs.ImageH <= 0)
        return std::nullopt;
    return wcs;
}

void TanPixelToSky(const TTanWcs& wcs, double x, double y, double& ra, double& dec)
{
    const double dx = x - wcs.Crpix1;
    const double dy = y - wcs.Crpix2;
    // Intermediate world coordinates (radians): xi towards the east, eta towards the north.
    const double xi = (wcs.Cd11 * dx + wcs.Cd12 * dy) * Rad;
    const double eta = (wcs.Cd21 * dx + wcs.Cd22 * dy) * Rad;
    const double dec0 = wcs.Crval2 * Rad;
    // TAN deprojection about the reference point. At the reference pixel dx = dy = 0, so xi = eta
    // = 0 and the denominator is cos(dec0). That gives ra = Crval1 and dec = atan2(sin dec0, cos
    // dec0) = Crval2.
    const double denominator = std::cos(dec0) - eta * std::sin(dec0);
    ra = wcs.Crval1 + std::atan2(xi, denominator) / Rad;
    dec = std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, denominator)) / Rad;
    // fmod keeps the sign of its argument, so a negative angle is lifted into [0, 360) by the next
    // step.
    ra = std::fmod(ra, 360.0);
    if (ra < 0)
        ra += 360.0;
}

TNovaCalibration NovaCalibrationOf(const TTanWcs& wcs)
{
    TNovaCalibration c;
    const double det = wcs.Cd11 * wcs.Cd22 - wcs.Cd12 * wcs.Cd21;
    // A zero determinant counts as parity 1.
    c.Parity = det >= 0 ? 1.0 : -1.0;
    c.PixScale = 3600.0 * std::sqrt(std::fabs(det));
    // Example: CD = [[-s, 0], [0, s]] (east to the left, north up) has det = -s², so parity = -1.
    // Then atan2(-1·0 - 0, -1·(-s) + s) = atan2(0, 2s) = 0, so the orientation is 0.
    c.Orientation = -std::atan2(c.Parity * wcs.Cd21 - wcs.Cd12, c.Parity * wcs.Cd11 + wcs.Cd22) / Rad;
    c.Radius = c.PixScale * std::hypot(wcs.ImageW, wcs.ImageH) / 2.0 / 3600.0;
    // The centre is the middle FITS pixel: a 1000 x 800 image gives (500.5, 400.5).
    TanPixelToSky(wcs, (wcs.ImageW + 1) / 2.0, (wcs.ImageH + 1) / 2.0, c.Ra, c.Dec);
    return c;
}

TTanWcs TanWcsForSource(const TTanWcs& solved, int sourceW, int sourceH)
{
    // The sizes are compared by rounded width only. A non-positive source size also leaves the
    // solution as it is.
    if (sourceW <= 0 || sourceH <= 0 || std::lround(solved.ImageW) == sourceW)
        return solved;
    // Example: solved 2000 wide, source 4000, so f = 2. Crpix 1000.5 becomes (1000.5 - 0.5)·2 +
    // 0.5 = 2000.5, and each CD term is halved because a source pixel covers half the sky.
    const double f = sourceW / solved.ImageW;
    TTanWcs source = solved;
    // Pixel edges scale with the image: the edge of solved pixel 1 (at 0.5) is the edge of
    // source pixel 1.
    source.Crpix1 = (solved.Crpix1 - 0.5) * f + 0.5;
    source.Crpix2 = (solved.Crpix2 - 0.5) * f + 0.5;
    source.Cd11 /= f;
    source.Cd12 /= f;
    source.Cd21 /= f;
    source.Cd22 /= f;
    source.ImageW = sourceW;
    source.ImageH = sourceH;
    return source;
}
