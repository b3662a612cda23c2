#pragma once
// TFits: the program's writer of 16-bit FITS images and its reader of FITS images for
// display, over CFITSIO.
//
// It writes the staged image of a JPEG solve (ConvertJpeg), the frame of an ASCOM-style
// camera (WriteCameraImage), and reads an existing image as 16-bit grey values for the
// image view (OpenImage, ReadImageWords, WordsToBitmap).
//
// File names are handed to CFITSIO literally (UTF-8 bytes, no extended file name syntax),
// so names with blanks, brackets, parentheses, quotes, a leading '!' or non-ASCII letters
// name exactly that file. CFITSIO errors never escape as exceptions: every operation
// reports failure by its result, and Status keeps the CFITSIO status of the last call.
#include <QSize>
#include <QString>
#include <QtGlobal>

#include "platform/Result.h"

#include <vector>

class QImage;
class TLateBoundObject;

class TFits {
public:
    TFits() = default;
    ~TFits();
    TFits(const TFits&) = delete;
    TFits& operator=(const TFits&) = delete;

    int Status = 0;        // CFITSIO status of the last call; 0 = no error
    QString ErrorText;     // why the last WriteCameraImage failed
    int BitPix = 0;        // bits per pixel of an opened image (negative: floating point)
    int NAxis = 0;         // number of axes of an opened image
    long ImageWidth = 0;   // set by OpenImage and CreateImage
    long ImageHeight = 0;  // 1 for a one-axis image

    bool IsOpen() const { return File_ != nullptr; }

    // Opens an existing file read-only and reads its image parameters (at most two axes).
    // A one- or two-axis image whose pixels reach beyond the end of the file (truncated,
    // or an impossible size in the header) is refused: false, Status END_OF_FILE (107).
    bool OpenImage(const QString& path);
    // Creates a new file with a 16-bit signed, two-axis primary image of that size and
    // keeps it open. Fails (CFITSIO status 105) when the file already exists.
    bool CreateImage(const QString& path, long width, long height);
    // Closes the open file, if any; Status 0.
    void CloseFile();

    // Reads the open one- or two-axis image as 16-bit grey values, ImageWidth x
    // ImageHeight words, FITS row r (1-based) in buffer row r - 1. Scaling: when any value
    // exceeds 65536 the values are divided by 256, when any exceeds 256 they are kept,
    // otherwise they are multiplied by 256; the result is truncated and wrapped to 16 bits
    // (65536 itself becomes 0). A row that cannot be read is skipped and keeps what the
    // buffer held (0 in a new buffer). Empty result: nothing open, not an image of one or
    // two axes, a BSCALE or BZERO that is not a number, or no memory.
    std::vector<quint16> ReadImageWords();
    // The same into a caller's buffer, resized to ImageWidth x ImageHeight when its size
    // differs (a buffer of the right size keeps its content in rows that cannot be read).
    bool ReadImageWords(std::vector<quint16>& buffer);

    // Fills bitmap with a 24-bit (RGB888) grey image of ImageWidth x ImageHeight whose
    // three bytes per pixel are the word's high byte. False (and a null bitmap) when words
    // holds fewer than ImageWidth x ImageHeight values or the bitmap cannot be allocated.
    bool WordsToBitmap(const std::vector<quint16>& words, QImage& bitmap) const;

    // Writes a camera frame to targetPath (deleted first) from the camera's "ImageArray",
    // "BinX", "PixelSizeX" and "SensorType". Monochrome (sensor type 0) takes the array
    // value, colour (1) the integer mean of the three planes. Other sensor types, and any
    // error of the driver on the way, give false with ErrorText saying why (the caller
    // shows it). The file stays open (flushed) until CloseFile or destruction.
    bool WriteCameraImage(int width, int height, const QString& targetPath,
                          int exposureSeconds, TLateBoundObject& camera);

    // Converts a JPEG into a 16-bit grey FITS image at targetFits (deleted first). Images
    // larger than 3000 pixels in either direction are reduced 2 x 2 (reductionFactor 2,
    // binning 2, pixel size doubled). pixelSize 0 and focalLength 0 leave out their keys.
    // Gives the reduction factor (1 or 2), or the failure in words. The file stays open
    // (flushed) until CloseFile or destruction.
    TExpected<int> ConvertJpeg(const QString& sourceJpeg, const QString& targetFits,
                               double pixelSize, int focalLength);

    // Copies the first image of a FITS file (the primary array or the first image
    // extension, tile-compressed or not, any pixel type) to targetPath (deleted first) as
    // a plain 32-bit real primary image with the source's descriptive header records
    // (optics, time, site). On failure nothing is left at targetPath. The target stays open
    // (flushed) until CloseFile or destruction.
    TResult WritePlainImage(const QString& source, const QString& targetPath);

    // Decoded size limit, in megabytes, of Qt's image reader for the windows' display
    // (Qt's own default is 128 MB, which a 36-megapixel photograph exceeds).
    static constexpr int JpegAllocationLimitMB = 512;
    // The limit ConvertJpeg uses: half the machine's memory, at least JpegAllocationLimitMB.
    static int JpegMemoryLimitMB();
    // Why a JPEG of this size cannot be decoded within that limit; empty when it can.
    static QString JpegTooLarge(const QString& path, const QSize& size);

private:
    void* File_ = nullptr;  // fitsfile* of CFITSIO

    bool WriteKeyDouble(const char* key, double value, const char* comment);
    bool WriteKeyInt(const char* key, int value, const char* comment);
    bool PixelsFitInFile(long long width, long long height);
};
