#pragma once
// The files of a web API job: the upload stored as an image the solver reads, the WCS
// file (a FITS header alone, as solve-field writes it) and the new FITS file (the image
// with the solution in its header). Free functions over bytes and paths.
#include "platform/Result.h"
#include "webapi/NovaCalibration.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// The bytes stored as an image the solver reads: FITS and JPEG as they are, another
// format Qt reads (PNG, TIFF, ...) as a JPEG. The extension (".fits" or ".jpg") and the
// bytes, or an empty extension when it is no image.
struct TStoredImage {
    QString Extension;
    QByteArray Bytes;
};
TStoredImage ImageForSolver(const QByteArray& upload);

// Width in pixels of a stored FITS or JPEG image; 0 when unknown.
int StoredImageWidth(const QString& path, QSize* size = nullptr);

// A FITS file that holds only the header records (80 characters each, padded with blanks
// to whole 2880-byte blocks), as solve-field writes its .wcs file.
QByteArray FitsHeaderFile(const QStringList& records);

// The records with the TAN values replaced by these and any SIP distortion dropped (for a
// solution brought back to the source image's pixels).
QStringList RecordsWithTan(const QStringList& records, const TTanWcs& wcs);

// Writes image (FITS or JPEG) as a FITS file at target with the WCS records added to its
// primary header; fails with the reason when CFITSIO refuses.
TResult WriteFitsWithWcs(const QString& image, const QStringList& records, const QString& target);
