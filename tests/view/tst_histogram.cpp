// The histogram's automatic black and white points, the stretch, the cursors' arithmetic,
// and the image as the view keeps it (grey levels, copies for small zooms, stretch by
// colour table).
#include "TestSupport.h"
#include "view/DisplayImage.h"
#include "view/Histogram.h"

#include <QtTest>

#include <fitsio.h>

#include <vector>

namespace {

// A 16-bit FITS image (BZERO 32768, so 0..65535) with the given values, row by row from
// FITS row 1.
bool writeFits(const QString& path, int w, int h, const std::vector<int>& values, int bitpix = USHORT_IMG)
{
    QFile::remove(path);
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {w, h};
    fits_create_diskfile(&f, path.toLocal8Bit().constData(), &status);
    fits_create_img(f, bitpix, 2, axes, &status);
    std::vector<int> copy = values;
    fits_write_img(f, TINT, 1, long(copy.size()), copy.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

THistogramCounts counts(std::function<quint64(int)> f)
{
    THistogramCounts c{};
    for (int i = 0; i < 256; ++i)
        c[i] = f(i);
    return c;
}

}  // namespace

class TestHistogram : public QObject {
    Q_OBJECT

private slots:
    void automaticPoints_data()
    {
        QTest::addColumn<THistogramCounts>("histogram");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        QTest::newRow("flat") << counts([](int) { return 100; }) << 0 << 0;
        QTest::newRow("rising by one only") << counts([](int i) { return quint64(i); }) << 0 << 0;
        // Empty up to 30, then a sky peak; a tail falling towards 255.
        QTest::newRow("sky peak and falling tail")
            << counts([](int i) -> quint64 { return i <= 30 ? 0 : i <= 40 ? 5 + (i - 31) * 500 : 300 - i; })
            << 29 << 245;
        // Ten bins (255 down to 246) each below the bin five lower: not enough for a white
        // point; one more fall at 245 is.
        QTest::newRow("ten falls") << counts([](int i) -> quint64 { return i >= 246 ? 256 - i : 100; }) << 0 << 0;
        QTest::newRow("eleven falls")
            << counts([](int i) -> quint64 { return i >= 246 ? 256 - i : i == 240 ? 101 : 100; }) << 0 << 245;
    }
    void automaticPoints()
    {
        QFETCH(THistogramCounts, histogram);
        QFETCH(int, black);
        QFETCH(int, white);
        const TStretch s = AutoStretch(histogram);
        QCOMPARE(s.Black, black);
        QCOMPARE(s.White, white);
    }

    void stretchTable()
    {
        const std::array<quint8, 256> t = StretchTable({20, 220});
        QCOMPARE(int(t[0]), 0);
        QCOMPARE(int(t[20]), 0);
        QCOMPARE(int(t[120]), 127);
        QCOMPARE(int(t[220]), 255);
        QCOMPARE(int(t[255]), 255);
        // A white point not above the black point shows the image unstretched rather than
        // one flat colour.
        for (TStretch degenerate : {TStretch{0, 0}, TStretch{200, 100}}) {
            const std::array<quint8, 256> same = StretchTable(degenerate);
            for (int v = 0; v < 256; ++v)
                QCOMPARE(int(same[v]), v);
        }
    }

    // A dragged cursor stops at 0 and 255 whatever the pointer does; the points follow the
    // pointer in between; the box width of the last resize sets the scale.
    void draggingTheCursors_data()
    {
        QTest::addColumn<int>("boxWidth");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        QTest::newRow("far left") << 246 << -500 << 0 << 0;
        QTest::newRow("left edge of the frame") << 246 << 0 << 0 << 0;
        QTest::newRow("middle") << 246 << 131 << 128 << 120;
        QTest::newRow("far right") << 246 << 2000 << 255 << 255;
        QTest::newRow("right edge of the box") << 246 << 254 << 255 << 248;
        QTest::newRow("wider box, same place") << 500 << 131 << 59 << 51;
    }
    void draggingTheCursors()
    {
        QFETCH(int, boxWidth);
        QFETCH(int, dx);
        QFETCH(int, black);
        QFETCH(int, white);
        THistogramGeometry g;
        g.BoxWidth = boxWidth;
        QCOMPARE(BlackFromDrag(g, dx), black);
        QCOMPARE(WhiteFromDrag(g, dx), white);
    }

    void cursorPlaces()
    {
        THistogramGeometry g;
        g.BoxWidth = 256;  // one bin per pixel
        // The black cursor ends at its point, the white one starts at its point.
        QCOMPARE(MinCursorLeft(g, 0), -1);
        QCOMPARE(MinCursorLeft(g, 100), 99);
        QCOMPARE(MaxCursorLeft(g, 100), 108);
        QCOMPARE(MaxCursorLeft(g, 255), 263);
    }

    // The grey levels of 16-bit values span the values the image holds: from the faintest to
    // four times the median's distance above it, in 256 equal steps.
    void wordDisplayRange_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        // Median 220 (3 of 5 at or below): 200 + 4 x 20.
        QTest::newRow("faint sky and a star") << QList<int>{200, 220, 2000, 200, 220} << 200 << 280;
        // Median 3000: 1000 + 4 x 2000 = 9000 lies past the brightest value.
        QTest::newRow("ends at the brightest") << QList<int>{1000, 3000, 4000} << 1000 << 4000;
        // Half the pixels at the faintest value: the whole span.
        QTest::newRow("half at the faintest") << QList<int>{0, 0, 0, 500} << 0 << 500;
        QTest::newRow("one value: the high byte") << QList<int>{7000, 7000} << 0 << 65535;
        QTest::newRow("no pixels") << QList<int>{} << 0 << 65535;
    }
    void wordDisplayRange()
    {
        QFETCH(QList<int>, values);
        QFETCH(int, black);
        QFETCH(int, white);
        std::vector<quint16> words;
        for (int v : values)
            words.push_back(quint16(v));
        const TWordRange range = WordDisplayRange(words);
        QCOMPARE(range.Black, black);
        QCOMPARE(range.White, white);
    }

    void wordGrey()
    {
        // The whole 16-bit range is the high byte.
        for (int v : {0, 255, 256, 1000, 30000, 65280, 65535})
            QCOMPARE(int(WordGrey({0, 65535}, quint16(v))), v >> 8);
        // 81 values from 200 to 280: 20 above black is 20 x 256 / 81 = 63.2, 79 above is
        // 79 x 256 / 81 = 249.7.
        QCOMPARE(int(WordGrey({200, 280}, 100)), 0);
        QCOMPARE(int(WordGrey({200, 280}, 200)), 0);
        QCOMPARE(int(WordGrey({200, 280}, 220)), 63);
        QCOMPARE(int(WordGrey({200, 280}, 279)), 249);
        QCOMPARE(int(WordGrey({200, 280}, 280)), 255);
        QCOMPARE(int(WordGrey({200, 280}, 2000)), 255);
    }

    // FITS row 1 at the top; the histogram counts the grey levels. Values 0, 256, 511, 1000,
    // 30000, 65535: median 511, so the levels span 0..2044 (2045 values): 256 -> 32,
    // 511 -> 63, 1000 -> 125, the two bright ones white.
    void fitsImageAsShown()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/small.FIT";  // capital extension
        QVERIFY(writeFits(path, 3, 2, {0, 256, 65535, 1000, 30000, 511}));
        TDisplayImage image;
        const TResult loaded = image.Load(path);
        QVERIFY2(loaded.Ok(), qPrintable(loaded.Error()));
        QCOMPARE(image.Width(), 3);
        QCOMPARE(image.Height(), 2);
        QVERIFY(image.IsGrey());
        const QImage& level = image.Level(0);
        QCOMPARE(level.format(), QImage::Format_Indexed8);
        const QList<int> grey = {level.pixelIndex(0, 0), level.pixelIndex(1, 0), level.pixelIndex(2, 0),
                                 level.pixelIndex(0, 1), level.pixelIndex(1, 1), level.pixelIndex(2, 1)};
        QCOMPARE(grey, (QList<int>{0, 32, 255, 125, 255, 63}));
        QCOMPARE(image.Counts()[32], quint64(1));
        QCOMPARE(image.Counts()[255], quint64(2));
        quint64 total = 0;
        for (quint64 c : image.Counts())
            total += c;
        QCOMPARE(total, quint64(6));
    }

    // The faint camera frame (values in 0..2000) was black by the high byte (levels 0 to
    // 7). Now: 63 of its 128 pixels at 200 and 60 at 220 make the median 220 and the levels
    // span 200..280; the sky shows at 0 and 63, the star white. The histogram's automatic
    // stretch (black just before the rise to the 60 pixels at 63, no white point) leaves
    // that as it is.
    void faintCameraFrameShows()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/faint.fits";
        std::vector<int> values;
        QVERIFY(TestData::WriteFaintFrame(path, &values));
        TDisplayImage image;
        const TResult loaded = image.Load(path);
        QVERIFY2(loaded.Ok(), qPrintable(loaded.Error()));
        QCOMPARE(image.Counts()[0], quint64(63));
        QCOMPARE(image.Counts()[63], quint64(60));
        QCOMPARE(image.Counts()[255], quint64(5));
        const TStretch automatic = AutoStretch(image.Counts());
        QCOMPARE(automatic.Black, 61);
        QCOMPARE(automatic.White, 0);
        image.SetStretch(automatic);
        const QImage shown = image.ShownImage();
        QCOMPARE(qGray(shown.pixel(8, 4)), 255);
        QCOMPARE(qGray(shown.pixel(7, 4)), 255);
        QCOMPARE(qGray(shown.pixel(0, 0)), 0);
        QCOMPARE(qGray(shown.pixel(1, 0)), 63);
        QCOMPARE(TestData::FaintFrameSkyTop(shown, values), 63);
    }

    // An 8-bit image (values 7, 100, 200, read as 1792, 25600, 51200) is shown at full
    // contrast: median 25600 is more than a quarter of the way up, so the levels span
    // 1792..51200 (49409 values) and 25600 is 23808 x 256 / 49409 = 123.4.
    void eightBitFits()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/byte.fits";
        QVERIFY(writeFits(path, 3, 1, {7, 100, 200}, BYTE_IMG));
        TDisplayImage image;
        QVERIFY(image.Load(path).Ok());
        QCOMPARE(image.Level(0).pixelIndex(0, 0), 0);
        QCOMPARE(image.Level(0).pixelIndex(1, 0), 123);
        QCOMPARE(image.Level(0).pixelIndex(2, 0), 255);
    }

    // Changing the stretch changes what is shown, never the samples.
    void stretchLeavesTheSamples()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/ramp.fits";
        std::vector<int> ramp(256);
        for (int i = 0; i < 256; ++i)
            ramp[i] = i * 256;
        QVERIFY(writeFits(path, 256, 1, ramp));
        TDisplayImage image;
        QVERIFY(image.Load(path).Ok());
        const QByteArray before(reinterpret_cast<const char*>(image.Level(0).constBits()), 256);
        image.SetStretch({50, 150});
        const QByteArray after(reinterpret_cast<const char*>(image.Level(0).constBits()), 256);
        QCOMPARE(after, before);
        const QImage shown = image.ShownImage();
        QCOMPARE(qGray(shown.pixel(40, 0)), 0);
        QCOMPARE(qGray(shown.pixel(100, 0)), 127);
        QCOMPARE(qGray(shown.pixel(200, 0)), 255);
    }

    // Copies for small zooms halve the size down to about 256 pixels; the view draws from
    // the smallest copy that is still as large as the drawn image.
    void copiesForSmallZooms()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/wide.fits";
        std::vector<int> values(size_t(1100) * 300);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = int(i % 1100) * 59;
        QVERIFY(writeFits(path, 1100, 300, values));
        TDisplayImage image;
        QVERIFY(image.Load(path).Ok());
        QCOMPARE(image.LevelCount(), 4);
        QCOMPARE(image.Level(1).size(), QSize(550, 150));
        QCOMPARE(image.Level(3).size(), QSize(137, 37));
        QCOMPARE(image.LevelFor(1.0), 0);
        QCOMPARE(image.LevelFor(0.6), 0);
        QCOMPARE(image.LevelFor(0.5), 1);
        QCOMPARE(image.LevelFor(0.2), 2);
        QCOMPARE(image.LevelFor(0.01), 3);
        QCOMPARE(image.LevelFor(4.0), 0);
        // A halved copy holds the mean of the four samples it covers.
        const int a = image.Level(0).pixelIndex(10, 20), b = image.Level(0).pixelIndex(11, 20);
        QVERIFY(std::abs(image.Level(1).pixelIndex(5, 10) - (a + b) / 2) <= 1);
    }

    void colourAndGreyJpegs()
    {
        QTemporaryDir dir;
        QImage colour(40, 30, QImage::Format_RGB32);
        colour.fill(QColor(200, 100, 50));
        QVERIFY(colour.save(dir.path() + "/colour.jpg", "JPEG", 100));
        QImage grey(40, 30, QImage::Format_Grayscale8);
        grey.fill(90);
        QVERIFY(grey.save(dir.path() + "/grey.JPEG", "JPEG", 100));

        TDisplayImage image;
        QVERIFY(image.Load(dir.path() + "/colour.jpg").Ok());
        QVERIFY(!image.IsGrey());
        const int g = qGray(image.Level(0).pixel(5, 5));
        QVERIFY(image.Counts()[g] > 1000);
        image.SetStretch({100, 200});  // red 200 -> 255, green 100 -> 0
        const QRgb shown = image.ShownImage().pixel(20, 15);
        QVERIFY2(qRed(shown) >= 250 && qGreen(shown) <= 5 && qBlue(shown) == 0,
                 qPrintable(QString("%1 %2 %3").arg(qRed(shown)).arg(qGreen(shown)).arg(qBlue(shown))));

        QVERIFY(image.Load(dir.path() + "/grey.JPEG").Ok());
        QVERIFY(image.IsGrey());
        QVERIFY(std::abs(image.Level(0).pixelIndex(3, 3) - 90) <= 1);
    }

    void filesThatCannotBeShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "none.fits" << QByteArray();
        QTest::newRow("another extension") << "picture.png" << QByteArray("\x89PNG");
        QTest::newRow("not a FITS file") << "text.fits" << QByteArray("hello, world\n");
        QTest::newRow("not a JPEG") << "text.jpg" << QByteArray("hello, world\n");
    }
    void filesThatCannotBeShown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.path() + "/" + name;
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        TDisplayImage image;
        const TResult loaded = image.Load(path);
        QVERIFY(loaded.Failed());
        QVERIFY(image.IsNull());
        QVERIFY(loaded.Error().contains(path));
    }
};

QTEST_GUILESS_MAIN(TestHistogram)
#include "tst_histogram.moc"
