// Reading the two FITS headers of a solve: the image's own (size, pixel size, binning,
// focal length) and the solver's ".wcs" solution.
#include "astro/AngleText.h"
#include "fits/FitsHeaderScan.h"
#include "solver/WcsReader.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Pads or cuts the text to the fixed 80-character FITS card and encodes it as Latin-1, so a long
// record is truncated rather than spilling into the next card.
QByteArray record(const QString& text)
{
    return text.leftJustified(80, ' ', true).toLatin1();
}

// Joins the cards and closes them with an END card; passing false leaves END off, which lets a
// test check how the scanner reports a header that never ends.
QByteArray header(const QStringList& records, bool withEnd = true)
{
    QByteArray bytes;
    for (const QString& r : records)
        bytes += record(r);
    if (withEnd)
        bytes += record("END");
    return bytes;
}

// Wraps the bytes in a read-only QBuffer so ScanFitsHeader reads them as it would read a file
// device.
TFitsHeaderScan scan(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ScanFitsHeader(buffer);
}

QStringList wcsRecords(const QStringList& lines)
{
    QBuffer buffer;
    // The 800 blank bytes after END give the reader more data than the header holds;
    // wcsRecordsStopAtEnd expects none of it to come back as a record.
    buffer.setData(header(lines) + QByteArray(800, ' '));
    buffer.open(QIODevice::ReadOnly);
    return ReadWcsRecords(buffer);
}

}  // namespace

class TestHeaderAndWcs : public QObject {
    Q_OBJECT
private slots:
    // Each row lists the values expected after the scan. Width, height, pixel size and focal
    // length default to 0 when absent, and binning defaults to 1. The PIXWIDTH row converts
    // millimetres to micrometres (0.0054 mm gives 5.4 um). In the lower-case row, 1.6E3 gives a
    // width of 1600 and focal length 1234.9 is cut to 1234 rather than rounded; HBIN sets the
    // binning.
    void headerValues_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<int>("binning");
        QTest::addColumn<int>("focal");
        QTest::newRow("typical camera header")
            << QStringList{"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =                 3008 / width",
                           "NAXIS2  =                 2008", "XPIXSZ  =                 3.76 / um",
                           "XBINNING=                    1", "FOCALLEN=                 530."}
            << 3008 << 2008 << 3.76 << 1 << 530;
        QTest::newRow("trailing points") << QStringList{"XPIXSZ  =                   9.", "XBINNING=                   2."}
                                         << 0 << 0 << 9.0 << 2 << 0;
        QTest::newRow("PIXWIDTH in millimetres") << QStringList{"PIXWIDTH=               0.0054"}
                                                 << 0 << 0 << 5.4 << 1 << 0;
        QTest::newRow("lower-case keywords, exponent, real focal")
            << QStringList{"naxis1  = 1.6E3", "focallen= 1234.9", "hbin    = 3"}
            << 1600 << 0 << 0.0 << 3 << 1234;
        // The second NAXIS1 (200) comes after the first END and must not replace 100; header()
        // adds another END after it anyway.
        QTest::newRow("keys after END are not read")
            << QStringList{"NAXIS1  = 100", "END", "NAXIS1  = 200"} << 100 << 0 << 0.0 << 1 << 0;
    }
    void headerValues()
    {
        QFETCH(QStringList, records);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, pixel);
        QFETCH(int, binning);
        QFETCH(int, focal);
        const TFitsHeaderScan s = scan(header(records));
        // Every row must also be a complete header with no rejected value, so a row that scans
        // right by accident still fails if a keyword was refused.
        QVERIFY(s.EndSeen);
        QVERIFY(s.ValuesValid());
        QCOMPARE(s.ImageWidth, width);
        QCOMPARE(s.ImageHeight, height);
        QCOMPARE(s.PixelSize, pixel);
        QCOMPARE(s.Binning, binning);
        QCOMPARE(s.FocalLength, focal);
    }

    void headerWithoutEnd()
    {
        // Values read before the missing END still count: the width of 100 is kept even though
        // EndSeen is false.
        const TFitsHeaderScan s = scan(header({"NAXIS1  = 100", "NAXIS2  = 50", "XPIXSZ  = 4.5"}, false));
        QVERIFY(!s.EndSeen);
        QCOMPARE(s.ImageWidth, 100);
        // Empty input has no END either.
        QVERIFY(!scan(QByteArray()).EndSeen);
        // A last record shorter than 80 characters is still read.
        QVERIFY(scan(header({"NAXIS1  = 7"}, false) + "END").EndSeen);
    }

    void headerValueThatIsNoNumber_data()
    {
        // Each row holds one bad record and the keyword the scanner must name for it. FOCALLEN
        // 1E300 does not fit an integer. PIXWIDTH 1E306 mm becomes 1E309 um, which is past the
        // largest double (about 1.8E308).
        QTest::addColumn<QString>("rec");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("pixel size") << "XPIXSZ  = 'five'" << "XPIXSZ";
        QTest::newRow("focal overflow") << "FOCALLEN= 1E300" << "FOCALLEN";
        QTest::newRow("fractional binning") << "XBINNING= 1.5" << "XBINNING";
        QTest::newRow("empty width") << "NAXIS1  =" << "NAXIS1";
        QTest::newRow("not a number") << "NAXIS2  = NaN" << "NAXIS2";
        QTest::newRow("pixel width overflows in micrometres") << "PIXWIDTH= 1E306" << "PIXWIDTH";
    }
    void headerValueThatIsNoNumber()
    {
        QFETCH(QString, rec);
        QFETCH(QString, keyword);
        // The valid NAXIS1 card comes first, so BadKeyword must name the bad card, not just the
        // first card read.
        const TFitsHeaderScan s = scan(header({"NAXIS1  = 10", rec}));
        QVERIFY(s.EndSeen);
        QCOMPARE(s.BadKeyword, keyword);
    }

    void wcsRecordsStopAtEnd()
    {
        const QStringList lines = wcsRecords({"CRVAL1  = 1.0", "COMMENT x"});
        // Two records plus END make 3, and each comes back as a full 80-character card.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().startsWith("END"));
        QCOMPARE(lines.first().size(), 80);
    }

    void wcsValues()
    {
        // As solve-field writes them (values from a real solution of a 800 x 526 image).
        const TWcsValues w = ParseWcsRecords(
            wcsRecords({"CRVAL1  =        100.215764107 / RA  of reference point",
                        "CRVAL2  =        9.83160052712 / DEC of reference point",
                        "CD1_1   =   -3.58865143966E-05 / Transformation matrix",
                        "CD1_2   =     -0.0018825138297 / no comment",
                        "CD2_1   =     0.00188206690961 / no comment",
                        "CD2_2   =   -3.70936741673E-05 / no comment",
                        "IMAGEW  =                  800 / Image width,  in pixels.",
                        "IMAGEH  =                  526 / Image height, in pixels.",
                        "COMMENT scale: 6.77752 arcsec/pix"}),
            1);
        QCOMPARE(w.RightAscension, 100.215764107);
        QCOMPARE(w.Declination, 9.83160052712);
        QCOMPARE(w.Width, 800);
        QCOMPARE(w.Height, 526);
        QCOMPARE(w.Scale, 6.77752);
        QVERIFY(w.BadRecord.isEmpty());
        // The expected rotation of about -91.13 degrees follows from the CD terms; the comparison
        // allows 1e-3 degree.
        QVERIFY(qAbs(WcsRotation(w.Cd12, w.Cd21, w.Cd22) - (-91.1290)) < 1e-3);
    }

    void reducedImageRefersToSourcePixels()
    {
        // With a factor of 2, the sizes from a reduced image are scaled back to source pixels:
        // 2000 x 1500 becomes 4000 x 3000, and 3.0 arcsec/pix becomes 1.5.
        const TWcsValues w = ParseWcsRecords(
            wcsRecords({"IMAGEW  = 2000", "IMAGEH  = 1500", "COMMENT scale: 3.00000 arcsec/pix"}), 2);
        QCOMPARE(w.Width, 4000);
        QCOMPARE(w.Height, 3000);
        QCOMPARE(w.Scale, 1.5);
    }

    void scaleComment_data()
    {
        QTest::addColumn<QString>("rec");
        QTest::addColumn<double>("scale");
        QTest::newRow("number and unit") << "COMMENT scale: 1.23456 arcsec/pix" << 1.23456;
        // Only seven characters of the number are read, so 12.3456789 becomes 12.3456.
        QTest::newRow("longer number cut to seven characters") << "COMMENT scale: 12.3456789 arcsec/pix" << 12.3456;
        QTest::newRow("short number") << "COMMENT scale: 25 arcsec/pix" << 25.0;
        // With no number after "scale:", the scale stays 0 and no error is raised.
        QTest::newRow("no number") << "COMMENT scale: n/a" << 0.0;
    }
    void scaleComment()
    {
        QFETCH(QString, rec);
        QFETCH(double, scale);
        // ParseWcsRecords also accepts a bare list of cards with no END.
        QCOMPARE(ParseWcsRecords({record(rec)}, 1).Scale, scale);
    }

    void sizesBeyondRangeAreReported_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("factor");
        // 1073741824 x 2 = 2147483648, one past the int maximum.
        QTest::newRow("doubled beyond int") << "1073741824" << 2;
        // This value is 2^62; doubling it gives 2^63, which is past the largest signed 64-bit
        // value.
        QTest::newRow("beyond 64 bits once doubled") << "4611686018427387904" << 2;
        QTest::newRow("most negative 64-bit") << "-9223372036854775808" << 1;
        QTest::newRow("beyond int") << "2147483648" << 1;
    }
    void sizesBeyondRangeAreReported()
    {
        QFETCH(QString, value);
        QFETCH(int, factor);
        // In every row the width must stay 0 and BadRecord must name IMAGEW, whether the overflow
        // comes from the value itself or from the factor.
        const TWcsValues w = ParseWcsRecords({record("IMAGEW  = " + value)}, factor);
        QVERIFY(w.BadRecord.startsWith("IMAGEW"));
        QCOMPARE(w.Width, 0);
    }

    void malformedCoordinateIsReported()
    {
        // Trailing letters after the digits make CRVAL1 rejected instead of read as 12.5.
        const TWcsValues w = ParseWcsRecords(wcsRecords({"CRVAL1  = 12.5abc", "CRVAL2  = 3"}), 1);
        QVERIFY(w.BadRecord.startsWith("CRVAL1"));
    }

    // The position a fraction of a pixel from the reference point, through the CD matrix.
    void offsetPosition_data()
    {
        QTest::addColumn<double>("dec0");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("dra");   // arc seconds of right ascension
        QTest::addColumn<double>("ddec");  // arc seconds
        // 10 "/px, north up, east left: +x is west (RA down), +y is north.
        QTest::newRow("equator, along x") << 0.0 << 0.25 << 0.0 << -2.5 << 0.0;
        QTest::newRow("equator, along y") << 0.0 << 0.0 << 0.25 << 0.0 << 2.5;
        QTest::newRow("dec 60, along x") << 60.0 << 0.25 << 0.0 << -5.0 << 0.0;
        QTest::newRow("no offset") << 45.0 << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void offsetPosition()
    {
        QFETCH(double, dec0);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, dra);
        QFETCH(double, ddec);
        TWcsValues w;
        w.RightAscension = 0.0005;  // just east of RA 0: a move west must wrap below 360
        w.Declination = dec0;
        w.Cd11 = -10.0 / 3600;
        w.Cd22 = 10.0 / 3600;
        double ra = 0, dec = 0;
        WcsOffsetPosition(w, dx, dy, ra, dec);
        // Worked example: the move west takes RA from 0.0005 to about 359.9998 degrees, a raw
        // shift near 1295998 arcsec. Subtracting 360 x 3600 = 1296000 gives -2.5.
        double shift = (ra - w.RightAscension) * 3600;
        if (shift > 180 * 3600) shift -= 360 * 3600;
        QVERIFY2(qAbs(shift - dra) < 1e-3, qPrintable(QString::number(shift)));
        // The result must be normalised into [0, 360) and not left slightly negative.
        QVERIFY(ra >= 0 && ra < 360);
        QVERIFY(qAbs((dec - dec0) * 3600 - ddec) < 1e-3);
    }

    void rotation_data()
    {
        QTest::addColumn<double>("cd12");
        QTest::addColumn<double>("cd21");
        QTest::addColumn<double>("cd22");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("positionAngle");
        QTest::newRow("no rotation terms") << 0.0 << 0.0 << -1e-4 << 0.0 << 180.0;
        QTest::newRow("negative zero keeps its sign") << 1e-4 << 0.0 << -1e-4 << -180.0 << 0.0;
        QTest::newRow("quarter turn") << -1e-4 << -1e-4 << 0.0 << 90.0 << 270.0;
        QTest::newRow("minus thirty") << 5e-5 << 5e-5 << 8.660254e-5 << -30.0 << 150.0;
    }
    void rotation()
    {
        QFETCH(double, cd12);
        QFETCH(double, cd21);
        QFETCH(double, cd22);
        QFETCH(double, rotation);
        QFETCH(double, positionAngle);
        const double r = WcsRotation(cd12, cd21, cd22);
        // Rotation and position angle are both checked to within 1e-4 degree.
        QVERIFY2(qAbs(r - rotation) < 1e-4, qPrintable(QString::number(r)));
        QVERIFY(qAbs(ShiftHalfTurn(r) - positionAngle) < 1e-4);
    }
};

// Runs the tests under a core application without a GUI, so they also run headless.
QTEST_GUILESS_MAIN(TestHeaderAndWcs)
#include "tst_headerandwcs.moc"
