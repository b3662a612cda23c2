// The pure parts of the web API service: the calibration of a solution in the API's units
// and signs, the requests as the different clients send them, and the upload's hints.
// Expected values are hand arithmetic or a second formula (the gnomonic projection as
// vectors on the sphere), never the functions under test.
#include "webapi/NovaCalibration.h"
#include "webapi/NovaFiles.h"
#include "webapi/NovaJobs.h"
#include "webapi/NovaRequest.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

#include <array>
#include <cmath>

namespace {

constexpr double Deg = M_PI / 180;

// Builds a header of 80-character cards around the WCS. Keys named in drop are left out, so a test
// can remove one needed value at a time.
QStringList tanRecords(const TTanWcs& w, const QStringList& drop = {})
{
    const QList<QPair<QString, double>> values = {
        {"CRVAL1", w.Crval1}, {"CRVAL2", w.Crval2}, {"CRPIX1", w.Crpix1}, {"CRPIX2", w.Crpix2},
        {"CD1_1", w.Cd11},    {"CD1_2", w.Cd12},    {"CD2_1", w.Cd21},    {"CD2_2", w.Cd22},
        {"IMAGEW", w.ImageW}, {"IMAGEH", w.ImageH}};
    // Only CTYPE1 is written, with a TAN-SIP type, ahead of the value cards.
    QStringList records = {QStringLiteral("SIMPLE  =                    T").leftJustified(80),
                           QStringLiteral("CTYPE1  = 'RA---TAN-SIP' / TAN (gnomic) projection + SIP").leftJustified(80)};
    for (const auto& [key, value] : values)
        if (!drop.contains(key))
            records.append(QStringLiteral("%1= %2 / comment").arg(key, -8).arg(value, 20, 'g', 17).leftJustified(80));
    records.append(QStringLiteral("END").leftJustified(80));
    return records;
}

// The sky position of intermediate coordinates (xi, eta in degrees) around (ra0, dec0):
// the point centre + xi * east + eta * north on the tangent plane, pushed onto the sphere.
void skyByVectors(double ra0, double dec0, double xi, double eta, double& ra, double& dec)
{
    // The three unit vectors are the tangent point and the east and north directions there. xi and
    // eta are converted to radians, so the summed point lies on the tangent plane one unit from
    // the centre. Normalising projects it back onto the sphere.
    const double a = ra0 * Deg, d = dec0 * Deg;
    const std::array<double, 3> centre = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    const std::array<double, 3> east = {-std::sin(a), std::cos(a), 0};
    const std::array<double, 3> north = {-std::sin(d) * std::cos(a), -std::sin(d) * std::sin(a), std::cos(d)};
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i)
        p[i] = centre[i] + xi * Deg * east[i] + eta * Deg * north[i];
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    dec = std::asin(p[2] / n) / Deg;
    ra = std::atan2(p[1], p[0]) / Deg;
    // atan2 returns -180..180, so negative right ascensions are moved into 0..360.
    if (ra < 0)
        ra += 360;
}

// The cd array is taken in row order: CD1_1, CD1_2, CD2_1, CD2_2.
TTanWcs wcsOf(double ra, double dec, double crpix1, double crpix2, std::array<double, 4> cd, double w, double h)
{
    TTanWcs t;
    t.Crval1 = ra;
    t.Crval2 = dec;
    t.Crpix1 = crpix1;
    t.Crpix2 = crpix2;
    t.Cd11 = cd[0];
    t.Cd12 = cd[1];
    t.Cd21 = cd[2];
    t.Cd22 = cd[3];
    t.ImageW = w;
    t.ImageH = h;
    return t;
}

// Builds a multipart body with a request-json part followed by a file part, in the given line
// ending. The file part's filename climbs directories; requests compares only the file's bytes.
QByteArray clientPyBody(const QByteArray& boundary, const QByteArray& json, const QByteArray& file,
                        const QByteArray& eol)
{
    return "--" + boundary + eol + "Content-Type: text/plain" + eol + "MIME-Version: 1.0" + eol +
           "Content-disposition: form-data; name=\"request-json\"" + eol + eol + json + eol + "--" + boundary + eol +
           "Content-Type: application/octet-stream" + eol +
           "Content-disposition: form-data; name=\"file\"; filename=\"../../etc/passwd\"" + eol + eol + file + eol +
           "--" + boundary + "--" + eol;
}

}  // namespace

class TestNovaApi : public QObject {
    Q_OBJECT
private slots:
    void calibration_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("pixscale");
        QTest::addColumn<double>("orientation");
        QTest::addColumn<double>("parity");
        QTest::addColumn<double>("radius");
        // s is 10 arcseconds per pixel in degrees. c and n are cos 30 and sin 30.
        const double s = 10.0 / 3600, c = std::cos(30 * Deg), n = std::sin(30 * Deg);
        // The renderer's matrix s [[-cos r, -sin r], [-sin r, cos r]]: det -s^2, so parity
        // -1; T = 2 s cos r, A = 2 s sin r, orientation -r.
        QTest::newRow("east left, rotated 30") << tanRecords(wcsOf(100.2, 9.8, 700.5, 500.5, {-s * c, -s * n, -s * n, s * c}, 1400, 1000))
                                               << 100.2 << 9.8 << 10.0 << -30.0 << -1.0 << 10 * std::hypot(1400, 1000) / 7200;
        // A mirror image, north up: det +s^2, parity 1; T = 2 s, A = 0: orientation 0.
        QTest::newRow("mirrored") << tanRecords(wcsOf(200, -45, 50.5, 40.5, {s, 0, 0, s}, 100, 80)) << 200.0 << -45.0
                                  << 10.0 << 0.0 << 1.0 << 10 * std::hypot(100, 80) / 7200;
        // CD = s [[0, -1], [1, 0]]: det +s^2; T = 0, A = 2 s: orientation -90.
        QTest::newRow("mirrored, quarter turn") << tanRecords(wcsOf(10, 0, 50.5, 50.5, {0, -s, s, 0}, 100, 100))
                                                << 10.0 << 0.0 << 10.0 << -90.0 << 1.0 << 10 * std::hypot(100, 100) / 7200;
        // Up to the south: CD = s [[1, 0], [0, -1]]: det -s^2; T = -2 s, A = 0: 180 (or -180).
        QTest::newRow("south up") << tanRecords(wcsOf(300, 60, 20.5, 10.5, {s, 0, 0, -s}, 40, 20)) << 300.0 << 60.0
                                  << 10.0 << 180.0 << -1.0 << 10 * std::hypot(40, 20) / 7200;
    }
    // Each expected radius is half the image diagonal at 10 arcseconds per pixel, in degrees. For
    // example, 1400 by 1000 gives 1720.47 * 10 / 7200, about 2.3895.
    void calibration()
    {
        QFETCH(QStringList, records);
        const std::optional<TTanWcs> wcs = ReadTanWcs(records);
        QVERIFY(wcs);
        const TNovaCalibration cal = NovaCalibrationOf(*wcs);
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, pixscale);
        QFETCH(double, orientation);
        QFETCH(double, parity);
        QFETCH(double, radius);
        QVERIFY2(std::fabs(cal.Ra - ra) < 1e-9 && std::fabs(cal.Dec - dec) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2").arg(cal.Ra, 0, 'g', 15).arg(cal.Dec, 0, 'g', 15)));
        QVERIFY(std::fabs(cal.PixScale - pixscale) < 1e-9);
        // remainder folds the difference into -180..180, so 180 and -180 both match the south-up
        // row.
        QVERIFY2(std::fabs(std::remainder(cal.Orientation - orientation, 360.0)) < 1e-9,
                 qPrintable(QString::number(cal.Orientation)));
        QCOMPARE(cal.Parity, parity);
        QVERIFY(std::fabs(cal.Radius - radius) < 1e-12);
    }

    // The centre of an image whose reference pixel is elsewhere, near the pole.
    void centreAwayFromTheReferencePixel()
    {
        const double s = 20.0 / 3600;
        // CRPIX is (1, 1) and the image is 1001 by 801, so the centre (501, 401) is 500 and 400
        // pixels away at declination 80.
        const TTanWcs wcs = wcsOf(45, 80, 1, 1, {-s, 0, 0, s}, 1001, 801);
        double ra = 0, dec = 0;
        // Centre (501, 401): 500 and 400 pixels from CRPIX; xi = -500 s, eta = 400 s.
        skyByVectors(45, 80, -500 * s, 400 * s, ra, dec);
        const TNovaCalibration cal = NovaCalibrationOf(wcs);
        QVERIFY2(std::fabs(cal.Ra - ra) < 1e-9 && std::fabs(cal.Dec - dec) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 against %3 %4").arg(cal.Ra).arg(cal.Dec).arg(ra).arg(dec)));
    }

    void headerWithoutTheNeededValues()
    {
        const TTanWcs good = wcsOf(1, 2, 3, 4, {1e-3, 0, 0, 1e-3}, 10, 10);
        QVERIFY(ReadTanWcs(tanRecords(good)));
        // Removing any one of these three keys must make the header unreadable.
        for (const char* key : {"CRVAL2", "CD2_1", "IMAGEH"})
            QVERIFY2(!ReadTanWcs(tanRecords(good, {key})), key);
        // All four CD entries equal make the determinant 0, which must be rejected as well.
        QVERIFY(!ReadTanWcs(tanRecords(wcsOf(1, 2, 3, 4, {1e-3, 1e-3, 1e-3, 1e-3}, 10, 10))));  // singular
    }

    // A halved JPEG's solution, brought back to the source: the same sky at the same spot.
    void solutionOfAHalvedImage()
    {
        const double s = 20.0 / 3600;
        const TTanWcs solved = wcsOf(120, 30, 400.5, 300.5, {-s, 0, 0, s}, 800, 600);
        // The solution of an 800 by 600 image is carried to a 1600 by 1200 source.
        const TTanWcs source = TanWcsForSource(solved, 1600, 1200);
        QCOMPARE(source.ImageW, 1600.0);
        // Pixel edges sit at 0.5, so (400.5 - 0.5) * 2 + 0.5 = 800.5, and the CD terms halve from
        // 20 to 10 arcseconds per pixel.
        QCOMPARE(source.Crpix1, 800.5);  // the edge at 0.5 stays, the rest doubles
        QCOMPARE(source.Cd11, -s / 2);
        const TNovaCalibration a = NovaCalibrationOf(solved), b = NovaCalibrationOf(source);
        QVERIFY(std::fabs(a.Ra - b.Ra) < 1e-9 && std::fabs(a.Dec - b.Dec) < 1e-9);
        QVERIFY(std::fabs(b.PixScale - 10.0) < 1e-9);
        // The records say the same, without SIP terms.
        QStringList records = tanRecords(solved);
        // The two SIP cards are inserted at index 2, right after CTYPE1. The second insert goes in
        // front, so A_1_1 precedes A_ORDER.
        records.insert(2, QStringLiteral("A_ORDER =                    2").leftJustified(80));
        records.insert(2, QStringLiteral("A_1_1   =        1.5E-06").leftJustified(80));
        const QStringList rewritten = RecordsWithTan(records, source);
        QVERIFY(!rewritten.join(QString()).contains(QLatin1String("A_1_1")));
        const std::optional<TTanWcs> back = ReadTanWcs(rewritten);
        QVERIFY(back);
        QCOMPARE(back->Crpix1, 800.5);
        QCOMPARE(back->ImageH, 1200.0);
        QVERIFY(rewritten.join(QString()).contains(QLatin1String("'RA---TAN'")));
        // The header file is padded to whole 2880-byte FITS blocks.
        QCOMPARE(FitsHeaderFile(rewritten).size() % 2880, 0);
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("session");   // of the parsed JSON; "!" for a JSON error
        QTest::addColumn<QByteArray>("file");   // "-": no file part
        const QByteArray json = R"({"session": "abc", "scale_units": "arcsecperpix"})";
        // Binary data with line ends and dashes inside: kept byte for byte.
        const QByteArray file = QByteArray("SIMPLE  =\r\n--x\n\r\n\0\xff", 15) + QByteArray(300, '\x07');
        QTest::newRow("client.py") << QByteArray("multipart/form-data; boundary=\"===============123==\"")
                                   << clientPyBody("===============123==", json, file, "\r\n") << QString() << "abc"
                                   << file;
        QTest::newRow("line feeds only") << QByteArray("multipart/form-data; boundary=b0undary")
                                         << clientPyBody("b0undary", json, file, "\n") << QString() << "abc" << file;
        QByteArray unclosed = clientPyBody("zz", json, file, "\r\n");
        // Dropping the final "--zz--" and line end leaves the file part ending in CRLF with no
        // closing delimiter, and the file must still come out whole.
        unclosed.chop(QByteArray("--zz--\r\n").size());
        QTest::newRow("no closing delimiter") << QByteArray("multipart/form-data; boundary=zz") << unclosed
                                              << QString() << "abc" << file;
        // The header names no boundary, so it has to come from the body itself.
        QTest::newRow("boundary missing from the header")
            << QByteArray("multipart/form-data") << clientPyBody("qq", json, file, "\r\n") << QString() << "abc" << file;
        QTest::newRow("urlencoded form")
            << QByteArray("application/x-www-form-urlencoded")
            << QByteArray("request-json=%7B%22session%22%3A+%22abc%22%7D&x=1") << QString() << "abc" << QByteArray("-");
        // With neither content type nor body, the request JSON is read from the URL query.
        QTest::newRow("in the query") << QByteArray() << QByteArray()
                                      << QString("request-json=%7B%22session%22%3A%22abc%22%7D") << "abc"
                                      << QByteArray("-");
        QTest::newRow("bare JSON") << QByteArray("application/json") << json << QString() << "abc" << QByteArray("-");
        // The JSON is cut off after "session", so parsing must report an error.
        QTest::newRow("broken JSON") << QByteArray("application/x-www-form-urlencoded")
                                     << QByteArray("request-json=%7B%22session") << QString() << "!" << QByteArray("-");
        // A JSON array is not an object, so it counts as a JSON error, while the file part is
        // still taken.
        QTest::newRow("JSON but no object") << QByteArray("multipart/form-data; boundary=k")
                                            << clientPyBody("k", "[1, 2]", "data", "\r\n") << QString() << "!"
                                            << QByteArray("data");
    }
    void requests()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, query);
        QFETCH(QString, session);
        QFETCH(QByteArray, file);
        const TNovaRequest r = ParseNovaRequest(contentType, body, QUrlQuery(query));
        // Every row carries request JSON, even the broken ones, so HasJson must hold throughout;
        // only the session check depends on a parse error.
        QVERIFY(r.HasJson);
        if (session == QLatin1String("!")) {
            QVERIFY(!r.JsonError.isEmpty());
        } else {
            QVERIFY2(r.JsonError.isEmpty(), qPrintable(r.JsonError));
            QCOMPARE(r.Json.value(QLatin1String("session")).toString(), session);
        }
        QCOMPARE(r.HasFile, file != "-");
        if (r.HasFile) {
            // The size is compared first, so a truncated or padded file fails with a clear length
            // difference before the byte comparison.
            QCOMPARE(r.File.size(), file.size());
            QCOMPARE(r.File, file);
        }
    }

    void hints_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("low");   // -1: a problem is reported
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("near");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("radius");
        QTest::newRow("none") << QByteArray("{}") << 1000 << 0.0 << 0.0 << false << 0.0 << 0.0 << 0.0;
        // "ul" rows give the bounds directly; "ev" rows give an estimate with a percentage error.
        QTest::newRow("arcsec bounds") << QByteArray(R"({"scale_units":"arcsecperpix","scale_type":"ul","scale_lower":9,"scale_upper":11})")
                                       << 1000 << 9.0 << 11.0 << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("bounds as texts") << QByteArray(R"({"scale_units":"arcsecperpix","scale_lower":"9.5","scale_upper":"10.5"})")
                                         << 1000 << 9.5 << 10.5 << false << 0.0 << 0.0 << 0.0;
        // scale_err is a percentage: 10 +- 10 % = 9 .. 11.
        QTest::newRow("estimate") << QByteArray(R"({"scale_units":"arcsecperpix","scale_type":"ev","scale_est":10,"scale_err":10})")
                                  << 1000 << 9.0 << 11.0 << false << 0.0 << 0.0 << 0.0;
        // 1 .. 2 degrees over 1000 px: 3.6 .. 7.2 "/px.
        QTest::newRow("degrees wide") << QByteArray(R"({"scale_units":"degwidth","scale_lower":1,"scale_upper":2})")
                                      << 1000 << 3.6 << 7.2 << false << 0.0 << 0.0 << 0.0;
        // The default units are degrees of width.
        QTest::newRow("default units") << QByteArray(R"({"scale_lower":1,"scale_upper":2})") << 1000 << 3.6 << 7.2
                                       << false << 0.0 << 0.0 << 0.0;
        // 60 .. 90 arc minutes over 1200 px: 3 .. 4.5 "/px.
        QTest::newRow("arcmin wide") << QByteArray(R"({"scale_units":"arcminwidth","scale_lower":60,"scale_upper":90})")
                                     << 1200 << 3.0 << 4.5 << false << 0.0 << 0.0 << 0.0;
        // 35 mm film behind 50 and 100 mm lenses: 2 atan(18/f) wide, over 6000 px.
        QTest::newRow("focal length") << QByteArray(R"({"scale_units":"focalmm","scale_lower":50,"scale_upper":100})")
                                      << 6000 << 12.244768466078021 << 23.75865162542992 << false << 0.0 << 0.0 << 0.0;
        // A right ascension of 370 is wrapped to 10.
        QTest::newRow("position") << QByteArray(R"({"center_ra":370,"center_dec":-20.5,"radius":2})") << 1000 << 0.0
                                  << 0.0 << true << 10.0 << -20.5 << 2.0;
        // Without a radius, the position is not used as a hint.
        QTest::newRow("position without radius") << QByteArray(R"({"center_ra":30,"center_dec":20})") << 1000 << 0.0
                                                 << 0.0 << false << 0.0 << 0.0 << 0.0;
        // These cover an unknown scale type, unknown units, a negative bound, a non-numeric text,
        // declination 95 and a non-numeric right ascension. Each must report a problem.
        for (const char* bad : {R"({"scale_type":"xx","scale_lower":1,"scale_upper":2})",
                                R"({"scale_units":"furlongs","scale_lower":1,"scale_upper":2})",
                                R"({"scale_units":"arcsecperpix","scale_lower":-1,"scale_upper":2})",
                                R"({"scale_units":"arcsecperpix","scale_lower":"nine","scale_upper":2})",
                                R"({"center_ra":1,"center_dec":95,"radius":2})",
                                R"({"center_ra":"x","center_dec":5,"radius":2})"})
            QTest::newRow(bad) << QByteArray(bad) << 1000 << -1.0 << 0.0 << false << 0.0 << 0.0 << 0.0;
        // A width-based unit cannot become arcseconds per pixel when the width is 0, so it is
        // reported.
        QTest::newRow("field width of an unknown image")
            << QByteArray(R"({"scale_units":"degwidth","scale_lower":1,"scale_upper":2})") << 0 << -1.0 << 0.0 << false
            << 0.0 << 0.0 << 0.0;
    }
    void hints()
    {
        QFETCH(QByteArray, options);
        QFETCH(int, width);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, near);
        const TNovaHints h = NovaHintsOf(QJsonDocument::fromJson(options).object(), width);
        if (low < 0) {
            QVERIFY2(!h.Problem.isEmpty(), options.constData());
            return;
        }
        QVERIFY2(h.Problem.isEmpty(), qPrintable(h.Problem));
        QVERIFY2(std::fabs(h.ScaleLow - low) < 1e-9 && std::fabs(h.ScaleHigh - high) < 1e-9,
                 qPrintable(QStringLiteral("%1 .. %2").arg(h.ScaleLow).arg(h.ScaleHigh)));
        QCOMPARE(h.Near, near);
        // The position columns are fetched only for rows that expect a position hint.
        if (near) {
            QFETCH(double, ra);
            QFETCH(double, dec);
            QFETCH(double, radius);
            QCOMPARE(h.Ra, ra);
            QCOMPARE(h.Dec, dec);
            QCOMPARE(h.Radius, radius);
        }
    }

    // What is stored is never the client's file name, and only images are taken.
    void storedImages()
    {
        // Data starting with a FITS SIMPLE card is stored as .fits.
        QCOMPARE(ImageForSolver(QByteArray("SIMPLE  =                    T") + QByteArray(50, ' ')).Extension,
                 QStringLiteral(".fits"));
        // Bytes that open like a JPEG file are kept as .jpg.
        QCOMPARE(ImageForSolver(QByteArray("\xFF\xD8\xFF\xE0rest")).Extension, QStringLiteral(".jpg"));
        QImage png(20, 10, QImage::Format_Grayscale8);
        png.fill(100);
        QByteArray pngBytes;
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(png.save(&buffer, "PNG"));
        const TStoredImage converted = ImageForSolver(pngBytes);
        // Another image format such as PNG is converted to JPEG, and it must still decode at its
        // original 20 by 10 size.
        QCOMPARE(converted.Extension, QStringLiteral(".jpg"));
        QCOMPARE(QImage::fromData(converted.Bytes).size(), QSize(20, 10));
        // Data that is not an image gets no extension and is not stored.
        QVERIFY(ImageForSolver("#!/bin/sh\nrm -rf /\n").Extension.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNovaApi)
#include "tst_novaapi.moc"
