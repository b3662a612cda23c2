#pragma once
// The quick scan of a FITS header that the solver does before every run: image size, pixel
// size, binning and focal length, read from the 80-character records up to END.
#include <QString>

class QIODevice;

struct TFitsHeaderScan {
    bool EndSeen = false;     // an END record was found before the data ran out
    int FocalLength = 0;      // FOCALLEN, mm (truncated)
    int ImageWidth = 0;       // NAXIS1
    int ImageHeight = 0;      // NAXIS2
    int Binning = 1;          // XBINNING / YBINNING / HBIN / VBIN
    int BitPix = 0;           // BITPIX, 0 when absent
    int Naxis = -1;           // NAXIS, -1 when absent
    double PixelSize = 0;     // XPIXSZ um, or PIXWIDTH mm x 1000
    // The first record whose value is not the number its keyword needs; empty when all
    // values converted.
    QString BadKeyword;
    QString BadValue;

    bool ValuesValid() const { return BadKeyword.isEmpty(); }
    // The image is not a plain primary array the solver reads as it is: it lies in an
    // extension (a tile-compressed image, or an empty primary header) or has 64-bit
    // integer pixels.
    bool NeedsPlainCopy() const { return Naxis == 0 || BitPix == 64; }
};

// Reads records from the device's current position until END or the end of the data.
TFitsHeaderScan ScanFitsHeader(QIODevice& device);

// The value field of one header record (characters 10 to the end, cut before a comment
// slash, trimmed).
QString FitsRecordValue(const QByteArray& record);
