// The .orvs settings file: the exact document written, the round trip, the decimal point
// under a comma locale, and how a load ends at the first error.
#include "TestSupport.h"

#include "settings/ProgramSettings.h"

#include <QFile>
#include <QTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing output never equals a
// non-empty expected document.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and every byte is written; WriteOnly truncates whatever the file
// held before.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The saved locale is taken when the guard is built and put back when it goes out of scope, so a
// test that switches the default locale cannot leave it switched for the tests that run after it.
struct TDefaultLocaleGuard {
    QLocale saved = QLocale();
    ~TDefaultLocaleGuard() { QLocale::setDefault(saved); }
};

// The fixed opening of every saved document, up to and including the General element.
const QByteArray GeneralHead = "<?xml version=\"1.0\"?>\n<Settings>\n  <General>\n";

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void writesTheDocument();
    void writesOnlyTheGeneralPartByDefault();
    void roundTrip();
    void pixelSizeUnderCommaLocale();
    void loadEndsAtFirstError_data();
    void loadEndsAtFirstError();
    void filtersReplaceByNumber();
};

// Fields left unset keep their defaults in the output (Seconds 5, Binning 2, AngleMode 1,
// CoordType 1). Booleans are written as True/False and PixelSize with two decimals (7.4 becomes
// 7.40). Text is escaped (<, > and &). The blank second filter is skipped but keeps its number, so
// " Ha " is Filter03 with its spaces intact.
void TestSettingsFile::writesTheDocument()
{
    TTestHome home;
    TProgramSettings s;
    s.FocalLength = 530;
    s.PixelSize = 7.4;
    s.IgnoreFitsPixel = true;
    s.CameraType = 2;
    s.AscomCamera = "indi://localhost:7624/CCD Simulator";
    s.AscomCameraDescription = "CCD <Simulator> & co";
    s.Mount = "alpaca://127.0.0.1:11111/telescope/0";
    s.MountDescription = "";
    s.SubframeIndex = 0;
    s.Filters = {"L", " ", " Ha "};
    const QString path = home.Path() + "/one.orvs";
    // The file is filled with other text first, so the exact comparison proves the save replaces
    // it rather than appending.
    QVERIFY(writeFile(path, "old content that must go away"));
    QVERIFY(s.SaveToXml(path));

    const QByteArray expected =
        "<?xml version=\"1.0\"?>\n"
        "<Settings>\n"
        "  <General>\n"
        "    <FocalLength>530</FocalLength>\n"
        "    <PixelSize>7.40</PixelSize>\n"
        "    <IgnoreFitsPixel>True</IgnoreFitsPixel>\n"
        "    <IgnoreFitsFocalLength>False</IgnoreFitsFocalLength>\n"
        "    <AutoSyncMount>False</AutoSyncMount>\n"
        "    <CameraType>2</CameraType>\n"
        "    <Seconds>5</Seconds>\n"
        "    <Binning>2</Binning>\n"
        "    <FilterIndex>0</FilterIndex>\n"
        "    <SubframeIndex>0</SubframeIndex>\n"
        "    <AngleMode>1</AngleMode>\n"
        "    <CoordType>1</CoordType>\n"
        "  </General>\n"
        "  <Mount>\n"
        "    <Mount>alpaca://127.0.0.1:11111/telescope/0</Mount>\n"
        "    <MountDescription></MountDescription>\n"
        "  </Mount>\n"
        "  <AscomCamera>\n"
        "    <AscomCamera>indi://localhost:7624/CCD Simulator</AscomCamera>\n"
        "    <AscomCameraDescription>CCD &lt;Simulator&gt; &amp; co</AscomCameraDescription>\n"
        "  </AscomCamera>\n"
        "  <Filters>\n"
        "    <Filter01>L</Filter01>\n"
        "    <Filter03> Ha </Filter03>\n"
        "  </Filters>\n"
        "</Settings>\n";
    QCOMPARE(readAll(path), expected);
}

void TestSettingsFile::writesOnlyTheGeneralPartByDefault()
{
    TTestHome home;
    TProgramSettings s;
    s.CameraType = 1;  // an ASCOM camera id without camera type 2 is not written
    s.AscomCamera = "indi://localhost:7624/CCD Simulator";
    s.PixelSize = 12.346;
    const QString path = home.Path() + "/two.orvs";
    QVERIFY(s.SaveToXml(path));
    const QByteArray text = readAll(path);
    QVERIFY(text.startsWith(GeneralHead));
    QVERIFY(text.contains("<PixelSize>12.35</PixelSize>"));
    QVERIFY(!text.contains("AscomCamera"));
    QVERIFY(!text.contains("<Mount>"));
    QVERIFY(!text.contains("<Filters"));
    QVERIFY(text.endsWith("  </General>\n</Settings>\n"));
}

// Latitude is set but is not in the file, so a fresh object reads back its own 0.0. The non-ASCII
// filter "Bé" must survive the write and the read.
void TestSettingsFile::roundTrip()
{
    TTestHome home;
    const QString path = home.Path() + "/three.orvs";
    {
        TProgramSettings s;
        s.FocalLength = 2350;
        s.PixelSize = 3.8;
        s.IgnoreFitsPixel = true;
        s.IgnoreFitsFocalLength = true;
        s.AutoSyncMount = true;
        s.CameraType = 2;
        s.Seconds = 20;
        s.Binning = 1;
        s.FilterIndex = 2;
        s.SubframeIndex = 1;
        s.AngleMode = 2;
        s.CoordType = 2;
        s.Mount = "indi://localhost:7624/Telescope Simulator";
        s.MountDescription = "Telescope Simulator";
        s.AscomCamera = "alpaca://h:1/camera/0";
        s.AscomCameraDescription = "Alpaca Cam";
        s.Filters = {"R", "G", "Bé"};
        s.Latitude = 45;  // not part of the file
        QVERIFY(s.SaveToXml(path));
    }

    TProgramSettings s;
    // Filters are preset to different values, so the comparison below proves the loaded names
    // replace them.
    s.Filters = {"1", "2", "3"};
    QVERIFY(s.LoadFromXml(path));
    QCOMPARE(s.FocalLength, 2350);
    QCOMPARE(s.PixelSize, 3.8);
    QVERIFY(s.IgnoreFitsPixel);
    QVERIFY(s.IgnoreFitsFocalLength);
    QVERIFY(s.AutoSyncMount);
    QCOMPARE(s.CameraType, 2);
    QCOMPARE(s.Seconds, 20);
    QCOMPARE(s.Binning, 1);
    QCOMPARE(s.FilterIndex, 2);
    QCOMPARE(s.SubframeIndex, 1);
    QCOMPARE(s.AngleMode, 2);
    QCOMPARE(s.CoordType, 2);
    QCOMPARE(s.Mount, QString("indi://localhost:7624/Telescope Simulator"));
    QCOMPARE(s.MountDescription, QString("Telescope Simulator"));
    QCOMPARE(s.AscomCamera, QString("alpaca://h:1/camera/0"));
    QCOMPARE(s.AscomCameraDescription, QString("Alpaca Cam"));
    QCOMPARE(s.Filters, QStringList({"R", "G", "Bé"}));
    QCOMPARE(s.Latitude, 0.0);
}

// Under a German locale the decimal point is a comma, yet the file must use a point both ways: "
// 5.20 " is read with its surrounding spaces, and 5.2 is written back as 5.20.
void TestSettingsFile::pixelSizeUnderCommaLocale()
{
    TTestHome home;
    TDefaultLocaleGuard guard;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Proves the locale switch took effect; otherwise the test would pass without exercising a
    // comma locale.
    QCOMPARE(QLocale().decimalPoint(), QString(","));

    const QString in = home.Path() + "/in.orvs";
    QVERIFY(writeFile(in, "<?xml version=\"1.0\"?>\n<Settings><General>"
                          "<PixelSize> 5.20 </PixelSize><Seconds>9</Seconds>"
                          "</General></Settings>\n"));
    TProgramSettings s;
    QVERIFY(s.LoadFromXml(in));
    QCOMPARE(s.PixelSize, 5.2);
    QCOMPARE(s.Seconds, 9);

    const QString out = home.Path() + "/out.orvs";
    QVERIFY(s.SaveToXml(out));
    QVERIFY(readAll(out).contains("<PixelSize>5.20</PixelSize>"));
}

// Values read before the first error stay applied and later ones do not. In "number that does not
// convert", Seconds 9 is applied, "four" fails so Binning stays 2, and CoordType and Mount are
// never reached.
void TestSettingsFile::loadEndsAtFirstError_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("binning");
    QTest::addColumn<QString>("mount");

    // Defaults before the load: Seconds 5, Binning 2, Mount empty.
    QTest::newRow("complete") << QByteArray("<Settings><General><Seconds>9</Seconds>"
                                            "<Binning>4</Binning><Unknown>x</Unknown>"
                                            "</General><Mount><Mount>m</Mount></Mount></Settings>")
                              << true << 9 << 4 << "m";
    // The unclosed Binning makes the XML malformed, and even the Seconds before it is not applied.
    QTest::newRow("malformed: nothing is read")
        << QByteArray("<Settings><General><Seconds>9</Seconds><Binning>4</General></Settings>")
        << false << 5 << 2 << "";
    QTest::newRow("number that does not convert")
        << QByteArray("<Settings><General><Seconds>9</Seconds><Binning>four</Binning>"
                      "<CoordType>2</CoordType></General><Mount><Mount>m</Mount></Mount></Settings>")
        << false << 9 << 2 << "";
    // Without General the load fails, and the Mount present in the file is not read.
    QTest::newRow("no General") << QByteArray("<Settings><Mount><Mount>m</Mount></Mount></Settings>")
                                << false << 5 << 2 << "";
    QTest::newRow("other root")
        << QByteArray("<Config><General><Seconds>9</Seconds></General></Config>") << false << 5
        << 2 << "";
    // A lowercase name is skipped as unknown rather than treated as an error, so the load succeeds
    // and Binning 4 still applies.
    QTest::newRow("element names are exact")
        << QByteArray("<Settings><General><seconds>9</seconds><Binning>4</Binning></General></Settings>")
        << true << 5 << 4 << "";
    QTest::newRow("empty file") << QByteArray() << false << 5 << 2 << "";
    // Optics that cannot be right end the load where they stand, like a word.
    QTest::newRow("zero focal length")
        << QByteArray("<Settings><General><Seconds>9</Seconds><FocalLength>0</FocalLength>"
                      "<Binning>4</Binning></General></Settings>")
        << false << 9 << 2 << "";
    QTest::newRow("negative focal length")
        << QByteArray("<Settings><General><FocalLength>-530</FocalLength><Seconds>9</Seconds>"
                      "</General></Settings>")
        << false << 5 << 2 << "";
    QTest::newRow("zero pixel size")
        << QByteArray("<Settings><General><Seconds>9</Seconds><PixelSize>0</PixelSize>"
                      "<Binning>4</Binning></General></Settings>")
        << false << 9 << 2 << "";
    QTest::newRow("negative pixel size")
        << QByteArray("<Settings><General><PixelSize>-3.8</PixelSize><Seconds>9</Seconds>"
                      "</General></Settings>")
        << false << 5 << 2 << "";
    // The smallest positive values, 1 and 0.01, are accepted.
    QTest::newRow("small but real optics")
        << QByteArray("<Settings><General><FocalLength>1</FocalLength><PixelSize>0.01</PixelSize>"
                      "<Seconds>9</Seconds></General></Settings>")
        << true << 9 << 2 << "";
}

// A fresh object is loaded for each row. After success or failure, FocalLength stays at least 1
// and PixelSize stays positive, so a rejected value is never stored.
void TestSettingsFile::loadEndsAtFirstError()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, loaded);
    QFETCH(int, seconds);
    QFETCH(int, binning);
    QFETCH(QString, mount);
    TTestHome home;
    const QString path = home.Path() + "/bad.orvs";
    QVERIFY(writeFile(path, text));

    TProgramSettings s;
    QCOMPARE(s.LoadFromXml(path), loaded);
    QCOMPARE(s.Seconds, seconds);
    QCOMPARE(s.Binning, binning);
    QCOMPARE(s.Mount, mount);
    // The optics the solver is given are never zero or negative.
    QVERIFY(s.FocalLength >= 1);
    QVERIFY(s.PixelSize > 0);

    // A file that does not exist also makes the load return false.
    QVERIFY(!s.LoadFromXml(home.Path() + "/missing.orvs"));
}

// Each FilterNN replaces entry NN-1 of the existing list, whatever the order; unknown elements
// such as Other are skipped. Filter05 is past the three entries, so the load fails there: W and X
// are applied, Filter03 is never reached, and C stays.
void TestSettingsFile::filtersReplaceByNumber()
{
    TTestHome home;
    const QString path = home.Path() + "/filters.orvs";
    QVERIFY(writeFile(path, "<Settings><General/><Filters><Filter02>X</Filter02>"
                            "<Filter01>W</Filter01><Other>ignored</Other>"
                            "<Filter05>beyond</Filter05><Filter03>Z</Filter03>"
                            "</Filters></Settings>"));
    TProgramSettings s;
    s.Filters = {"A", "B", "C"};
    QVERIFY(!s.LoadFromXml(path));  // Filter05 is beyond the three entries
    QCOMPARE(s.Filters, QStringList({"W", "X", "C"}));

    // With an empty list, Filter02 is already out of range, so the load fails and the list never
    // grows.
    s.Filters.clear();
    QVERIFY(!s.LoadFromXml(path));
    QVERIFY(s.Filters.isEmpty());

    // FilterXY ends the load: Filter01 is applied, but Filter02 after it is not.
    QVERIFY(writeFile(path, "<Settings><General/><Filters><Filter01>W</Filter01>"
                            "<FilterXY>q</FilterXY><Filter02>X</Filter02></Filters></Settings>"));
    s.Filters = {"A", "B", "C"};
    QVERIFY(!s.LoadFromXml(path));  // a filter number that is not a number ends the load
    QCOMPARE(s.Filters, QStringList({"W", "B", "C"}));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
