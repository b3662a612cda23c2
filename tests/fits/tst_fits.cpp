// TFits: FITS images written from JPEG pictures and camera frames, and read for display.
#include "TestSupport.h"

#include "platform/LateBound.h"
#include "fits/Fits.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fitsio.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

// ---------------------------------------------------------------- allocations

// The largest single allocation made through operator new while a TAllocationWatch is
// alive. A damaged file must be refused before a buffer of the size its header claims is
// made; that is measured in bytes asked for, never in time, so machine load changes nothing.
namespace {
std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

// Replaces the global operator new for the whole test program. While a watch is active it records
// the size of each request in largestAllocation, and it always takes memory from malloc. A
// zero-byte request asks malloc for one byte, so a distinct usable pointer is still returned. When
// malloc fails it throws std::bad_alloc, as the standard form does.
void* operator new(std::size_t size)
{
    if (watchingAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads seen when it fails, so the loop only stops when this size
        // is stored or a larger one is already there. Example: seen is 100, this request is 200,
        // and another thread stores 300 first. The exchange fails, seen becomes 300, 200 > 300 is
        // false, and the loop stops with 300 kept.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Memory from the replaced operator new comes from malloc, so both delete forms must hand it back
// with free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// Scope guard over the two shared globals: construction starts a fresh measurement and destruction
// stops it. Because the state is global, two watches alive at once would share and reset the same
// maximum.
struct TAllocationWatch {
    TAllocationWatch()
    {
        // The maximum is reset before watching is switched on, so allocations made before the
        // watch began never count.
        largestAllocation = 0;
        watchingAllocations = true;
    }
    ~TAllocationWatch() { watchingAllocations = false; }
    std::size_t Largest() const { return largestAllocation; }
};

// ---------------------------------------------------------------- fixtures

// A header card: the text padded to 80 columns.
QByteArray card(const QByteArray& text)
{
    // Passing true to leftJustified truncates, so text longer than 80 columns is cut to one card
    // instead of spilling into the next.
    return text.leftJustified(80, ' ', true);
}

// A FITS file from header cards and data bytes, each part padded to 2880-byte blocks
// unless told otherwise.
QByteArray rawFits(const QList<QByteArray>& cards, const QByteArray& data = {},
                   bool withEnd = true, bool padData = true)
{
    // The header is padded with blanks and the data with NUL bytes, each up to a multiple of 2880.
    // Example: three cards plus END make 320 bytes, so 2560 blanks follow. An empty data argument
    // adds nothing, and padData false leaves the data at its given length.
    QByteArray bytes;
    for (const QByteArray& c : cards)
        bytes += card(c);
    if (withEnd)
        bytes += card("END");
    // No cards and no END give zero bytes, and 0 % 2880 is 0, so the header part stays empty.
    if (bytes.size() % 2880)
        bytes += QByteArray(2880 - bytes.size() % 2880, ' ');
    bytes += data;
    if (padData && data.size() % 2880)
        bytes += QByteArray(2880 - data.size() % 2880, '\0');
    return bytes;
}

// Builds SIMPLE, BITPIX, NAXIS and one NAXISn card per axis, each value right-justified to 20
// columns after "= ". The axis strings are inserted as given, so the damaged-file rows can put
// text, reals or negative numbers there. An empty axes list yields NAXIS 0.
QList<QByteArray> imageCards(int bitpix, const QList<QByteArray>& axes)
{
    QList<QByteArray> cards{"SIMPLE  =                    T",
                            "BITPIX  = " + QByteArray::number(bitpix).rightJustified(20),
                            "NAXIS   = " + QByteArray::number(axes.size()).rightJustified(20)};
    for (int i = 0; i < axes.size(); ++i)
        cards << "NAXIS" + QByteArray::number(i + 1).leftJustified(3) + "= "
                     + axes[i].rightJustified(20);
    return cards;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The result is true only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TKey {
    QString Name;
    double Value = 0;
    QString Comment;
};

// Writes an image with CFITSIO: physical values, written through the BSCALE/BZERO given.
bool writeImage(const QString& path, int bitpix, std::vector<long> axes,
                const std::vector<double>& values, double bscale = 1.0, double bzero = 0.0)
{
    // The existing file is removed first because CFITSIO refuses to create a file over one that
    // already exists.
    QFile::remove(path);
    // CFITSIO threads one status through every call. After the first failure the later calls do no
    // work, so the single check at the end covers the whole sequence.
    int status = 0;
    fitsfile* file = nullptr;
    // The disk-file variant takes the name literally, without CFITSIO's extended file-name syntax,
    // so names holding brackets or a leading '!' are used as they stand.
    fits_create_diskfile(&file, QFile::encodeName(path).constData(), &status);
    fits_create_img(file, bitpix, int(axes.size()), axes.data(), &status);
    // The two keys are written only when they differ from the defaults. fits_set_bscale then makes
    // fits_write_img store (physical - BZERO) / BSCALE. Example: with BZERO 32768 in a 16-bit
    // image, the physical value 40000 is stored as 7232.
    if (bscale != 1.0 || bzero != 0.0) {
        fits_write_key(file, TDOUBLE, "BSCALE", &bscale, nullptr, &status);
        fits_write_key(file, TDOUBLE, "BZERO", &bzero, nullptr, &status);
        fits_set_bscale(file, bscale, bzero, &status);
    }
    // An empty list creates the header and data space but writes no pixels.
    if (!values.empty())
        fits_write_img(file, TDOUBLE, 1, LONGLONG(values.size()),
                       const_cast<double*>(values.data()), &status);
    fits_close_file(file, &status);
    return status == 0;
}

// The physical pixel values of a two-axis file, and its size.
std::vector<double> readPixels(const QString& path, long& width, long& height)
{
    // CFITSIO applies BSCALE and BZERO when it reads into TDOUBLE, so the caller gets physical
    // values. Only the first two axis lengths are asked for, and the size is width times height.
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, QFile::encodeName(path).constData(), READONLY, &status);
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &naxis, axes, &status);
    width = axes[0];
    height = axes[1];
    std::vector<double> values(size_t(width) * size_t(height));
    int anyNull = 0;
    // A null nulval asks for no substitution of undefined pixels. anyNull is filled but not looked
    // at.
    fits_read_img(file, TDOUBLE, 1, LONGLONG(values.size()), nullptr, values.data(), &anyNull,
                  &status);
    fits_close_file(file, &status);
    // Any failure along the way, including a missing file, gives an empty vector, and tests
    // compare against that.
    if (status != 0)
        return {};
    return values;
}

// Every key after the mandatory ones, in file order, with its value and comment.
QList<TKey> extraKeys(const QString& path)
{
    QList<TKey> keys;
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, QFile::encodeName(path).constData(), READONLY, &status);
    int count = 0, more = 0;
    fits_get_hdrspace(file, &count, &more, &status);
    // Reading stops at the first CFITSIO error, leaving the keys gathered so far.
    for (int i = 1; i <= count && status == 0; ++i) {
        char name[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
        fits_read_keyn(file, i, name, value, comment, &status);
        const QString key = QString::fromLatin1(name);
        if (key == "SIMPLE" || key == "BITPIX" || key.startsWith("NAXIS") || key == "EXTEND"
            || key == "COMMENT")
            continue;
        // fits_read_keyn hands the value back as text. Quoted strings and logicals therefore parse
        // as 0.
        keys.append({key, QString::fromLatin1(value).toDouble(), QString::fromLatin1(comment)});
    }
    fits_close_file(file, &status);
    return keys;
}

// Only the names, in order, so a whole key sequence can be compared in one QCOMPARE.
QStringList keyNames(const QList<TKey>& keys)
{
    QStringList names;
    for (const TKey& k : keys)
        names << k.Name;
    return names;
}

// A colour picture with noise in every channel, saved as JPEG.
QImage noisePicture(int width, int height, quint32 seed, bool grey = false)
{
    // The seed makes the noise reproducible, so a failing row can be run again with identical
    // pixels. Grey pictures hold one byte per pixel; colour pictures draw red, green and blue
    // separately for each pixel.
    QImage picture(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(y);
        if (grey) {
            for (int x = 0; x < width; ++x)
                line[x] = uchar(random.bounded(256));
        } else {
            // Format_RGB32 stores each pixel as one 32-bit QRgb, so a scan line can be addressed
            // as an array of QRgb.
            auto* px = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < width; ++x)
                px[x] = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
        }
    }
    return picture;
}

bool saveJpeg(const QImage& picture, const QString& path, int quality = 90)
{
    // Quality defaults to 90. One test passes 100 to keep the edge between its two halves sharp.
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    return writer.write(picture);
}

QImage decodeJpeg(const QString& path)
{
    // Auto-transform is switched off so any orientation tag is ignored and the decoded pixels keep
    // their stored order.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

// What the staged image must hold: grey = mean of the blue, green and red bytes, reduced
// by 2 x 2 over twelve bytes when either side exceeds 3000 pixels; picture row 0 first.
std::vector<double> expectedGrey(const QImage& picture, long& width, long& height)
{
    // The sum of three channels is an int and the divisions are integer divisions, so means are
    // truncated before they become doubles. Example for a reduced pixel: channel sums 300, 303,
    // 306 and 309 make 1218, and 1218 / 12 is 101. An odd side loses its last pixel: 3001 wide
    // gives 1500 columns built from columns 0 to 2999.
    const bool reduce = picture.width() > 3000 || picture.height() > 3000;
    width = reduce ? picture.width() / 2 : picture.width();
    height = reduce ? picture.height() / 2 : picture.height();
    // For a grey picture pixel() returns equal red, green and blue, so the sum is three times the
    // grey value and dividing by 3 gives it back unchanged.
    auto bytes = [&](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        return qBlue(p) + qGreen(p) + qRed(p);
    };
    std::vector<double> grey(size_t(width) * size_t(height));
    // Picture row 0 fills the first width entries, matching the order of the stored image.
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            grey[size_t(y * width + x)] = reduce
                ? (bytes(2 * x, 2 * y) + bytes(2 * x + 1, 2 * y) + bytes(2 * x, 2 * y + 1)
                   + bytes(2 * x + 1, 2 * y + 1)) / 12
                : bytes(x, y) / 3;
    return grey;
}

// The display words as the documented two-pass rule gives them, read row by row.
std::vector<quint16> oracleWords(const QString& path)
{
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, QFile::encodeName(path).constData(), READONLY, &status);
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &naxis, axes, &status);
    const long width = axes[0], height = axes[1];
    std::vector<double> row(static_cast<size_t>(width));
    // A NaN fails both comparisons, so it never raises the class.
    bool large = false, medium = false;
    int anyNull = 0;
    for (long r = height; r >= 1; --r) {
        // fits_read_img counts elements from 1, so row r begins at element (r - 1) * width + 1.
        // Rows are read from the last one back to the first.
        fits_read_img(file, TDOUBLE, (r - 1) * width + 1, width, nullptr, row.data(), &anyNull,
                      &status);
        for (double v : row) {
            large = large || v > 65536;
            medium = medium || v > 256;
        }
    }
    // Example: a maximum of 65537 selects 1/256, so 65537 becomes 256.0039, which truncates to
    // 256. A maximum of exactly 256 stays in the small class, so the factor is 256.
    const double factor = large ? 1.0 / 256 : medium ? 1.0 : 256.0;
    std::vector<quint16> words(size_t(width) * size_t(height));
    for (long r = height; r >= 1; --r) {
        fits_read_img(file, TDOUBLE, (r - 1) * width + 1, width, nullptr, row.data(), &anyNull,
                      &status);
        for (long i = 0; i < width; ++i)
            words[size_t((r - 1) * width + i)] = quint16(static_cast<long long>(row[size_t(i)] * factor));
    }
    fits_close_file(file, &status);
    // An empty result marks a CFITSIO failure; the caller checks that the vector is not empty.
    return status == 0 ? words : std::vector<quint16>{};
}

// A camera driver that answers from a property table and fails where told.
class TScriptedCamera : public TLateBoundObject {
public:
    QMap<QString, QVariant> Properties;
    QString FailOn;
    QString FailText;
    QStringList Reads;

    QVariant GetProperty(const QString& name) override
    {
        Reads << name;
        if (name == FailOn)
            throw TAutomationError{FailText};
        // A name missing from the table gives an invalid QVariant; the "sensor type missing" row
        // relies on that.
        return Properties.value(name);
    }
    void SetProperty(const QString& name, const QVariant& value) override
    {
        Properties[name] = value;
    }
    QVariant Invoke(const QString&, const QVariantList&) override { return {}; }
};

// Values holds whole planes one after another, each stored row by row with a stride of Width. The
// camera rows show this: a 3 x 3 array holding 1 to 9 cut to 2 x 2 yields 1, 2, 4, 5, and colour
// data lists the whole red plane, then green, then blue.
TImageArray imageArray(int width, int height, int planes, const std::vector<int32_t>& values)
{
    TImageArray array;
    array.Width = width;
    array.Height = height;
    array.Planes = planes;
    array.Values = values;
    return array;
}

// The defaults are binning 2 and pixel size 3.8, so the header test expects XPIXSZ of 3.8 × 2 =
// 7.6.
void setUpCamera(TScriptedCamera& camera, const TImageArray& array, int sensorType,
                 int binX = 2, double pixelSizeX = 3.8)
{
    camera.Properties["ImageArray"] = QVariant::fromValue(array);
    camera.Properties["BinX"] = binX;
    camera.Properties["PixelSizeX"] = pixelSizeX;
    camera.Properties["SensorType"] = sensorType;
}

}  // namespace

// All slots share one temporary folder. Data rows reuse the same file names, and each row writes
// its files again before using them.
class TstFits : public QObject {
    Q_OBJECT

private slots:
    void readScaling_data();
    void readScaling();
    void readMatchesRowByRowRule_data();
    void readMatchesRowByRowRule();
    void fileShrinkingWhileOpen();
    void onlyOneAndTwoAxisImagesAreRead();
    void wordsToBitmapUsesTheHighByte();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void openAndCreateReportFailures();

    void jpegReduction_data();
    void jpegReduction();
    void jpegHeaderKeys_data();
    void jpegHeaderKeys();
    void jpegTopRowIsFirstStoredRow();
    void jpegBeyondQtsDefaultLimitConverts();
    void corruptJpegIsReported_data();
    void corruptJpegIsReported();
    void stagedImageIsCompleteWhileOpen();

    void cameraImage_data();
    void cameraImage();
    void cameraHeaderKeys();
    void cameraErrorsAreReported_data();
    void cameraErrorsAreReported();
    void cameraFullRangeSurvives();

    void unusualPathNames_data();
    void unusualPathNames();

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
};

// ---------------------------------------------------------------- reading for display

void TstFits::readScaling_data()
{
    // Each row writes one row of pixels with the given BITPIX and BZERO and lists the words
    // ReadImageWords must return under the class rule that oracleWords also follows.
    QTest::addColumn<int>("bitpix");
    QTest::addColumn<double>("bzero");
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<std::vector<quint16>>("words");
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Maximum 255 is small, so ×256: 128 gives 32768 and 255 gives 65280.
    QTest::newRow("8-bit image is scaled by 256")
        << int(BYTE_IMG) << 0.0 << std::vector<double>{0, 1, 128, 255}
        << std::vector<quint16>{0, 256, 32768, 65280};
    // 256 is not above 256, so the class stays small: 3 × 256 = 768, and 256 × 256 = 65536 wraps
    // to 0.
    QTest::newRow("maximum 256 is small and 256 wraps")
        << int(LONG_IMG) << 0.0 << std::vector<double>{256, 3, 0}
        << std::vector<quint16>{0, 768, 0};
    QTest::newRow("maximum 257 is medium")
        << int(LONG_IMG) << 0.0 << std::vector<double>{257, 3, 0}
        << std::vector<quint16>{257, 3, 0};
    QTest::newRow("maximum 65536 is medium and wraps to 0")
        << int(LONG_IMG) << 0.0 << std::vector<double>{65536, 65535, 300}
        << std::vector<quint16>{0, 65535, 300};
    // 65537 is above 65536, so every value is divided by 256: 65536 gives 256, 256 gives 1, and
    // 255 gives 0.996, which truncates to 0.
    QTest::newRow("maximum 65537 is large")
        << int(LONG_IMG) << 0.0 << std::vector<double>{65537, 65536, 256, 255}
        << std::vector<quint16>{256, 256, 1, 0};
    // The maximum of 1000 selects factor 1, and negatives wrap modulo 65536: -1 gives 65535 and
    // -32768 gives 32768.
    QTest::newRow("negative values wrap")
        << int(SHORT_IMG) << 0.0 << std::vector<double>{-1, 1000, -32768}
        << std::vector<quint16>{65535, 1000, 32768};
    // BZERO 32768 lets a 16-bit image hold 0 to 65535. The maximum of 65535 is medium, so the
    // words equal the physical values.
    QTest::newRow("unsigned 16-bit form (BZERO 32768)")
        << int(SHORT_IMG) << 32768.0 << std::vector<double>{0, 40000, 65535}
        << std::vector<quint16>{0, 40000, 65535};
    // All values are below 2, so ×256: 1.25 gives 320 and 0.999 gives 255.74, which truncates to
    // 255.
    QTest::newRow("small fractions are truncated after scaling")
        << int(FLOAT_IMG) << 0.0 << std::vector<double>{0.5, 1.25, 2, 0.999}
        << std::vector<quint16>{128, 320, 512, 255};
    // 1e6 / 256 = 3906.25 gives 3906; 70000.5 / 256 = 273.4 gives 273; -300 / 256 = -1.17
    // truncates to -1 and wraps to 65535.
    QTest::newRow("large reals are divided by 256")
        << int(DOUBLE_IMG) << 0.0 << std::vector<double>{1e6, 70000.5, -300}
        << std::vector<quint16>{3906, 273, 65535};
    // The NaN is ignored when the class is chosen, so the maximum of 300 selects factor 1 and the
    // NaN itself yields 0.
    QTest::newRow("NaN gives 0")
        << int(FLOAT_IMG) << 0.0 << std::vector<double>{nan, 300}
        << std::vector<quint16>{0, 300};
}

void TstFits::readScaling()
{
    QFETCH(int, bitpix);
    QFETCH(double, bzero);
    QFETCH(std::vector<double>, values);
    QFETCH(std::vector<quint16>, words);

    const QString file = path("scaling.fits");
    // The values are written as a single row, axes {count, 1}, so the expected words read in the
    // listed order.
    QVERIFY(writeImage(file, bitpix, {long(values.size()), 1}, values, 1.0, bzero));
    TFits fits;
    QVERIFY(fits.OpenImage(file));
    QCOMPARE(fits.BitPix, bitpix);
    QCOMPARE(fits.NAxis, 2);
    QCOMPARE(fits.ImageWidth, long(values.size()));
    QCOMPARE(fits.ImageHeight, 1L);
    QCOMPARE(fits.ReadImageWords(), words);
}

void TstFits::readMatchesRowByRowRule_data()
{
    QTest::addColumn<int>("bitpix");
    QTest::addColumn<long>("width");
    QTest::addColumn<long>("height");
    QTest::addColumn<int>("pattern");

    // Sizes that span several read blocks with a short last block, and rows wider than
    // one block.
    QTest::newRow("16-bit medium, three blocks") << int(SHORT_IMG) << 1500L << 2000L << 0;
    QTest::newRow("8-bit small") << int(BYTE_IMG) << 1100L << 1000L << 1;
    QTest::newRow("32-bit large") << int(LONG_IMG) << 700L << 1600L << 2;
    QTest::newRow("float fractions") << int(FLOAT_IMG) << 1200L << 900L << 3;
    QTest::newRow("rows wider than a block") << int(SHORT_IMG) << 1100000L << 2L << 4;
}

void TstFits::readMatchesRowByRowRule()
{
    QFETCH(int, bitpix);
    QFETCH(long, width);
    QFETCH(long, height);
    QFETCH(int, pattern);

    // Each pattern sets the value class for its row. Pattern 0 spans 300 to 30299, which is
    // medium. Pattern 1 stays in 0 to 255, which is small. Pattern 2 reaches 699 × 1599 × 3 =
    // 3353103, which is large. Pattern 3 stays below 2, which is small. Pattern 4 spans 257 to
    // 5257, which is medium.
    std::vector<double> values(size_t(width) * size_t(height));
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            double v = 0;
            switch (pattern) {
            case 0: v = (x * 7 + y * 13) % 30000 + 300; break;
            case 1: v = (x + 3 * y) % 256; break;
            case 2: v = double(x) * double(y) * 3; break;
            case 3: v = (x % 7) * 0.3 + (y % 3) * 0.01; break;
            default: v = (x % 5000) + 257 + y; break;
            }
            values[size_t(y * width + x)] = v;
        }
    const QString file = path("rule.fits");
    QVERIFY(writeImage(file, bitpix, {width, height}, values));
    // The expected words come straight from CFITSIO through oracleWords, so the comparison does
    // not depend on how TFits splits its reads.
    const std::vector<quint16> expected = oracleWords(file);
    QVERIFY(!expected.empty());

    TFits fits;
    QVERIFY(fits.OpenImage(file));
    const std::vector<quint16> words = fits.ReadImageWords();
    // Status must still be 0 after a read spanning many blocks.
    QCOMPARE(fits.Status, 0);
    QVERIFY(words == expected);
}

void TstFits::fileShrinkingWhileOpen()
{
    // 100 x 40 16-bit pixels: 8000 data bytes after a 2880-byte header.
    const long width = 100, height = 40;
    // Values 300 to 499 are medium, so each display word must equal its pixel value.
    std::vector<double> values(size_t(width * height));
    for (long i = 0; i < width * height; ++i)
        values[size_t(i)] = 300 + (i % 200);
    const QString file = path("shrinking.fits");
    QVERIFY(writeImage(file, SHORT_IMG, {width, height}, values));

    TFits fits;
    QVERIFY(fits.OpenImage(file));
    // The file loses its data after the first 2880 bytes (rows 0 to 13 and part of 14)
    // while it is open. What CFITSIO returns for the lost rows after its first failed
    // read is its own affair; the rows still on disk must come out right.
    QVERIFY(QFile::resize(file, 2 * 2880));

    // The buffer is filled with 0xABCD so any entry the read does not write stays recognisable.
    std::vector<quint16> buffer(size_t(width * height), 0xABCD);
    // The buffer form of ReadImageWords returns a bool; it is expected to succeed here even though
    // part of the data is gone.
    QVERIFY(fits.ReadImageWords(buffer));
    QCOMPARE(buffer.size(), size_t(width * height));
    // Only the first 14 × 100 words are checked, the whole rows still on disk.
    for (long i = 0; i < 14 * width; ++i)
        QCOMPARE(int(buffer[size_t(i)]), int(300 + i % 200));
}

void TstFits::onlyOneAndTwoAxisImagesAreRead()
{
    TFits fits;
    // A colour cube is opened but not read.
    const QString cube = path("cube.fits");
    // 4 × 3 × 3 = 36 pixels, so the cube holds three planes of 4 by 3.
    QVERIFY(writeImage(cube, SHORT_IMG, {4, 3, 3}, std::vector<double>(36, 500)));
    QVERIFY(fits.OpenImage(cube));
    QCOMPARE(fits.NAxis, 3);
    QCOMPARE(fits.ImageWidth, 4L);
    QCOMPARE(fits.ImageHeight, 3L);
    QVERIFY(fits.ReadImageWords().empty());
    // A buffer filled with 7 shows that the refused read leaves it untouched.
    std::vector<quint16> buffer(12, 7);
    QVERIFY(!fits.ReadImageWords(buffer));
    QCOMPARE(buffer, std::vector<quint16>(12, 7));

    // A one-axis image is one row.
    const QString line = path("line.fits");
    QVERIFY(writeImage(line, SHORT_IMG, {5}, {300, 301, 302, 303, 304}));
    QVERIFY(fits.OpenImage(line));
    QCOMPARE(fits.NAxis, 1);
    QCOMPARE(fits.ImageWidth, 5L);
    QCOMPARE(fits.ImageHeight, 1L);
    QCOMPARE(fits.ReadImageWords(), (std::vector<quint16>{300, 301, 302, 303, 304}));

    // No primary image, only a table extension.
    const QString table = path("table.fits");
    // A binary table of two 4-byte rows, 8 data bytes, used as the second unit of a file whose
    // primary unit holds no image.
    QByteArray tableHdu = rawFits({"XTENSION= 'BINTABLE'", "BITPIX  =                    8",
                                   "NAXIS   =                    2",
                                   "NAXIS1  =                    4",
                                   "NAXIS2  =                    2",
                                   "PCOUNT  =                    0",
                                   "GCOUNT  =                    1",
                                   "TFIELDS =                    1", "TFORM1  = '1J      '"},
                                  QByteArray(8, '\1'));
    // imageCards with no axes gives NAXIS 0, and the EXTEND card is appended to the returned list
    // before it is turned into a header.
    QVERIFY(writeFile(table, rawFits(imageCards(8, {}) << "EXTEND  =                    T")
                                 + tableHdu));
    QVERIFY(fits.OpenImage(table));
    QCOMPARE(fits.NAxis, 0);
    QVERIFY(fits.ReadImageWords().empty());

    // Nothing open.
    fits.CloseFile();
    QCOMPARE(fits.Status, 0);
    QVERIFY(!fits.IsOpen());
    QVERIFY(fits.ReadImageWords().empty());
}

// The maximum of 65535 is medium and not above 65536, so the words equal the pixel values. The
// bitmap must then carry each word's high byte in all three channels: 4660 is 0x1234 and gives
// 0x12, 256 gives 1, and 255 gives 0.
void TstFits::wordsToBitmapUsesTheHighByte()
{
    const QString file = path("bitmap.fits");
    QVERIFY(writeImage(file, LONG_IMG, {3, 2}, {0, 255, 256, 4660, 65535, 32768}));
    TFits fits;
    QVERIFY(fits.OpenImage(file));
    const std::vector<quint16> words = fits.ReadImageWords();
    QCOMPARE(words, (std::vector<quint16>{0, 255, 256, 4660, 65535, 32768}));

    QImage bitmap;
    QVERIFY(fits.WordsToBitmap(words, bitmap));
    QCOMPARE(bitmap.format(), QImage::Format_RGB888);
    QCOMPARE(bitmap.size(), QSize(3, 2));
    const int high[6] = {0, 0, 1, 0x12, 0xFF, 0x80};
    for (int i = 0; i < 6; ++i) {
        // Pixel i sits in row i / 3 at column i % 3, three bytes per RGB888 pixel.
        const uchar* px = bitmap.constScanLine(i / 3) + 3 * (i % 3);
        QCOMPARE(int(px[0]), high[i]);
        QCOMPARE(int(px[1]), high[i]);
        QCOMPARE(int(px[2]), high[i]);
    }

    // Too few words for the image: no bitmap.
    QVERIFY(!fits.WordsToBitmap(std::vector<quint16>(5, 1), bitmap));
    QVERIFY(bitmap.isNull());
}

void TstFits::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");  // the header reads, but the pixels are not read

    // 100 × 100 16-bit pixels make 20000 data bytes. fullHeader is that whole file, and several
    // rows cut it short.
    const QByteArray goodData(100 * 100 * 2, '\1');
    const QByteArray fullHeader = rawFits(imageCards(16, {"100", "100"}), goodData);

    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("text file") << QByteArray("This is not a FITS file.\n").repeated(200) << false;
    QTest::newRow("header cut short") << fullHeader.left(1000) << false;
    QTest::newRow("header without END")
        << rawFits(imageCards(16, {"100", "100"}), goodData, false) << false;
    // 5000 of the 20000 data bytes are kept.
    QTest::newRow("data cut short") << fullHeader.left(2880 + 5000) << false;
    // 99 rows of 200 bytes are kept, one row short of the 100 the header claims.
    QTest::newRow("data one row short") << fullHeader.left(2880 + 99 * 200) << false;
    // 2e9 × 2e9 16-bit pixels claim 8e18 bytes, backed by a single data block.
    QTest::newRow("2000000000 x 2000000000")
        << rawFits(imageCards(16, {"2000000000", "2000000000"}), QByteArray(2880, '\0')) << false;
    QTest::newRow("20000 x 20000 in a small file")
        << rawFits(imageCards(16, {"20000", "20000"}), QByteArray(5760, '\0')) << false;
    // Each axis is 2^62, so the pixel count alone, 2^124, cannot be held in 64 bits.
    QTest::newRow("size beyond 64 bits")
        << rawFits(imageCards(-64, {"4611686018427387904", "4611686018427387904"}),
                   QByteArray(2880, '\0')) << false;
    QTest::newRow("negative axis")
        << rawFits(imageCards(16, {"-100", "100"}), goodData) << false;
    QTest::newRow("axis length is text")
        << rawFits(imageCards(16, {"'abc'", "100"}), goodData) << false;
    QTest::newRow("axis length is real")
        << rawFits(imageCards(16, {"100.5", "100"}), goodData) << false;
    QTest::newRow("BITPIX is text")
        << rawFits(QList<QByteArray>{"SIMPLE  =                    T", "BITPIX  = 'sixteen'",
                                     "NAXIS   =                    2",
                                     "NAXIS1  =                  100",
                                     "NAXIS2  =                  100"},
                   goodData) << false;
    QTest::newRow("BITPIX 12") << rawFits(imageCards(12, {"100", "100"}), goodData) << false;
    QTest::newRow("NAXIS is text")
        << rawFits(QList<QByteArray>{"SIMPLE  =                    T",
                                     "BITPIX  =                   16", "NAXIS   = 'two'",
                                     "NAXIS1  =                  100",
                                     "NAXIS2  =                  100"},
                   goodData) << false;
    // Only BZERO is damaged: the header opens, but the pixels must still be refused.
    QTest::newRow("BZERO is text")
        << rawFits(imageCards(16, {"100", "100"}) << "BZERO   = 'zero'", goodData) << true;
    QTest::newRow("table as first unit")
        << rawFits({"XTENSION= 'BINTABLE'", "BITPIX  =                    8",
                    "NAXIS   =                    2", "NAXIS1  =                    4",
                    "NAXIS2  =                    2", "PCOUNT  =                    0",
                    "GCOUNT  =                    1", "TFIELDS =                    1"},
                   QByteArray(8, '\0')) << false;
}

// Each row must fail both read forms, leave the caller's buffer as it was, and never ask for a
// block of 1 MiB or more while it is refused. The expected OpenImage result comes from the row.
void TstFits::damagedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    const QString file = path("damaged.fits");
    QVERIFY(writeFile(file, bytes));

    std::vector<quint16> buffer(3, 1);
    std::size_t largest = 0;
    {
        const TAllocationWatch watch;
        TFits fits;
        QCOMPARE(fits.OpenImage(file), opens);
        QCOMPARE(fits.IsOpen(), opens);
        if (!opens)
            QVERIFY(fits.Status != 0);
        QVERIFY(!fits.ReadImageWords(buffer));
        QVERIFY(fits.ReadImageWords().empty());
        largest = watch.Largest();
    }
    QCOMPARE(buffer, std::vector<quint16>(3, 1));
    // The largest image any of these files really holds is 100 x 100 words (20 kB); the
    // sizes their headers claim start at 800 MB (20000 x 20000 words).
    QVERIFY2(largest < 1024 * 1024,
             qPrintable(QString("refusing a damaged file allocated a block of %1 bytes").arg(largest)));
}

void TstFits::openAndCreateReportFailures()
{
    TFits fits;
    // A missing file, an empty name and a folder must all be refused by OpenImage.
    QVERIFY(!fits.OpenImage(path("does-not-exist.fits")));
    QVERIFY(fits.Status != 0);
    QVERIFY(!fits.OpenImage(QString()));
    QVERIFY(!fits.OpenImage(dir_.path()));  // a folder

    const QString file = path("created.fits");
    // The file is removed so the first CreateImage meets no existing file.
    QFile::remove(file);
    // CreateImage takes the path, the width and the height, and records the size in ImageWidth and
    // ImageHeight.
    QVERIFY(fits.CreateImage(file, 30, 20));
    QCOMPARE(fits.ImageWidth, 30L);
    QCOMPARE(fits.ImageHeight, 20L);
    QCOMPARE(fits.Status, 0);
    fits.CloseFile();
    QVERIFY(QFileInfo::exists(file));

    // CreateImage makes a new file; it does not replace one.
    QVERIFY(!fits.CreateImage(file, 30, 20));
    QCOMPARE(fits.Status, FILE_NOT_CREATED);
    QVERIFY(!fits.CreateImage(path("no-such-folder/x.fits"), 30, 20));
    QVERIFY(fits.Status != 0);
}

// ---------------------------------------------------------------- JPEG conversion

void TstFits::jpegReduction_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("factor");

    // 3000 is kept because reduction needs a side strictly above 3000. With 3001 a side becomes
    // 1500 and the odd pixel is dropped.
    QTest::newRow("3000 x 3000 is kept") << 3000 << 3000 << false << 1;
    QTest::newRow("3001 wide is reduced, odd width") << 3001 << 9 << false << 2;
    QTest::newRow("3001 high is reduced, odd height") << 9 << 3001 << false << 2;
    QTest::newRow("small picture is kept") << 37 << 23 << false << 1;
    QTest::newRow("grey picture kept") << 41 << 17 << true << 1;
    QTest::newRow("grey picture reduced") << 3003 << 11 << true << 2;
}

void TstFits::jpegReduction()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, grey);
    QFETCH(int, factor);

    const QString jpeg = path("picture.jpg");
    // The seed comes from the dimensions, so each row gets different noise that can be reproduced.
    QImage picture = noisePicture(width, height, quint32(width * 7 + height), grey);
    // With an odd side, the last row and column belong to no 2 x 2 block: 3001 columns give blocks
    // over columns 0 to 2999. Making them white means any block that wrongly reached them would
    // change the expected grey.
    if (factor == 2) {
        // A bright last column and row that a reduction of odd size must leave out.
        for (int y = 0; y < height; ++y)
            picture.setPixel(width - 1, y, grey ? 255 : qRgb(255, 255, 255));
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, height - 1, grey ? 255 : qRgb(255, 255, 255));
    }
    QVERIFY(saveJpeg(picture, jpeg));
    // The expected values come from the decoded JPEG, not from the picture before saving, because
    // JPEG compression changes the pixels.
    const QImage decoded = decodeJpeg(jpeg);
    QCOMPARE(decoded.isGrayscale(), grey);

    const QString target = path("staged.fit");
    TFits fits;
    // ConvertJpeg takes source, target, pixel size and focal length. It returns the reduction
    // factor, or error text when it fails, and leaves the object holding the new image.
    const TExpected<int> reduction = fits.ConvertJpeg(jpeg, target, 4.5, 800);
    QVERIFY2(reduction.Ok(), qPrintable(reduction.Error()));
    QCOMPARE(*reduction, factor);
    QCOMPARE(fits.ImageWidth, long(width / factor));
    QCOMPARE(fits.ImageHeight, long(height / factor));
    fits.CloseFile();

    long expectedWidth = 0, expectedHeight = 0;
    const std::vector<double> expected = expectedGrey(decoded, expectedWidth, expectedHeight);
    long fitsWidth = 0, fitsHeight = 0;
    const std::vector<double> pixels = readPixels(target, fitsWidth, fitsHeight);
    QCOMPARE(fitsWidth, expectedWidth);
    QCOMPARE(fitsHeight, expectedHeight);
    // Exact equality: the conversion must use the same truncated integer means as expectedGrey.
    QVERIFY(pixels == expected);

    const QList<TKey> keys = extraKeys(target);
    // XPIXSZ sits two keys after XBINNING, after YBINNING, and holds the pixel size times the
    // factor: 4.5 × 2 = 9 for a reduced picture.
    const int binningAt = int(keyNames(keys).indexOf("XBINNING"));
    QVERIFY(binningAt >= 0);
    QCOMPARE(keys[binningAt].Value, double(factor));
    QCOMPARE(keys[binningAt + 2].Name, QString("XPIXSZ"));
    QCOMPARE(keys[binningAt + 2].Value, 4.5 * factor);
}

void TstFits::jpegHeaderKeys_data()
{
    QTest::addColumn<double>("pixelSize");
    QTest::addColumn<int>("focalLength");
    QTest::addColumn<QStringList>("names");

    // Keys in file order. XPIXSZ and YPIXSZ are left out when the pixel size is 0, and FOCALLEN
    // when the focal length is 0.
    QTest::newRow("pixel size and focal length")
        << 4.5 << 800
        << QStringList{"BSCALE", "BZERO", "XBINNING", "YBINNING", "XPIXSZ", "YPIXSZ",
                       "FOCALLEN"};
    QTest::newRow("no pixel size") << 0.0 << 800
                                   << QStringList{"BSCALE", "BZERO", "XBINNING", "YBINNING",
                                                  "FOCALLEN"};
    QTest::newRow("no focal length") << 2.4 << 0
                                     << QStringList{"BSCALE", "BZERO", "XBINNING", "YBINNING",
                                                    "XPIXSZ", "YPIXSZ"};
    QTest::newRow("neither") << 0.0 << 0
                             << QStringList{"BSCALE", "BZERO", "XBINNING", "YBINNING"};
}

void TstFits::jpegHeaderKeys()
{
    QFETCH(double, pixelSize);
    QFETCH(int, focalLength);
    QFETCH(QStringList, names);

    const QString jpeg = path("keys.jpg");
    QVERIFY(saveJpeg(noisePicture(40, 30, 5), jpeg));
    const QString target = path("keys.fit");
    {
        TFits fits;
        QVERIFY(fits.ConvertJpeg(jpeg, target, pixelSize, focalLength).Ok());
    }
    const QList<TKey> keys = extraKeys(target);
    QCOMPARE(keyNames(keys), names);
    QHash<QString, TKey> byName;
    for (const TKey& k : keys)
        byName[k.Name] = k;
    QCOMPARE(byName["BSCALE"].Value, 1.0);
    QCOMPARE(byName["BSCALE"].Comment, QString("physical = BZERO + BSCALE*array_value"));
    QCOMPARE(byName["BZERO"].Value, 0.0);
    QCOMPARE(byName["BZERO"].Comment, QString("physical = BZERO + BSCALE*array_value"));
    QCOMPARE(byName["XBINNING"].Value, 1.0);
    QCOMPARE(byName["XBINNING"].Comment, QString("Binning factor in width"));
    QCOMPARE(byName["YBINNING"].Value, 1.0);
    QCOMPARE(byName["YBINNING"].Comment, QString("Binning factor in height"));
    if (pixelSize != 0) {
        QCOMPARE(byName["XPIXSZ"].Value, pixelSize);
        QCOMPARE(byName["XPIXSZ"].Comment, QString("Pixel Width in microns (after binning)"));
        QCOMPARE(byName["YPIXSZ"].Value, pixelSize);
        QCOMPARE(byName["YPIXSZ"].Comment, QString("Pixel Height in microns (after binning)"));
    }
    if (focalLength != 0) {
        QCOMPARE(byName["FOCALLEN"].Value, double(focalLength));
        QCOMPARE(byName["FOCALLEN"].Comment, QString("Focal length of telescope in mm"));
    }

    // The file is opened again with CFITSIO to check that the grey image is stored as 16-bit
    // integers.
    int status = 0, bitpix = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, QFile::encodeName(target).constData(), READONLY, &status);
    fits_get_img_type(file, &bitpix, &status);
    fits_close_file(file, &status);
    QCOMPARE(status, 0);
    QCOMPARE(bitpix, SHORT_IMG);
}

void TstFits::jpegTopRowIsFirstStoredRow()
{
    // White top half, black bottom half.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(255, 255, 255));
    const QString jpeg = path("halves.jpg");
    QVERIFY(saveJpeg(picture, jpeg, 100));
    const QString target = path("halves.fit");
    {
        TFits fits;
        QVERIFY(fits.ConvertJpeg(jpeg, target, 0, 0).Ok());
    }
    long width = 0, height = 0;
    const std::vector<double> pixels = readPixels(target, width, height);
    QCOMPARE(width, 16L);
    // The first stored value is FITS row 1, built from picture row 0, which is white.
    QVERIFY(pixels.front() > 240);  // FITS row 1
    QVERIFY(pixels.back() < 15);    // FITS row 16

    // And reading it for display keeps FITS row 1 as buffer row 0.
    TFits fits;
    QVERIFY(fits.OpenImage(target));
    const std::vector<quint16> words = fits.ReadImageWords();
    QCOMPARE(words.size(), size_t(256));
    // White is about 255, so the small class applies and the words are multiplied by 256.
    QVERIFY(words.front() > 240 * 256);
    QVERIFY(words.back() < 15 * 256);
}

void TstFits::jpegBeyondQtsDefaultLimitConverts()
{
    // 6000 x 6000 pixels decode to 144 MB, above Qt's default limit of 128 MB.
    QImage picture(6000, 6000, QImage::Format_RGB32);
    picture.fill(qRgb(90, 120, 150));
    const QString jpeg = path("large.jpg");
    QVERIFY(saveJpeg(picture, jpeg, 80));
    // The reader limit is saved so the test can check that the conversion left it as it was.
    const int limitBefore = QImageReader::allocationLimit();

    TFits fits;
    const TExpected<int> reduction = fits.ConvertJpeg(jpeg, path("large.fit"), 0, 0);
    QVERIFY2(reduction.Ok(), qPrintable(reduction.Error()));
    // 6000 exceeds 3000, so the picture is halved to 3000 wide.
    QCOMPARE(*reduction, 2);
    QCOMPARE(fits.ImageWidth, 3000L);
    QCOMPARE(QImageReader::allocationLimit(), limitBefore);
}

void TstFits::corruptJpegIsReported_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    // A valid JPEG is made in memory so that corrupt rows can be cut or edited from it.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    QVERIFY(writer.write(noisePicture(64, 48, 9)));
    const QByteArray good = buffer.data();

    // The frame header (SOF0: FF C0, length, precision, height, width) claiming a
    // 65000 x 65000 picture.
    QByteArray huge = good;
    // After the FF C0 marker come a 2-byte length, 1 precision byte, then height and width as
    // big-endian 2-byte numbers at offsets 5 and 7. 0xFDE8 is 253 × 256 + 232 = 65000.
    const int sof = int(huge.indexOf(QByteArray("\xFF\xC0", 2)));
    QVERIFY(sof > 0);
    huge[sof + 5] = char(0xFD);
    huge[sof + 6] = char(0xE8);
    huge[sof + 7] = char(0xFD);
    huge[sof + 8] = char(0xE8);

    QByteArray noise(20000, '\0');
    QRandomGenerator random(3);
    for (char& c : noise)
        c = char(random.bounded(256));

    const QString unreadable = "Cannot read the JPEG image";
    QTest::newRow("empty file") << QByteArray() << unreadable;
    QTest::newRow("random bytes") << noise << unreadable;
    QTest::newRow("text") << QByteArray("not a picture\n").repeated(100) << unreadable;
    // The first 20 bytes keep the start marker and part of a header, but no image data.
    QTest::newRow("JPEG signature only") << good.left(20) << unreadable;
    // 65000 x 65000 x 4 bytes is 16 GB decoded, more than the half of its memory that a
    // machine of less than 32 GB allows: refused from the frame header, before anything
    // is decoded.
    QTest::newRow("claims 65000 x 65000") << huge << "too large to decode: 65000 x 65000 pixels";
}

void TstFits::corruptJpegIsReported()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString jpeg = path("corrupt.jpg");
    QVERIFY(writeFile(jpeg, bytes));
    const QString target = path("corrupt.fit");
    // A stale target is laid down first; every failed conversion must remove it.
    QVERIFY(writeFile(target, "old staged image"));

    TFits fits;
    const TExpected<int> converted = fits.ConvertJpeg(jpeg, target, 4.5, 800);
    QVERIFY(converted.Failed());
    const QString& error = converted.Error();
    QVERIFY(!error.isEmpty());
    // The error must name the source path as well as the reason.
    QVERIFY2(error.contains(jpeg), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));  // the old staged image is gone either way

    // A missing source reads the same way.
    const TExpected<int> missing = fits.ConvertJpeg(path("missing.jpg"), target, 0, 0);
    QVERIFY(missing.Failed());
    QVERIFY(!missing.Error().isEmpty());
}

void TstFits::stagedImageIsCompleteWhileOpen()
{
    const QString jpeg = path("flush.jpg");
    QVERIFY(saveJpeg(noisePicture(700, 500, 11), jpeg));
    const QString target = path("flush.fit");
    TFits fits;
    QVERIFY(fits.ConvertJpeg(jpeg, target, 0, 0).Ok());
    QVERIFY(fits.IsOpen());

    // Another program (the solver) reads the file while this object still holds it.
    const QByteArray bytes = readFile(target);
    // One 2880-byte header block, plus 700 × 500 × 2 = 700000 data bytes rounded up to 244 blocks,
    // makes 705600 bytes. A complete size shows the data is on disk while the file is still open.
    const qsizetype expected = 2880 + ((700 * 500 * 2 + 2879) / 2880) * 2880;
    QCOMPARE(bytes.size(), expected);
    QVERIFY(bytes.startsWith("SIMPLE  ="));
    const QImage decoded = decodeJpeg(jpeg);
    const QRgb last = decoded.pixel(699, 499);
    const int grey = (qBlue(last) + qGreen(last) + qRed(last)) / 3;
    // The last pixel's two bytes sit at 2880 + 349999 × 2. FITS stores them big-endian, so the
    // high byte comes first. A 700 x 500 picture is not reduced and BZERO is 0, so the stored
    // value equals the channel mean.
    const qsizetype lastPixel = 2880 + (700 * 500 - 1) * 2;
    QCOMPARE(int(uchar(bytes[lastPixel])) * 256 + int(uchar(bytes[lastPixel + 1])), grey);

    // Failing to write: the text names the status, the source and the target.
    TFits other;
    const TExpected<int> unwritable = other.ConvertJpeg(jpeg, path("no-such-folder/x.fit"), 0, 0);
    QVERIFY(unwritable.Failed());
    const QString& error = unwritable.Error();
    // The error begins with the CFITSIO status, and its parts are separated by carriage returns.
    QVERIFY2(error.startsWith(QStringLiteral("FITS conversion error: %1\r").arg(FILE_NOT_CREATED)),
             qPrintable(error));
    QVERIFY(error.contains("\rSource: " + jpeg + "\rTarget: " + path("no-such-folder/x.fit")
                           + "\r\rIf this error occurs again, check that you may write the target folder, or "
                             "request support."));
}

// ---------------------------------------------------------------- camera images

void TstFits::cameraImage_data()
{
    QTest::addColumn<int>("sensorType");
    QTest::addColumn<int>("arrayWidth");
    QTest::addColumn<int>("arrayHeight");
    QTest::addColumn<std::vector<int32_t>>("values");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<std::vector<double>>("pixels");

    // Sensor type 0 uses one plane and type 1 uses three. Each row gives the array size, its
    // values, the requested frame size and the expected physical pixels.
    QTest::newRow("monochrome") << 0 << 3 << 2 << std::vector<int32_t>{1, 2, 3, 400, 500, 600}
                                << 3 << 2 << std::vector<double>{1, 2, 3, 400, 500, 600};
    // Integer means with truncation: (1 + 2 + 2) / 3 = 1, (100 + 200 + 301) / 3 = 200, (30000 +
    // 30000 + 30001) / 3 = 30000, (7 + 7 + 8) / 3 = 7.
    QTest::newRow("colour is the integer mean of three planes")
        << 1 << 2 << 2
        << std::vector<int32_t>{1, 100, 30000, 7,   // red
                                2, 200, 30000, 7,   // green
                                2, 301, 30001, 8}   // blue
        << 2 << 2 << std::vector<double>{1, 200, 30000, 7};
    // A 2 x 2 frame from a 3 x 3 array takes the first two values of the first two rows, with a
    // row stride of 3.
    QTest::newRow("frame smaller than the array")
        << 0 << 3 << 3 << std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}
        << 2 << 2 << std::vector<double>{1, 2, 4, 5};
}

void TstFits::cameraImage()
{
    QFETCH(int, sensorType);
    QFETCH(int, arrayWidth);
    QFETCH(int, arrayHeight);
    QFETCH(std::vector<int32_t>, values);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(std::vector<double>, pixels);

    TScriptedMessageBox messages;
    TScriptedCamera camera;
    setUpCamera(camera,
                imageArray(arrayWidth, arrayHeight, sensorType == 1 ? 3 : 1, values),
                sensorType);
    const QString target = path("camera.fits");
    // A stale file at the target must be replaced by the new frame.
    QVERIFY(writeFile(target, "previous frame"));
    {
        TFits fits;
        // WriteCameraImage takes the frame size, the target, the exposure in seconds and the
        // camera.
        QVERIFY(fits.WriteCameraImage(width, height, target, 5, camera));
        QCOMPARE(fits.Status, 0);
    }
    QVERIFY(messages.Messages.isEmpty());
    long fitsWidth = 0, fitsHeight = 0;
    QCOMPARE(readPixels(target, fitsWidth, fitsHeight), pixels);
    QCOMPARE(fitsWidth, long(width));
    QCOMPARE(fitsHeight, long(height));

    // Round trip through the display reader.
    TFits reader;
    QVERIFY(reader.OpenImage(target));
    const std::vector<quint16> words = reader.ReadImageWords();
    QCOMPARE(words.size(), pixels.size());
    // No row goes above 65536, so only the small and medium classes arise. The "frame smaller" row
    // has a maximum of 5, so its words are the pixels × 256.
    const double max = *std::max_element(pixels.begin(), pixels.end());
    const int factor = max > 256 ? 1 : 256;
    for (size_t i = 0; i < words.size(); ++i)
        QCOMPARE(int(words[i]), int(pixels[i]) * factor);
}

void TstFits::cameraHeaderKeys()
{
    TScriptedMessageBox messages;
    TScriptedCamera camera;
    // Exposure 12, binning 2 and pixel size 3.8: the header must give XPIXSZ 7.6 and, with values
    // 10 to 40, BZERO 0.
    setUpCamera(camera, imageArray(2, 2, 1, {10, 20, 30, 40}), 0, 2, 3.8);
    const QString target = path("camera-keys.fits");
    {
        TFits fits;
        QVERIFY(fits.WriteCameraImage(2, 2, target, 12, camera));
    }
    const QList<TKey> keys = extraKeys(target);
    QCOMPARE(keyNames(keys), (QStringList{"EXPTIME", "EXPOSURE", "BSCALE", "BZERO", "XBINNING",
                                          "YBINNING", "XPIXSZ", "YPIXSZ"}));
    const QStringList comments{"Exposure time in seconds",
                               "Exposure time in seconds",
                               "physical = BZERO + BSCALE*array_value",
                               "physical = BZERO + BSCALE*array_value",
                               "Binning factor in width",
                               "Binning factor in height",
                               "Pixel Width in microns (after binning)",
                               "Pixel Height in microns (after binning)"};
    const double values[8] = {12, 12, 1, 0, 2, 2, 7.6, 7.6};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(keys[i].Comment, comments[i]);
        // A tolerance is used because 3.8 × 2 read back from header text need not equal the double
        // 7.6 exactly.
        QVERIFY2(std::fabs(keys[i].Value - values[i]) < 1e-9, qPrintable(keys[i].Name));
    }
    // Each property the header and data need must have been read from the driver.
    QVERIFY(camera.Reads.contains("ImageArray"));
    QVERIFY(camera.Reads.contains("BinX"));
    QVERIFY(camera.Reads.contains("PixelSizeX"));
    QVERIFY(camera.Reads.contains("SensorType"));
}

void TstFits::cameraErrorsAreReported_data()
{
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QVariant>("sensorType");
    QTest::addColumn<QVariant>("array");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("targetKept");

    const QVariant good = QVariant::fromValue(imageArray(2, 2, 1, {1, 2, 3, 4}));
    // Every row expects WriteCameraImage to fail with exactly this ErrorText, and the stale target
    // to stay in place.
    QTest::newRow("sensor type 2") << QString() << QVariant(2) << good
                                   << "Camera array data unsupported." << true;
    QTest::newRow("sensor type -1") << QString() << QVariant(-1) << good
                                    << "Camera array data unsupported." << true;
    QTest::newRow("sensor type missing") << QString() << QVariant() << good
                                         << "Camera array data unsupported." << true;
    QTest::newRow("driver fails on ImageArray")
        << "ImageArray" << QVariant(0) << good << "Driver fault: no image ready" << true;
    QTest::newRow("driver fails on SensorType")
        << "SensorType" << QVariant(0) << good << "Driver fault: no image ready" << true;
    QTest::newRow("colour frame with one plane")
        << QString() << QVariant(1) << good
        << "The camera's image array (2 x 2 x 1) does not hold a 2 x 2 image." << true;
    QTest::newRow("array smaller than the frame")
        << QString() << QVariant(0) << QVariant::fromValue(imageArray(2, 1, 1, {1, 2}))
        << "The camera's image array (2 x 1 x 1) does not hold a 2 x 2 image." << true;
    QTest::newRow("array values missing")
        << QString() << QVariant(0) << QVariant::fromValue(imageArray(2, 2, 1, {1, 2}))
        << "The camera's image array (2 x 2 x 1) does not hold a 2 x 2 image." << true;
    QTest::newRow("no array") << QString() << QVariant(0) << QVariant(17)
                              << "The camera gave no image array." << true;
}

void TstFits::cameraErrorsAreReported()
{
    QFETCH(QString, failOn);
    QFETCH(QVariant, sensorType);
    QFETCH(QVariant, array);
    QFETCH(QString, message);
    QFETCH(bool, targetKept);

    TScriptedMessageBox messages;
    TScriptedCamera camera;
    camera.Properties["ImageArray"] = array;
    camera.Properties["BinX"] = 1;
    camera.Properties["PixelSizeX"] = 5.2;
    // An invalid variant is left out of the table, so reading SensorType yields an invalid
    // QVariant.
    if (sensorType.isValid())
        camera.Properties["SensorType"] = sensorType;
    // Driver failures are scripted by naming the property whose read must throw.
    camera.FailOn = failOn;
    camera.FailText = "Driver fault: no image ready";

    const QString target = path("camera-error.fits");
    QVERIFY(writeFile(target, "previous frame"));
    TFits fits;
    // With exposure 5 and a 2 x 2 frame, every row must fail and leave the reason in ErrorText.
    QVERIFY(!fits.WriteCameraImage(2, 2, target, 5, camera));
    // The caller shows the reason; the writer itself asks nobody anything.
    QCOMPARE(fits.ErrorText, message);
    QVERIFY(messages.Messages.isEmpty());
    QCOMPARE(QFileInfo::exists(target), targetKept);
}

void TstFits::cameraFullRangeSurvives()
{
    // A 16-bit camera delivers 0..65535: the bright half must not turn negative.
    TScriptedMessageBox messages;
    TScriptedCamera camera;
    // The frame holds values above 32767, so the file must store them with BZERO 32768.
    setUpCamera(camera, imageArray(3, 2, 1, {0, 1000, 32767, 32768, 40000, 65535}), 0);
    const QString target = path("camera-range.fits");
    {
        TFits fits;
        QVERIFY(fits.WriteCameraImage(3, 2, target, 5, camera));
    }
    long width = 0, height = 0;
    QCOMPARE(readPixels(target, width, height),
             (std::vector<double>{0, 1000, 32767, 32768, 40000, 65535}));
    QList<TKey> keys = extraKeys(target);
    // BZERO is the fourth added key, after EXPTIME, EXPOSURE and BSCALE.
    QCOMPARE(keys[3].Name, QString("BZERO"));
    QCOMPARE(keys[3].Value, 32768.0);

    // Values beyond 16 bits are clipped to 0..65535.
    setUpCamera(camera, imageArray(2, 1, 1, {-5, 70000}), 0);
    {
        TFits fits;
        // -5 is raised to 0 and 70000 is lowered to 65535.
        QVERIFY(fits.WriteCameraImage(2, 1, target, 5, camera));
    }
    QCOMPARE(readPixels(target, width, height), (std::vector<double>{0, 65535}));

    // Frames within the signed range keep BZERO 0, negative values included.
    setUpCamera(camera, imageArray(2, 1, 1, {-5, 32767}), 0);
    {
        TFits fits;
        QVERIFY(fits.WriteCameraImage(2, 1, target, 5, camera));
    }
    QCOMPARE(readPixels(target, width, height), (std::vector<double>{-5, 32767}));
    keys = extraKeys(target);
    QCOMPARE(keys[3].Value, 0.0);
    QVERIFY(messages.Messages.isEmpty());
}

// ---------------------------------------------------------------- file names

void TstFits::unusualPathNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // Each name holds characters that CFITSIO's extended file-name syntax gives a meaning to:
    // brackets, parentheses, a leading '!', a "mem:" prefix, a compression suffix, or quotes,
    // blanks and non-ASCII letters. An empty folder means the temporary folder itself.
    QTest::newRow("blanks") << "" << "with  blanks .fit";
    QTest::newRow("quotes") << "" << "it's \"quoted\".fit";
    QTest::newRow("extension syntax") << "" << "image.fit[1]";
    QTest::newRow("filter syntax") << "" << "image[1:10,1:10].fit";
    QTest::newRow("template syntax") << "" << "image(template).fit";
    QTest::newRow("leading bang") << "" << "!clobber.fit";
    QTest::newRow("URL-like") << "" << "mem:image.fit";
    QTest::newRow("compressed suffix") << "" << "image.fit.gz";
    QTest::newRow("non-ASCII letters") << "" << "Ötzi Ångström 星.fit";
    QTest::newRow("folder with brackets and blanks") << "M 31 [RGB] (test)" << "stars.fit";
}

void TstFits::unusualPathNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);

    // Each row gets its own folder, so the listings below show only the files this row made.
    QTemporaryDir base;
    const QString dir = folder.isEmpty() ? base.path() : base.filePath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString jpeg = dir + "/" + name + ".jpg";
    QVERIFY(saveJpeg(noisePicture(20, 10, 1), jpeg));
    const QString target = dir + "/" + name;

    // Written from a JPEG: exactly this file and no other appears.
    TFits fits;
    const TExpected<int> converted = fits.ConvertJpeg(jpeg, target, 0, 0);
    QVERIFY2(converted.Ok(), qPrintable(converted.Error()));
    fits.CloseFile();
    // The default listing is sorted by name, and name is a prefix of name + ".jpg", so the target
    // comes first. No file under any other name may appear.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{name, name + ".jpg"}));

    // Replaced, read back.
    QVERIFY(fits.ConvertJpeg(jpeg, target, 0, 0).Ok());
    fits.CloseFile();
    QVERIFY(fits.OpenImage(target));
    QCOMPARE(fits.ImageWidth, 20L);
    // A 20 x 10 picture is not reduced, so 200 words come back.
    QCOMPARE(fits.ReadImageWords().size(), size_t(200));
    fits.CloseFile();

    // Written from a camera over the previous file.
    TScriptedMessageBox messages;
    TScriptedCamera camera;
    setUpCamera(camera, imageArray(2, 2, 1, {300, 400, 500, 600}), 0);
    // Values 300 to 600 are medium, so the display words must equal them.
    QVERIFY(fits.WriteCameraImage(2, 2, target, 5, camera));
    fits.CloseFile();
    QVERIFY(fits.OpenImage(target));
    QCOMPARE(fits.ReadImageWords(), (std::vector<quint16>{300, 400, 500, 600}));
    // Still only the target and its JPEG: the camera write replaced the file in place.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TstFits)
#include "tst_fits.moc"
