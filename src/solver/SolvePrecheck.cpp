/*
 * Checks an image file before a solve so that it can be refused early with a status and a message.
 * CheckImageFile looks only at the extension and whether the path is a regular file.
 * CheckImageBeforeSolving adds a content check: it reads a JPEG's size, or scans a FITS header and
 * checks that the declared image fits in the file. OpticsArgumentProblem checks a focal length and
 * pixel size given as arguments, where 0 stands for the settings' value.
 */
#include "solver/SolvePrecheck.h"

#include "fits/Fits.h"
#include "fits/FitsHeaderScan.h"
#include "solver/Solver.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace {

constexpr qint64 MaxImageSide = 1000000;

QString lowerExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The dot is added so the result matches the list entries, e.g. "M31.FIT" gives ".fit". A file
    // with no suffix gives an empty string that matches nothing.
    return suffix.isEmpty() ? QString() : '.' + suffix;
}

bool isJpeg(const QString& ext)
{
    return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg");
}

TPrecheck checkFitsHeader(const QString& file)
{
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly))
        return {SolveStatus::FileNotFound, "File " + QFileInfo(file).fileName() + " cannot be read"};
    const TFitsHeaderScan scan = ScanFitsHeader(device);
    if (!scan.EndSeen)
        return {SolveStatus::InvalidHeader, QStringLiteral("Invalid FITS header")};
    if (!scan.ValuesValid())
        return {SolveStatus::InvalidHeaderValue,
                "Invalid FITS header value\r" + scan.BadKeyword + " = " + scan.BadValue};
    // When the scan reports NeedsPlainCopy, the size check below is skipped and the file is
    // accepted.
    if (scan.NeedsPlainCopy())
        return {};
    // Each side must lie in 0..MaxImageSide before multiplying, which keeps the product well
    // within qint64.
    const bool sane = scan.ImageWidth >= 0 && scan.ImageHeight >= 0 &&
                      scan.ImageWidth <= MaxImageSide && scan.ImageHeight <= MaxImageSide;
    // Bytes per pixel come from BITPIX: 16 gives 2, -32 gives 4 and 8 gives 1, and qMax keeps it
    // at least 1. For example, 4000 x 3000 at BITPIX 16 needs 24,000,000 bytes, and a smaller file
    // is refused.
    const qint64 bytes = qint64(scan.ImageWidth) * scan.ImageHeight * qMax(1, std::abs(scan.BitPix) / 8);
    if (!sane || bytes > device.size())
        return {SolveStatus::InvalidHeaderValue,
                QStringLiteral("Invalid FITS file\rNAXIS1 x NAXIS2 = %1 x %2 does not fit in the file")
                    .arg(scan.ImageWidth)
                    .arg(scan.ImageHeight)};
    return {};
}

TPrecheck checkJpeg(const QString& file)
{
    QImageReader reader(file);
    const QSize size = reader.size();
    if (!size.isValid())
        return {SolveStatus::ConversionFailed,
                QStringLiteral("Cannot read the JPEG image: %1\rSource: %2").arg(reader.errorString(), file)};
    // JpegTooLarge receives the size already read, and any non-empty text it returns becomes the
    // refusal message.
    if (const QString tooLarge = TFits::JpegTooLarge(file, size); !tooLarge.isEmpty())
        return {SolveStatus::ConversionFailed, tooLarge};
    return {};
}

}  // namespace

TPrecheck CheckImageFile(const QString& file)
{
    static const QStringList solvable = {".fit", ".fits", ".fts", ".jpg", ".jpeg"};
    if (!solvable.contains(lowerExtension(file)))
        return {SolveStatus::WrongExtension,
                QStringLiteral("The current version accepts only fits and jpeg image files")};
    if (!QFileInfo(file).isFile())
        return {SolveStatus::FileNotFound, "File " + QFileInfo(file).fileName() + " not found"};
    return {};
}

TPrecheck CheckImageBeforeSolving(const QString& file)
{
    if (TPrecheck check = CheckImageFile(file); check.Refused())
        return check;
    return isJpeg(lowerExtension(file)) ? checkJpeg(file) : checkFitsHeader(file);
}

QString OpticsArgumentProblem(double focalMm, double pixelUm)
{
    // Writing the test as !(x >= 1 && x <= max) also refuses NaN, which fails every comparison. A
    // value of exactly 0 skips the check.
    if (focalMm != 0 && !(focalMm >= 1 && focalMm <= MaxFocalMm))
        return QStringLiteral("The focal length %1 mm is out of range: give 1 to %2 mm, or 0 for the "
                              "settings' value.")
            .arg(focalMm)
            .arg(MaxFocalMm);
    if (pixelUm != 0 && !(pixelUm >= MinPixelUm && pixelUm <= MaxPixelUm))
        return QStringLiteral("The pixel size %1 um is out of range: give %2 to %3 um, or 0 for the "
                              "settings' value.")
            .arg(pixelUm)
            .arg(MinPixelUm)
            .arg(MaxPixelUm);
    return {};
}

