/*
 * Gathers catalogue stars around a sky position by running astrometry.net's query-starkd on each
 * Tycho-2 index file in a folder and reading the FITS tables it writes. query() finds the tool on
 * the PATH and takes the file list from indexFiles(). It then calls queryFile() once per file,
 * each with its own table path inside one temporary folder, which is deleted when query() returns.
 * queryFile() runs the tool and hands the table to readTable(), which appends rows with finite
 * RA/DEC to the shared output list. Since a star may sit in several index files, query() ends by
 * merging stars closer than one arcsecond through removeDuplicates().
 */
#include "Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

constexpr double kDeg = M_PI / 180.0;
// Two minutes per index file; one timeout fails the whole query.
constexpr int kQueryTimeoutMs = 120000;

// Turns a CFITSIO status code into text for error messages; FLEN_STATUS is CFITSIO's buffer size
// for that text.
QString fitsErrorText(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return QStringLiteral("CFITSIO error %1 (%2)").arg(status).arg(QString::fromLatin1(text));
}

} // namespace

StarCatalogue::StarCatalogue(QString indexDir)
    : m_indexDir(std::move(indexDir))
{
}

QStringList StarCatalogue::indexFiles() const
{
    QStringList files;
    const QDir dir(m_indexDir);
    // At most one file is taken per scale, in ascending scale order; when both names exist only
    // the Debian one counts, so the same index is never queried twice.
    for (int nn = 7; nn <= 19; ++nn) {
        const QString two = QStringLiteral("%1").arg(nn, 2, 10, QLatin1Char('0'));
        const QString debianName = dir.filePath(QStringLiteral("index-tycho2-%1.littleendian.fits").arg(two));
        const QString seriesName = dir.filePath(QStringLiteral("index-41%1.fits").arg(two));
        if (QFileInfo(debianName).isFile())
            files << debianName;
        else if (QFileInfo(seriesName).isFile())
            files << seriesName;
    }
    return files;
}

bool StarCatalogue::query(double raDeg, double decDeg, double radiusDeg, QList<CatalogueStar> &stars,
                          QString &error) const
{
    // The list is cleared first, so after a failure it may still hold stars from the files queried
    // before the failing one.
    stars.clear();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("query-starkd"));
    if (program.isEmpty()) {
        error = QStringLiteral("query-starkd was not found on the PATH (Debian package astrometry.net).");
        return false;
    }
    const QStringList files = indexFiles();
    if (files.isEmpty()) {
        error = QStringLiteral("No Tycho-2 index files (index-tycho2-NN.littleendian.fits, NN = 07..19) in %1.")
                    .arg(QDir::toNativeSeparators(m_indexDir));
        return false;
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        error = QStringLiteral("Cannot create a temporary folder: %1").arg(temp.errorString());
        return false;
    }
    // Each file gets its own table name, so no run overwrites another's output, while the stars of
    // every file accumulate in the same list.
    for (int i = 0; i < files.size(); ++i) {
        const QString table = temp.filePath(QStringLiteral("stars-%1.fits").arg(i));
        if (!queryFile(program, files.at(i), table, raDeg, decDeg, radiusDeg, stars, error))
            return false;
    }
    removeDuplicates(stars, 1.0);
    return true;
}

bool StarCatalogue::queryFile(const QString &program, const QString &indexFile, const QString &tablePath,
                              double raDeg, double decDeg, double radiusDeg, QList<CatalogueStar> &stars,
                              QString &error) const
{
    // Fixed notation with ten decimals keeps small values out of exponent form and the precision
    // near 1e-10 degrees; MAG_VT is named with -t so the table can carry the magnitude column that
    // readTable() looks for.
    const QStringList args = {QStringLiteral("-o"), tablePath,
                              QStringLiteral("-r"), QString::number(raDeg, 'f', 10),
                              QStringLiteral("-d"), QString::number(decDeg, 'f', 10),
                              QStringLiteral("-R"), QString::number(radiusDeg, 'f', 10),
                              QStringLiteral("-t"), QStringLiteral("MAG_VT"),
                              indexFile};
    QProcess process;
    // Standard error is merged into standard output so a failure message from the tool ends up in
    // the error text below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted()) {
        error = QStringLiteral("Cannot start %1: %2").arg(program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(kQueryTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("query-starkd did not finish within %1 s on %2.")
                    .arg(kQueryTimeoutMs / 1000)
                    .arg(indexFile);
        return false;
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("query-starkd failed on %1 (exit code %2): %3")
                    .arg(indexFile)
                    .arg(process.exitCode())
                    .arg(output);
        return false;
    }
    if (!QFileInfo(tablePath).isFile()) {
        // query-starkd writes no table at all when nothing lies within the radius.
        if (output.contains(QLatin1String("Got 0 results")))
            return true;
        error = QStringLiteral("query-starkd wrote no table for %1: %2").arg(indexFile, output);
        return false;
    }
    if (!readTable(tablePath, stars, error)) {
        error = QStringLiteral("%1 (query of %2)").arg(error, indexFile);
        return false;
    }
    return true;
}

bool StarCatalogue::readTable(const QString &path, QList<CatalogueStar> &stars, QString &error)
{
    fitsfile *fptr = nullptr;
    int status = 0;
    // The disk-file variant takes the name literally (no extended file-name syntax).
    if (fits_open_diskfile(&fptr, QFile::encodeName(path).constData(), READONLY, &status)) {
        error = QStringLiteral("Cannot open the star table: %1").arg(fitsErrorText(status));
        return false;
    }
    int hdus = 0;
    fits_get_num_hdus(fptr, &hdus, &status);
    int hduType = 0;
    // HDU 1 is the primary header; the star rows live in the first extension, HDU 2, so a file
    // with a single HDU holds no stars.
    if (status == 0 && hdus < 2) {
        // No table extension: the query found nothing.
        fits_close_file(fptr, &status);
        return true;
    }
    // CFITSIO calls do nothing once status is non-zero, so a failure of this move or of the row
    // count shows up at the RA/DEC check below.
    fits_movabs_hdu(fptr, 2, &hduType, &status);
    long rows = 0;
    fits_get_num_rows(fptr, &rows, &status);
    int colRa = 0, colDec = 0, colMag = 0;
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>("RA"), &colRa, &status);
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>("DEC"), &colDec, &status);
    if (status) {
        error = QStringLiteral("The star table lacks RA/DEC columns: %1").arg(fitsErrorText(status));
        int ignored = 0;
        fits_close_file(fptr, &ignored);
        return false;
    }
    // The magnitude column is optional: its own status keeps its absence from failing the read,
    // and column number 0 (CFITSIO columns start at 1) marks it as absent.
    int magStatus = 0;
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>("MAG_VT"), &colMag, &magStatus);
    if (magStatus)
        colMag = 0;

    std::vector<double> ra(static_cast<size_t>(rows)), dec(static_cast<size_t>(rows));
    std::vector<double> mag(static_cast<size_t>(rows), std::numeric_limits<double>::quiet_NaN());
    if (rows > 0) {
        // Null entries in the table are read as NaN through this null value; magnitudes not read
        // at all keep their NaN default.
        double nan = std::numeric_limits<double>::quiet_NaN();
        int anyNull = 0;
        fits_read_col(fptr, TDOUBLE, colRa, 1, 1, rows, &nan, ra.data(), &anyNull, &status);
        fits_read_col(fptr, TDOUBLE, colDec, 1, 1, rows, &nan, dec.data(), &anyNull, &status);
        if (colMag)
            fits_read_col(fptr, TDOUBLE, colMag, 1, 1, rows, &nan, mag.data(), &anyNull, &status);
    }
    // A separate status for closing keeps a read error held in status from being overwritten while
    // still releasing the file.
    int closeStatus = 0;
    fits_close_file(fptr, &closeStatus);
    if (status) {
        error = QStringLiteral("Cannot read the star table: %1").arg(fitsErrorText(status));
        return false;
    }
    for (long i = 0; i < rows; ++i) {
        // Rows whose position is null or not finite are dropped; the others are appended in table
        // order.
        if (!std::isfinite(ra[i]) || !std::isfinite(dec[i]))
            continue;
        CatalogueStar star;
        star.ra = ra[i];
        star.dec = dec[i];
        star.mag = mag[i];
        stars.append(star);
    }
    return true;
}

// Sorting indices by declination means only neighbours within the tolerance in declination need
// comparing; the true separation is then tested by the squared chord between unit vectors, with no
// trigonometry per pair. Of each close pair, the star earlier in declination order is kept, and
// survivors keep their original relative order.
void StarCatalogue::removeDuplicates(QList<CatalogueStar> &stars, double toleranceArcsec)
{
    const qsizetype n = stars.size();
    if (n < 2)
        return;
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return stars[a].dec < stars[b].dec; });
    std::vector<std::array<double, 3>> unit(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const double a = stars[i].ra * kDeg, d = stars[i].dec * kDeg;
        unit[i] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    }
    const double tolDeg = toleranceArcsec / 3600.0;
    // Squared chord of the tolerance angle: for 1 arcsecond, 2 sin(0.5 arcsec) is about 4.85e-6
    // radians, so chord2 is about 2.35e-11.
    const double chord2 = std::pow(2.0 * std::sin(tolDeg * kDeg / 2.0), 2);
    std::vector<bool> drop(static_cast<size_t>(n), false);
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = order[k];
        if (drop[i])
            continue;
        // The scan stops at the first star more than the tolerance further north; since order is
        // sorted, no later star can be closer in declination.
        for (qsizetype m = k + 1; m < n && stars[order[m]].dec - stars[i].dec <= tolDeg; ++m) {
            const qsizetype j = order[m];
            if (drop[j])
                continue;
            const double dx = unit[i][0] - unit[j][0], dy = unit[i][1] - unit[j][1], dz = unit[i][2] - unit[j][2];
            if (dx * dx + dy * dy + dz * dz <= chord2) {
                drop[j] = true;
                // Keep a magnitude if only the duplicate has one.
                if (!std::isfinite(stars[i].mag) && std::isfinite(stars[j].mag))
                    stars[i].mag = stars[j].mag;
            }
        }
    }
    QList<CatalogueStar> kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (!drop[i])
            kept.append(stars[i]);
    stars = std::move(kept);
}
