#include "fits/Fits.h"

#include "platform/LateBound.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QSize>

#include <unistd.h>

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <tuple>

namespace {

fitsfile* Handle(void* file)
{
    return static_cast<fitsfile*>(file);
}

// CFITSIO gets the file name as the bytes the file system uses (UTF-8 here) and, through
// the disk-file routines, takes it literally: no "[ext]", "(template)", "!" or URL syntax.
// The name is made absolute, because CFITSIO also drops leading blanks of a name.
QByteArray NativeName(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

void RemoveFile(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

// value truncated toward zero and wrapped to 16 bits, the way a 16-bit word takes a
// truncated real; NaN, infinities and values beyond 64 bits give 0.
inline quint16 WrapWord(double value)
{
    if (!(std::fabs(value) < 9.2e18))
        return 0;
    return quint16(static_cast<long long>(value));
}

inline quint16 WrapWord(int32_t value)
{
    return quint16(uint32_t(value));
}

template <typename T>
constexpr int CfitsioType();
template <>
constexpr int CfitsioType<int32_t>() { return TINT; }
template <>
constexpr int CfitsioType<double>() { return TDOUBLE; }

// Pixels per CFITSIO read: large enough that the per-call cost vanishes, small enough
// that the staging block stays in the cache hierarchy (4 or 8 MB).
constexpr long long BlockElements = 1 << 20;

// Reads an image as values of type T in blocks of whole rows, the last rows first. For
// every part that reads, calls visit(firstElement, count, values) with the 0-based index
// of its first pixel. A block whose read fails is read again row by row; a row that still
// fails is marked in bad and not visited. Rows wider than a block are read in pieces, and
// a row is marked bad from its first piece that fails. Returns the CFITSIO status of the
// last call.
template <typename T, typename Visit>
int ReadRows(fitsfile* file, long long width, long long height, std::vector<T>& staging,
             std::vector<char>& bad, Visit&& visit)
{
    int lastStatus = 0;
    auto read = [&](long long first, long long count) {
        int status = 0;
        int anyNull = 0;
        fits_read_img(file, CfitsioType<T>(), first + 1, count, nullptr, staging.data(),
                      &anyNull, &status);
        lastStatus = status;
        if (status != 0)
            fits_clear_errmsg();
        return status == 0;
    };

    if (width > BlockElements) {
        staging.resize(size_t(BlockElements));
        for (long long row = height - 1; row >= 0; --row) {
            for (long long done = 0; done < width; done += BlockElements) {
                const long long count = std::min(BlockElements, width - done);
                const long long first = row * width + done;
                if (!read(first, count)) {
                    bad[size_t(row)] = 1;
                    break;
                }
                visit(first, count, staging.data());
            }
        }
        return lastStatus;
    }

    const long long rowsPerBlock = std::max<long long>(1, std::min(height, BlockElements / width));
    staging.resize(size_t(rowsPerBlock * width));
    for (long long end = height; end > 0; end -= rowsPerBlock) {
        const long long firstRow = std::max<long long>(0, end - rowsPerBlock);
        if (read(firstRow * width, (end - firstRow) * width)) {
            visit(firstRow * width, (end - firstRow) * width, staging.data());
            continue;
        }
        for (long long row = end - 1; row >= firstRow; --row) {
            if (read(row * width, width))
                visit(row * width, width, staging.data());
            else
                bad[size_t(row)] = 1;
        }
    }
    return lastStatus;
}

// The grey levels of one pass: the largest value seen and whether every value was whole.
struct TScan {
    double Max = -std::numeric_limits<double>::infinity();
    bool Integral = true;
};

// First pass: store every value as factor-1 word (the "medium" result) and note the
// largest value, so that the common cases need one read of the file.
template <typename T>
int ReadAsIs(fitsfile* file, long long width, long long height, quint16* words,
             std::vector<char>& bad, TScan& scan)
{
    std::vector<T> staging;
    T max = std::numeric_limits<T>::lowest();
    bool integral = true;
    const int status = ReadRows<T>(file, width, height, staging, bad,
        [&](long long first, long long count, const T* values) {
            quint16* out = words + first;
            T blockMax = max;
            if constexpr (std::is_integral_v<T>) {
                for (long long i = 0; i < count; ++i) {
                    blockMax = std::max(blockMax, values[i]);
                    out[i] = WrapWord(values[i]);
                }
            } else {
                for (long long i = 0; i < count; ++i) {
                    const T v = values[i];
                    if (v > blockMax)
                        blockMax = v;
                    if (v != std::trunc(v))
                        integral = false;
                    out[i] = WrapWord(v);
                }
            }
            max = blockMax;
        });
    if (max > scan.Max)
        scan.Max = double(max);
    scan.Integral = scan.Integral && integral;
    return status;
}

// Second pass, when the first pass's words cannot be turned into the result: every value
// times factor, truncated and wrapped.
template <typename T>
int ReadScaled(fitsfile* file, long long width, long long height, quint16* words,
               double factor)
{
    std::vector<T> staging;
    std::vector<char> bad(size_t(height), 0);
    return ReadRows<T>(file, width, height, staging, bad,
        [&](long long first, long long count, const T* values) {
            quint16* out = words + first;
            for (long long i = 0; i < count; ++i)
                out[i] = WrapWord(double(values[i]) * factor);
        });
}

// Qt's image reader has one limit for the whole process and jobs convert images on several
// threads at once: the limit is raised once and never set back, so no job lowers it under
// another one's feet.
void raiseAllocationLimit(int megabytes)
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    if (QImageReader::allocationLimit() < megabytes)
        QImageReader::setAllocationLimit(megabytes);
}

int IntegerProperty(TLateBoundObject& object, const QString& name)
{
    bool ok = false;
    const int value = object.GetProperty(name).toInt(&ok);
    if (!ok)
        throw TAutomationError{QStringLiteral("The camera's %1 is not a number.").arg(name)};
    return value;
}

double RealProperty(TLateBoundObject& object, const QString& name)
{
    bool ok = false;
    const double value = object.GetProperty(name).toDouble(&ok);
    if (!ok)
        throw TAutomationError{QStringLiteral("The camera's %1 is not a number.").arg(name)};
    return value;
}

const char* const ScaleComment = "physical = BZERO + BSCALE*array_value";

}  // namespace

TFits::~TFits()
{
    CloseFile();
}

void TFits::CloseFile()
{
    if (File_) {
        int status = 0;
        fits_close_file(Handle(File_), &status);
        File_ = nullptr;
        fits_clear_errmsg();
    }
    Status = 0;
}

bool TFits::PixelsFitInFile(long long width, long long height)
{
    if (!File_ || width < 0 || height < 0)
        return false;
    fitsfile* file = Handle(File_);
    int status = 0;
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    if (fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status) != 0) {
        fits_clear_errmsg();
        return false;
    }
    // The logical size counts what CFITSIO holds of the file (the decompressed size of a
    // compressed one, unflushed writes of an open one).
    const LONGLONG fileSize = file->Fptr->logfilesize;
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height)
        * static_cast<unsigned __int128>(std::abs(BitPix) / 8);
    return dataStart >= 0 && fileSize >= dataStart
        && bytes <= static_cast<unsigned __int128>(fileSize - dataStart);
}

bool TFits::OpenImage(const QString& path)
{
    CloseFile();
    BitPix = 0;
    NAxis = 0;
    ImageWidth = 0;
    ImageHeight = 0;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Status = FILE_NOT_OPENED;
        return false;
    }

    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, NativeName(path).constData(), READONLY, &status);
    if (status != 0 || !file) {
        if (file) {
            int ignored = 0;
            fits_close_file(file, &ignored);
        }
        fits_clear_errmsg();
        Status = status != 0 ? status : FILE_NOT_OPENED;
        return false;
    }
    File_ = file;

    int bitPix = 0;
    int nAxis = 0;
    LONGLONG axes[2] = {0, 0};
    fits_get_img_paramll(file, 2, &bitPix, &nAxis, axes, &status);
    if (status != 0) {
        CloseFile();
        Status = status;
        return false;
    }
    BitPix = bitPix;
    NAxis = nAxis;
    ImageWidth = nAxis >= 1 ? long(axes[0]) : 0;
    ImageHeight = nAxis >= 2 ? long(axes[1]) : (nAxis == 1 ? 1 : 0);

    // An image that could be read must be held by the file; this refuses truncated files
    // and headers with impossible sizes before anybody allocates a buffer for them.
    if ((nAxis == 1 || nAxis == 2) && !PixelsFitInFile(ImageWidth, ImageHeight)) {
        CloseFile();
        Status = END_OF_FILE;
        return false;
    }
    Status = 0;
    return true;
}

bool TFits::CreateImage(const QString& path, long width, long height)
{
    ImageWidth = width;
    ImageHeight = height;
    if (File_)
        CloseFile();
    if (path.isEmpty()) {
        Status = FILE_NOT_CREATED;
        return false;
    }

    int status = 0;
    fitsfile* file = nullptr;
    fits_create_diskfile(&file, NativeName(path).constData(), &status);
    if (status != 0 || !file) {
        fits_clear_errmsg();
        Status = status != 0 ? status : FILE_NOT_CREATED;
        return false;
    }
    File_ = file;
    long axes[2] = {width, height};
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    BitPix = SHORT_IMG;
    NAxis = 2;
    Status = status;
    if (status != 0)
        fits_clear_errmsg();
    return status == 0;
}

std::vector<quint16> TFits::ReadImageWords()
{
    std::vector<quint16> words;
    if (!ReadImageWords(words))
        return {};
    return words;
}

bool TFits::ReadImageWords(std::vector<quint16>& buffer)
{
    if (!File_ || NAxis < 1 || NAxis > 2)
        return false;
    fitsfile* file = Handle(File_);

    // The image as the file describes it, which must still be what the fields say.
    int status = 0;
    int bitPix = 0;
    int nAxis = 0;
    LONGLONG axes[2] = {0, 0};
    fits_get_img_paramll(file, 2, &bitPix, &nAxis, axes, &status);
    if (status != 0) {
        fits_clear_errmsg();
        Status = status;
        return false;
    }
    const long long width = axes[0];
    const long long height = nAxis >= 2 ? axes[1] : 1;
    if (nAxis != NAxis || bitPix != BitPix || width != ImageWidth || height != ImageHeight
        || width <= 0 || height <= 0)
        return false;
    if (!PixelsFitInFile(width, height)) {
        Status = END_OF_FILE;
        return false;
    }

    // The scaling of the stored values. CFITSIO quietly takes a BSCALE or BZERO that is
    // not a number as 1 or 0; the values would be made up, so such an image is not read.
    double scale = 1.0;
    double zero = 0.0;
    for (auto [key, value, absent] : {std::tuple{"BSCALE", &scale, 1.0},
                                      std::tuple{"BZERO", &zero, 0.0}}) {
        int keyStatus = 0;
        fits_read_key(file, TDOUBLE, key, value, nullptr, &keyStatus);
        if (keyStatus == KEY_NO_EXIST) {
            *value = absent;
        } else if (keyStatus != 0 || !std::isfinite(*value)) {
            fits_clear_errmsg();
            Status = keyStatus != 0 ? keyStatus : BAD_C2D;
            return false;
        }
    }
    fits_clear_errmsg();

    // Integer pixels with an integer offset and no scale read exactly as 32-bit integers,
    // which is cheaper than doubles; everything else is read as doubles.
    bool asIntegers = false;
    if (scale == 1.0) {
        if (bitPix == BYTE_IMG || bitPix == SHORT_IMG)
            asIntegers = zero == std::trunc(zero) && std::fabs(zero) <= 1073741824.0;
        else if (bitPix == LONG_IMG)
            asIntegers = zero == 0.0;
    }

    const size_t count = size_t(width) * size_t(height);
    try {
        if (buffer.size() != count)
            buffer.assign(count, 0);
        std::vector<char> bad(size_t(height), 0);

        // Pass one reads every row, keeps its words as they are (the result when the
        // largest value lies above 256 and at most 65536) and finds the largest value.
        TScan scan;
        int lastStatus = asIntegers
            ? ReadAsIs<int32_t>(file, width, height, buffer.data(), bad, scan)
            : ReadAsIs<double>(file, width, height, buffer.data(), bad, scan);

        const bool large = scan.Max > 65536.0;
        const bool medium = !large && scan.Max > 256.0;
        if (!large && !medium && scan.Integral) {
            // Whole values times 256, wrapped: the kept words shifted by eight bits.
            for (long long row = 0; row < height; ++row) {
                if (bad[size_t(row)])
                    continue;
                quint16* words = buffer.data() + size_t(row) * size_t(width);
                for (long long x = 0; x < width; ++x)
                    words[x] = quint16(words[x] << 8);
            }
        } else if (!medium) {
            const double factor = large ? 0.00390625 : 256.0;
            lastStatus = asIntegers
                ? ReadScaled<int32_t>(file, width, height, buffer.data(), factor)
                : ReadScaled<double>(file, width, height, buffer.data(), factor);
        }
        Status = lastStatus;
    } catch (const std::exception&) {  // no memory for the buffer
        Status = MEMORY_ALLOCATION;
        return false;
    }
    return true;
}

bool TFits::WordsToBitmap(const std::vector<quint16>& words, QImage& bitmap) const
{
    const long long width = ImageWidth;
    const long long height = ImageHeight;
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max()
        || height > std::numeric_limits<int>::max()
        || words.size() < size_t(width) * size_t(height)) {
        bitmap = QImage();
        return false;
    }
    bitmap = QImage(int(width), int(height), QImage::Format_RGB888);
    if (bitmap.isNull())
        return false;
    for (int y = 0; y < int(height); ++y) {
        uchar* line = bitmap.scanLine(y);
        const quint16* row = words.data() + size_t(y) * size_t(width);
        for (int x = 0; x < int(width); ++x) {
            const uchar grey = uchar(row[x] >> 8);
            line[3 * x] = grey;
            line[3 * x + 1] = grey;
            line[3 * x + 2] = grey;
        }
    }
    return true;
}

bool TFits::WriteKeyDouble(const char* key, double value, const char* comment)
{
    if (!File_)
        return false;
    int status = Status;
    fits_write_key(Handle(File_), TDOUBLE, key, &value, comment, &status);
    Status = status;
    return status == 0;
}

bool TFits::WriteKeyInt(const char* key, int value, const char* comment)
{
    if (!File_)
        return false;
    int status = Status;
    fits_write_key(Handle(File_), TINT, key, &value, comment, &status);
    Status = status;
    return status == 0;
}

bool TFits::WriteCameraImage(int width, int height, const QString& targetPath,
                             int exposureSeconds, TLateBoundObject& camera)
{
    ErrorText.clear();
    try {
        const QVariant arrayValue = camera.GetProperty(QStringLiteral("ImageArray"));
        const int binX = IntegerProperty(camera, QStringLiteral("BinX"));
        const double pixelSizeX = RealProperty(camera, QStringLiteral("PixelSizeX"));
        const double pixelSize = pixelSizeX * binX;
        bool sensorKnown = false;
        const int sensorType =
            camera.GetProperty(QStringLiteral("SensorType")).toInt(&sensorKnown);
        if (!sensorKnown || (sensorType != 0 && sensorType != 1)) {
            ErrorText = QStringLiteral("Camera array data unsupported.");
            return false;
        }
        const bool colour = sensorType == 1;

        if (arrayValue.metaType() != QMetaType::fromType<TImageArray>())
            throw TAutomationError{QStringLiteral("The camera gave no image array.")};
        const TImageArray& array = *static_cast<const TImageArray*>(arrayValue.constData());
        if (width <= 0 || height <= 0 || !array.IsComplete() || array.Width < width
            || array.Height < height || array.Planes < (colour ? 3 : 1)) {
            throw TAutomationError{
                QStringLiteral("The camera's image array (%1 x %2 x %3) does not hold a "
                               "%4 x %5 image.")
                    .arg(array.Width).arg(array.Height).arg(array.Planes)
                    .arg(width).arg(height)};
        }

        // The pixel values, row by row, and their range.
        const size_t planeSize = size_t(array.Width) * size_t(array.Height);
        auto rowValues = [&](int y, auto&& store) {
            const int32_t* first = array.Values.data() + size_t(y) * size_t(array.Width);
            if (!colour) {
                for (int x = 0; x < width; ++x)
                    store(x, int64_t(first[x]));
            } else {
                const int32_t* second = first + planeSize;
                const int32_t* third = second + planeSize;
                for (int x = 0; x < width; ++x)
                    store(x, (int64_t(first[x]) + second[x] + third[x]) / 3);
            }
        };
        int64_t low = std::numeric_limits<int64_t>::max();
        int64_t high = std::numeric_limits<int64_t>::min();
        for (int y = 0; y < height; ++y) {
            rowValues(y, [&](int, int64_t v) {
                low = std::min(low, v);
                high = std::max(high, v);
            });
        }
        // 16-bit signed pixels hold -32768..32767 as they are (BZERO 0). A camera that
        // delivers 0..65535 gets the standard unsigned form instead (BZERO 32768), which
        // keeps its bright half from turning negative; values outside 0..65535 are
        // clipped.
        const bool unsignedForm = low < -32768 || high > 32767;
        const double zero = unsignedForm ? 32768.0 : 0.0;

        CloseFile();
        RemoveFile(targetPath);
        if (!CreateImage(targetPath, width, height))
            return false;
        const double seconds = exposureSeconds;
        WriteKeyDouble("EXPTIME", seconds, "Exposure time in seconds");
        WriteKeyDouble("EXPOSURE", seconds, "Exposure time in seconds");
        WriteKeyDouble("BSCALE", 1.0, ScaleComment);
        WriteKeyDouble("BZERO", zero, ScaleComment);
        WriteKeyInt("XBINNING", binX, "Binning factor in width");
        WriteKeyInt("YBINNING", binX, "Binning factor in height");
        WriteKeyDouble("XPIXSZ", pixelSize, "Pixel Width in microns (after binning)");
        WriteKeyDouble("YPIXSZ", pixelSize, "Pixel Height in microns (after binning)");
        if (Status != 0)
            return false;

        fitsfile* file = Handle(File_);
        const size_t count = size_t(width) * size_t(height);
        std::vector<quint16> pixels(count);
        for (int y = 0; y < height; ++y) {
            quint16* out = pixels.data() + size_t(y) * size_t(width);
            if (unsignedForm)
                rowValues(y, [&](int x, int64_t v) {
                    out[x] = quint16(std::clamp<int64_t>(v, 0, 65535));
                });
            else
                rowValues(y, [&](int x, int64_t v) { out[x] = quint16(int16_t(v)); });
        }
        int status = 0;
        if (unsignedForm) {
            fits_set_bscale(file, 1.0, zero, &status);
            fits_write_img(file, TUSHORT, 1, LONGLONG(count), pixels.data(), &status);
        } else {
            fits_write_img(file, TSHORT, 1, LONGLONG(count), pixels.data(), &status);
        }
        // The file stays open; what is written is on disk for whoever reads it next.
        fits_flush_file(file, &status);
        Status = status;
        if (status != 0)
            fits_clear_errmsg();
        return status == 0;
    } catch (const TAutomationError& error) {
        ErrorText = error.Text;
    } catch (const std::bad_alloc&) {
        ErrorText = QStringLiteral("Out of memory.");
    } catch (const std::exception& error) {
        ErrorText = QString::fromLocal8Bit(error.what());
    }
    return false;
}

int TFits::JpegMemoryLimitMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const qint64 half = pages > 0 && pageSize > 0 ? (qint64(pages) * pageSize / 2) >> 20 : 0;
    return int(qBound(qint64(JpegAllocationLimitMB), half, qint64(1) << 30));
}

QString TFits::JpegTooLarge(const QString& path, const QSize& size)
{
    if (!size.isValid())
        return {};
    // Decoded as 32-bit pixels.
    const qint64 megabytes = (qint64(size.width()) * size.height() * 4 + (1 << 20) - 1) >> 20;
    if (megabytes <= JpegMemoryLimitMB())
        return {};
    return QStringLiteral("The JPEG image is too large to decode: %1 x %2 pixels need %3 MB, more than "
                          "the %4 MB this computer allows (half its memory). Source: %5")
        .arg(size.width())
        .arg(size.height())
        .arg(megabytes)
        .arg(JpegMemoryLimitMB())
        .arg(path);
}

TExpected<int> TFits::ConvertJpeg(const QString& sourceJpeg, const QString& targetFits,
                                  double pixelSize, int focalLength)
{
    int reductionFactor = 1;
    try {
        RemoveFile(targetFits);

        QImage picture;
        {
            raiseAllocationLimit(JpegMemoryLimitMB());
            QImageReader reader(sourceJpeg);
            reader.setAutoTransform(false);
            if (const QString tooLarge = JpegTooLarge(sourceJpeg, reader.size()); !tooLarge.isEmpty()) {
                return TExpected<int>::Failure(tooLarge);
            }
            if (!reader.read(&picture) || picture.isNull()) {
                return TExpected<int>::Failure(QStringLiteral("Cannot read the JPEG image: %1\rSource: %2")
                                             .arg(reader.errorString(), sourceJpeg));
            }
        }
        switch (picture.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_Grayscale8:
            break;
        default:
            picture = picture.convertToFormat(QImage::Format_RGB32);
            if (picture.isNull())
                throw std::bad_alloc();
        }

        const int sourceWidth = picture.width();
        const int sourceHeight = picture.height();
        int width = sourceWidth;
        int height = sourceHeight;
        int binning = 1;
        const bool reduce = width > 3000 || height > 3000;
        if (reduce) {
            width /= 2;
            height /= 2;
            binning = 2;
            pixelSize *= 2;
            reductionFactor = 2;
        }

        CloseFile();
        if (CreateImage(targetFits, width, height)) {
            WriteKeyDouble("BSCALE", 1.0, ScaleComment);
            WriteKeyDouble("BZERO", 0.0, ScaleComment);
            WriteKeyInt("XBINNING", binning, "Binning factor in width");
            WriteKeyInt("YBINNING", binning, "Binning factor in height");
            if (pixelSize != 0) {
                WriteKeyDouble("XPIXSZ", pixelSize, "Pixel Width in microns (after binning)");
                WriteKeyDouble("YPIXSZ", pixelSize, "Pixel Height in microns (after binning)");
            }
            if (focalLength != 0)
                WriteKeyDouble("FOCALLEN", focalLength, "Focal length of telescope in mm");
        }

        if (Status == 0) {
            // Grey = mean of the blue, green and red bytes; the top row of the picture
            // becomes the first row of the file.
            const bool grey = picture.format() == QImage::Format_Grayscale8;
            const size_t count = size_t(width) * size_t(height);
            std::vector<short> pixels(count);
            for (int y = 0; y < height; ++y) {
                short* out = pixels.data() + size_t(y) * size_t(width);
                if (!reduce) {
                    if (grey) {
                        const uchar* line = picture.constScanLine(y);
                        for (int x = 0; x < width; ++x)
                            out[x] = short(line[x]);
                    } else {
                        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                        for (int x = 0; x < width; ++x) {
                            const QRgb p = line[x];
                            out[x] = short((qBlue(p) + qGreen(p) + qRed(p)) / 3);
                        }
                    }
                } else if (grey) {
                    const uchar* top = picture.constScanLine(2 * y);
                    const uchar* bottom = picture.constScanLine(2 * y + 1);
                    for (int x = 0; x < width; ++x) {
                        const int sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x]
                            + bottom[2 * x + 1];
                        out[x] = short(3 * sum / 12);
                    }
                } else {
                    const QRgb* top = reinterpret_cast<const QRgb*>(picture.constScanLine(2 * y));
                    const QRgb* bottom =
                        reinterpret_cast<const QRgb*>(picture.constScanLine(2 * y + 1));
                    auto bytes = [](QRgb p) { return qBlue(p) + qGreen(p) + qRed(p); };
                    for (int x = 0; x < width; ++x) {
                        const int sum = bytes(top[2 * x]) + bytes(top[2 * x + 1])
                            + bytes(bottom[2 * x]) + bytes(bottom[2 * x + 1]);
                        out[x] = short(sum / 12);
                    }
                }
            }
            picture = QImage();  // the picture's memory is not needed while writing

            int status = 0;
            fitsfile* file = Handle(File_);
            fits_write_img(file, TSHORT, 1, LONGLONG(count), pixels.data(), &status);
            // The file stays open; the staged image must be complete on disk for the
            // solver all the same.
            fits_flush_file(file, &status);
            Status = status;
        }

        if (Status != 0) {
            fits_clear_errmsg();
            return TExpected<int>::Failure(
                QString::asprintf("FITS conversion error: %d", Status)
                + QStringLiteral("\rSource: ") + sourceJpeg + QStringLiteral("\rTarget: ")
                + targetFits
                + QStringLiteral("\r\rIf this error occurs again, check that you may write "
                                 "the target folder, or request support."));
        }
        return reductionFactor;
    } catch (const std::bad_alloc&) {
        return TExpected<int>::Failure(QStringLiteral("Out of memory."));
    } catch (const std::exception& error) {
        return TExpected<int>::Failure(QString::fromLocal8Bit(error.what()));
    }
}

namespace {

// Records that describe the layout of an array or of a compressed table: the plain copy
// gets its own.
bool isStructuralKeyword(const QByteArray& keyword)
{
    static const char* const exact[] = {"SIMPLE", "XTENSION", "BITPIX", "EXTEND", "PCOUNT",
                                        "GCOUNT", "BSCALE", "BZERO", "BLANK", "END",
                                        "CHECKSUM", "DATASUM", "EXTNAME", "TFIELDS", "THEAP"};
    for (const char* k : exact)
        if (keyword == k)
            return true;
    for (const char* prefix : {"NAXIS", "TTYPE", "TFORM", "TUNIT", "TDIM", "TSCAL", "TZERO",
                               "TNULL", "TDISP"})
        if (keyword.startsWith(prefix))
            return true;
    // The tile-compression records: ZIMAGE, ZBITPIX, ZNAXISn, ZTILEn, ZCMPTYPE, ZNAMEn, ...
    return keyword.size() > 1 && keyword.startsWith('Z') && keyword != "ZENITH";
}

}  // namespace

TResult TFits::WritePlainImage(const QString& source, const QString& targetPath)
{
    CloseFile();
    fitsfile* in = nullptr;
    int status = 0;
    // The first HDU that holds an image: the primary array, or the first image extension
    // (compressed images are decompressed by CFITSIO as they are read).
    fits_open_diskfile(&in, NativeName(source).constData(), READONLY, &status);
    if (status == 0)
        fits_movabs_hdu(in, 1, nullptr, &status);
    int naxis = 0;
    long naxes[3] = {0, 0, 0};
    int hdu = 1;
    while (status == 0) {
        int bitpix = 0;
        fits_get_img_param(in, 3, &bitpix, &naxis, naxes, &status);
        if (status == 0 && naxis >= 2)
            break;
        fits_movrel_hdu(in, 1, nullptr, &status);
        ++hdu;
    }
    const auto fail = [&](const QString& what) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        fits_clear_errmsg();
        int closeStatus = 0;
        if (in)
            fits_close_file(in, &closeStatus);
        CloseFile();
        RemoveFile(targetPath);
        Status = status;
        return TResult::Failure(what + QStringLiteral("\rSource: ") + source +
                                QStringLiteral("\rCFITSIO: ") + QString::fromLatin1(text));
    };
    if (status != 0)
        return fail(QStringLiteral("No image found in the FITS file."));
    const long width = naxes[0];
    const long height = naxes[1];
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000)
        return fail(QStringLiteral("Invalid image size in the FITS file."));

    RemoveFile(targetPath);
    fitsfile* out = nullptr;
    long outAxes[2] = {width, height};
    fits_create_diskfile(&out, NativeName(targetPath).constData(), &status);
    File_ = out;
    fits_create_img(out, FLOAT_IMG, 2, outAxes, &status);
    int records = 0;
    fits_get_hdrspace(in, &records, nullptr, &status);
    for (int i = 1; i <= records && status == 0; ++i) {
        char card[FLEN_CARD] = {};
        fits_read_record(in, i, card, &status);
        const QByteArray keyword = QByteArray(card, 8).trimmed();
        if (status == 0 && !isStructuralKeyword(keyword))
            fits_write_record(out, card, &status);
    }
    // The first plane of a cube, row by row as real numbers: 64-bit integers and scaled
    // data reach the solver as the values they stand for.
    std::vector<float> row(static_cast<size_t>(width));
    long first[3] = {1, 1, 1};
    for (long y = 1; y <= height && status == 0; ++y) {
        first[1] = y;
        int anyNull = 0;
        float nullValue = 0;
        fits_read_pix(in, TFLOAT, first, width, &nullValue, row.data(), &anyNull, &status);
        fits_write_img(out, TFLOAT, LONGLONG(y - 1) * width + 1, width, row.data(), &status);
    }
    fits_flush_file(out, &status);
    if (status != 0)
        return fail(QStringLiteral("Cannot copy the FITS image for the solver."));
    fits_close_file(in, &status);
    ImageWidth = width;
    ImageHeight = height;
    BitPix = FLOAT_IMG;
    NAxis = 2;
    Status = 0;
    return {};
}
