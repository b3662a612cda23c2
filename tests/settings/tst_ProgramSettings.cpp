// The settings object and its store: defaults, the load rules (missing solver command,
// template upgrades, zero rules, filters, last file) and what a save writes and deletes.
#include "TestSupport.h"

#include "platform/Paths.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

namespace {

using TValues = QList<QPair<QString, QVariant>>;

// Writes values into the Settings group as another run of the program would have left them.
void writeStore(const TValues& values)
{
    const QString path = TProgramSettings::SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Settings"));
    for (const auto& [name, value] : values)
        store.setValue(name, value);
}

QStringList storeKeys()
{
    QSettings store(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Settings"));
    return store.childKeys();
}

QString storeText(const QString& name)
{
    QSettings store(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Settings"));
    return store.value(name).toString();
}

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The default template with an old solve-field option and placeholder layout.
QString oldStyleDefault()
{
    QString cmd = DefaultCmdLine;
    cmd.replace(QLatin1String("<DownSample>"), QLatin1String("-z 2"));
    cmd.replace(QLatin1String("<NearCoords> "), QString());
    return cmd;
}

struct TDefaultLocaleGuard {
    QLocale saved = QLocale();
    ~TDefaultLocaleGuard() { QLocale::setDefault(saved); }
};

}  // namespace

class TestProgramSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultsOnEmptyStore();
    void withoutCmdLineOnlyLanguageAndSolverIdAreRead_data();
    void withoutCmdLineOnlyLanguageAndSolverIdAreRead();
    void cmdLineUpgrades_data();
    void cmdLineUpgrades();
    void storedValuesAtLoad_data();
    void storedValuesAtLoad();
    void ascomCameraOnlyForCameraType2();
    void filtersNumbering();
    void lastFileNameClearedWhenGone();
    void saveThenLoadKeepsEverything();
    void saveDeletions();
    void saveWithEmptyCmdLineWritesOnlyLanguages();
    void twoProcessesKeepEachOthersChanges();
    void solverFoldersFollowTheCommand();
    void machineIdentityAndLocaleTag();
};

void TestProgramSettings::defaultsOnEmptyStore()
{
    TTestHome home;
    const TProgramSettings s;

    QCOMPARE(s.CmdLine, DefaultCmdLine);
    QCOMPARE(s.FocalLength, 1000);
    QCOMPARE(s.PixelSize, 7.4);
    QCOMPARE(s.Seconds, 5);
    QCOMPARE(s.Binning, 2);
    QCOMPARE(s.SubframeIndex, 2);
    QCOMPARE(s.AngleMode, 1);
    QCOMPARE(s.CoordType, 1);
    QCOMPARE(s.LanguageId, 1033);
    QCOMPARE(s.TrLangId, 0);
    QCOMPARE(s.SolverId, 0);
    QVERIFY(s.EqGrid);
    QVERIFY(s.AltAzGrid);
    QVERIFY(!s.Crosshair);
    QCOMPARE(s.CrosshairTransp, 255);
    QCOMPARE(s.EqGridTransp, 100);
    QCOMPARE(s.DeepSkyTransp, 100);
    QVERIFY(s.Filters.isEmpty());

    const QString data = home.DataFolder();
    QCOMPARE(s.LocalAppDataFolder, data);
    QCOMPARE(s.DataFolder, data + "/ReduzEdevod");
    QCOMPARE(s.TempFitsFile, data + "/ReduzEdevod/Temp.fit");
    QCOMPARE(s.SolverRoot, data + "/Astrometry/");
    QCOMPARE(s.IndexFolder, data + "/Astrometry/usr/share/astrometry/data");
    QCOMPARE(s.CmdLine.mid(s.SolverPathEnd - 1, SolverShellMarker.size()), SolverShellMarker);

    // Loading never creates the store.
    QVERIFY(!QFile::exists(TProgramSettings::SettingsFilePath()));
}

void TestProgramSettings::withoutCmdLineOnlyLanguageAndSolverIdAreRead_data()
{
    QTest::addColumn<bool>("emptyCmdLine");
    QTest::newRow("no CmdLine value") << false;
    QTest::newRow("empty CmdLine value") << true;
}

void TestProgramSettings::withoutCmdLineOnlyLanguageAndSolverIdAreRead()
{
    QFETCH(bool, emptyCmdLine);
    TTestHome home;
    const QString image = home.Path() + "/m31.fit";
    QFile(image).open(QIODevice::WriteOnly);

    TValues values = {{"SolverId", 77},       {"LanguageId", 1040},  {"TrLangId", 1031},
                      {"FocalLength", 530},   {"PixelSize", "3.76"}, {"Seconds", 30},
                      {"Mount", "indi://x"},  {"EqGrid", 0},         {"Filter01", "L"},
                      {"LastFileName", image}, {"Latitude", "45.5"}};
    if (emptyCmdLine)
        values.append({"CmdLine", QString()});
    writeStore(values);

    const TProgramSettings s;
    QCOMPARE(s.SolverId, 77);
    QCOMPARE(s.LanguageId, 1040);
    QCOMPARE(s.TrLangId, 1031);
    QCOMPARE(s.FocalLength, 1000);
    QCOMPARE(s.PixelSize, 7.4);
    QCOMPARE(s.Seconds, 5);
    QCOMPARE(s.Mount, QString());
    QVERIFY(s.EqGrid);
    QVERIFY(s.Filters.isEmpty());
    QCOMPARE(s.LastFileName, QString());
    QCOMPARE(s.Latitude, 0.0);
    QCOMPARE(s.CmdLine, DefaultCmdLine);
}

void TestProgramSettings::cmdLineUpgrades_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    QTest::newRow("old layout becomes the default exactly") << oldStyleDefault() << DefaultCmdLine;
    QTest::newRow("cygwin_a wins over -z 2")
        << "C:\\cygwin_a\\bin\\bash.exe --login -c \"solve-field -z 2 <H> <FileName>\""
        << DefaultCmdLine;
    QTest::newRow("windows Astromet folder")
        << "C:\\Users\\me\\AppData\\Local\\Astromet\\bin\\bash.exe -c \"x\"" << DefaultCmdLine;
    QTest::newRow("Astromet folder")
        << "/home/me/.local/share/Astromet/bin/bash -c \"x <FileName>\"" << DefaultCmdLine;
    QTest::newRow("Astromet is compared exactly")
        << "/home/me/astromet/bin/bash -c \"x\"" << "/home/me/astromet/bin/bash -c \"x\"";
    QTest::newRow("placeholders in any letter case, every occurrence")
        << "/opt/s/bin/bash -c \"a -Z 2 <h> <filename>; b -z 2 <H> <FileName>\""
        << "/opt/s/bin/bash -c \"a <DownSample> <H> <NearCoords> <FileName>; "
           "b <DownSample> <H> <NearCoords> <FileName>\"";
    QTest::newRow("current template untouched")
        << "/opt/s/bin/bash -c \"solve-field <DownSample> -H <H> <NearCoords> <FileName>\""
        << "/opt/s/bin/bash -c \"solve-field <DownSample> -H <H> <NearCoords> <FileName>\"";
    QTest::newRow("no solver shell resets") << "solve-field <FileName>" << DefaultCmdLine;
    QTest::newRow("shell marker is compared exactly")
        << "/opt/s/BIN/BASH -c \"solve-field\"" << DefaultCmdLine;
}

void TestProgramSettings::cmdLineUpgrades()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TTestHome home;
    writeStore({{"CmdLine", stored}, {"FocalLength", 530}});

    const TProgramSettings s;
    QCOMPARE(s.CmdLine, expected);
    QCOMPARE(s.FocalLength, 530);  // a command was stored, so the rest was read
    QVERIFY(s.SolverPathEnd > 0);
}

void TestProgramSettings::storedValuesAtLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("expected");

    QTest::newRow("FocalLength 0") << "FocalLength" << "0" << 1000.0;
    QTest::newRow("PixelSize 0") << "PixelSize" << "0" << 7.4;
    QTest::newRow("Seconds 0") << "Seconds" << "0" << 5.0;
    QTest::newRow("Binning 0") << "Binning" << "0" << 2.0;
    QTest::newRow("SubframeIndex 0 is 25%") << "SubframeIndex" << "0" << 0.0;
    QTest::newRow("FocalLength") << "FocalLength" << "530" << 530.0;
    QTest::newRow("PixelSize") << "PixelSize" << "3.76" << 3.76;
    QTest::newRow("Binning") << "Binning" << "1" << 1.0;
    QTest::newRow("AngleMode 0 has no zero rule") << "AngleMode" << "0" << 0.0;
    QTest::newRow("negative Longitude") << "Longitude" << "-71.25" << -71.25;
    QTest::newRow("FocalLength not a number") << "FocalLength" << "abc" << 1000.0;
    QTest::newRow("PixelSize with comma") << "PixelSize" << "3,76" << 7.4;
    // Optics that cannot be right read as the defaults, like 0.
    QTest::newRow("negative FocalLength") << "FocalLength" << "-530" << 1000.0;
    QTest::newRow("negative PixelSize") << "PixelSize" << "-3.76" << 7.4;
}

void TestProgramSettings::storedValuesAtLoad()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(double, expected);
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {name, stored}});

    const TProgramSettings s;
    const QMap<QString, double> loaded = {
        {"FocalLength", s.FocalLength}, {"PixelSize", s.PixelSize},
        {"Seconds", s.Seconds},         {"Binning", s.Binning},
        {"SubframeIndex", s.SubframeIndex}, {"AngleMode", s.AngleMode},
        {"Longitude", s.Longitude}};
    QVERIFY(loaded.contains(name));
    QCOMPARE(loaded.value(name), expected);
}

void TestProgramSettings::ascomCameraOnlyForCameraType2()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine},
                {"CameraType", 1},
                {"AscomCamera", "alpaca://h:1/camera/0"},
                {"AscomCameraDescription", "Sim"}});
    {
        TProgramSettings s;
        QCOMPARE(s.CameraType, 1);
        QCOMPARE(s.AscomCamera, QString());
        QCOMPARE(s.AscomCameraDescription, QString());
        QVERIFY(s.SaveToFile());
    }
    QVERIFY(!storeKeys().contains("AscomCamera"));
    QVERIFY(!storeKeys().contains("AscomCameraDescription"));

    writeStore({{"CameraType", 2},
                {"AscomCamera", "alpaca://h:1/camera/0"},
                {"AscomCameraDescription", "Sim"}});
    const TProgramSettings s;
    QCOMPARE(s.AscomCamera, QString("alpaca://h:1/camera/0"));
    QCOMPARE(s.AscomCameraDescription, QString("Sim"));
}

void TestProgramSettings::filtersNumbering()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine},
                {"Filter01", "L"},
                {"Filter03", "Ha"},
                {"Filter11", "never read"}});
    {
        TProgramSettings s;
        QCOMPARE(s.Filters, QStringList({"L", "Ha"}));
        QVERIFY(s.SaveToFile());
    }
    QCOMPARE(storeText("Filter01"), QString("L"));
    QCOMPARE(storeText("Filter02"), QString("Ha"));
    QVERIFY(!storeKeys().contains("Filter03"));

    // A blank entry keeps its number free; text is stored untrimmed.
    {
        TProgramSettings s;
        s.Filters = {" L ", "  ", "O III, narrow", "Hα"};
        QVERIFY(s.SaveToFile());
    }
    QCOMPARE(storeText("Filter01"), QString(" L "));
    QVERIFY(!storeKeys().contains("Filter02"));
    QCOMPARE(storeText("Filter03"), QString("O III, narrow"));
    QCOMPARE(storeText("Filter04"), QString("Hα"));
    const TProgramSettings s;
    QCOMPARE(s.Filters, QStringList({" L ", "O III, narrow", "Hα"}));
}

void TestProgramSettings::lastFileNameClearedWhenGone()
{
    TTestHome home;
    const QString image = home.Path() + "/m 31.fit";
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    writeStore({{"CmdLine", DefaultCmdLine}, {"LastFileName", image}});
    QCOMPARE(TProgramSettings().LastFileName, image);

    QVERIFY(QFile::remove(image));
    QCOMPARE(TProgramSettings().LastFileName, QString());

    writeStore({{"LastFileName", home.Path()}});  // a folder is not a file
    QCOMPARE(TProgramSettings().LastFileName, QString());
}

void TestProgramSettings::saveThenLoadKeepsEverything()
{
    TTestHome home;
    TDefaultLocaleGuard guard;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString image = home.Path() + "/last.fit";
    QFile(image).open(QIODevice::WriteOnly);

    {
        TProgramSettings s;
        s.CmdLine = "/opt/solver/bin/bash --login -c \"solve-field --objs 50 <FileName>\"";
        s.FocalLength = 530;
        s.PixelSize = 3.76;
        s.CameraType = 2;
        s.AscomCamera = "indi://localhost:7624/CCD Simulator";
        s.AscomCameraDescription = "CCD Simulator";
        s.Mount = "alpaca://127.0.0.1:11111/telescope/0";
        s.MountDescription = "Mount; with = and , signs";
        s.Seconds = 12;
        s.Binning = 3;
        s.FilterIndex = 4;
        s.SubframeIndex = 0;
        s.IgnoreFitsPixel = true;
        s.IgnoreFitsFocalLength = true;
        s.AutoSyncMount = true;
        s.FirstSettingsDone = true;
        s.LastFileName = image;
        s.Latitude = 45.4642;
        s.Longitude = -9.19;
        s.LastFov = 95.5;
        s.LastRadius = 2.25;
        s.AngleMode = 2;
        s.CoordType = 2;
        s.AngleSexagesimal = true;
        s.IgnoreSolverLog = true;
        s.AlignAutoSolve = true;
        s.AlignHistogram = true;
        s.EqGrid = false;
        s.AltAzGrid = false;
        s.Crosshair = true;
        s.DeepSky = true;
        s.DeepSkyLabels = true;
        s.EqGridTransp = 11;
        s.AltAzGridTransp = 12;
        s.CrosshairTransp = 13;
        s.DeepSkyTransp = 14;
        s.BatchDir = home.Path() + "/batch dir";
        s.LanguageId = 1040;
        s.TrLangId = 1031;
        s.SolverId = 99;
        s.Filters = {"R", "G", "B"};
        QVERIFY(s.SaveToFile());
    }

    // Reals are stored with "." and booleans as 0/1 whatever the locale.
    const QString text = fileText(TProgramSettings::SettingsFilePath());
    QVERIFY2(text.contains("\nPixelSize=3.76\n"), qPrintable(text));
    QVERIFY(text.contains("\nLongitude=-9.19\n"));
    QVERIFY(text.contains("\nAutoSyncMount=1\n"));
    QVERIFY(text.contains("\nEqGrid=0\n"));
    QVERIFY(text.contains("\nFocalLength=530\n"));

    const TProgramSettings s;
    QCOMPARE(s.CmdLine, QString("/opt/solver/bin/bash --login -c \"solve-field --objs 50 <FileName>\""));
    QCOMPARE(s.SolverRoot, QString("/opt/solver/"));
    QCOMPARE(s.FocalLength, 530);
    QCOMPARE(s.PixelSize, 3.76);
    QCOMPARE(s.CameraType, 2);
    QCOMPARE(s.AscomCamera, QString("indi://localhost:7624/CCD Simulator"));
    QCOMPARE(s.AscomCameraDescription, QString("CCD Simulator"));
    QCOMPARE(s.Mount, QString("alpaca://127.0.0.1:11111/telescope/0"));
    QCOMPARE(s.MountDescription, QString("Mount; with = and , signs"));
    QCOMPARE(s.Seconds, 12);
    QCOMPARE(s.Binning, 3);
    QCOMPARE(s.FilterIndex, 4);
    QCOMPARE(s.SubframeIndex, 0);
    QVERIFY(s.IgnoreFitsPixel);
    QVERIFY(s.IgnoreFitsFocalLength);
    QVERIFY(s.AutoSyncMount);
    QVERIFY(s.FirstSettingsDone);
    QCOMPARE(s.LastFileName, image);
    QCOMPARE(s.Latitude, 45.4642);
    QCOMPARE(s.Longitude, -9.19);
    QCOMPARE(s.LastFov, 95.5);
    QCOMPARE(s.LastRadius, 2.25);
    QCOMPARE(s.AngleMode, 2);
    QCOMPARE(s.CoordType, 2);
    QVERIFY(s.AngleSexagesimal);
    QVERIFY(s.IgnoreSolverLog);
    QVERIFY(s.AlignAutoSolve);
    QVERIFY(s.AlignHistogram);
    QVERIFY(!s.EqGrid);
    QVERIFY(!s.AltAzGrid);
    QVERIFY(s.Crosshair);
    QVERIFY(s.DeepSky);
    QVERIFY(s.DeepSkyLabels);
    QCOMPARE(s.EqGridTransp, 11);
    QCOMPARE(s.AltAzGridTransp, 12);
    QCOMPARE(s.CrosshairTransp, 13);
    QCOMPARE(s.DeepSkyTransp, 14);
    QCOMPARE(s.BatchDir, home.Path() + "/batch dir");
    QCOMPARE(s.LanguageId, 1040);
    QCOMPARE(s.TrLangId, 1031);
    QCOMPARE(s.SolverId, 99);
    QCOMPARE(s.Filters, QStringList({"R", "G", "B"}));
}

void TestProgramSettings::saveDeletions()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine},
                {"Silent", 1},
                {"LowSampling", "1.5"},
                {"HighSampling", "2.5"},
                {"SolverId", 5},
                {"TrLangId", 1031}});
    TProgramSettings s;
    QVERIFY(!storeKeys().contains("Silent"));  // dropped at load already
    QCOMPARE(s.SolverId, 5);

    s.SolverId = 0;
    s.TrLangId = 0;
    QVERIFY(s.SaveToFile());
    const QStringList keys = storeKeys();
    for (const char* gone : {"SolverId", "TrLangId", "LowSampling", "HighSampling", "Silent"})
        QVERIFY2(!keys.contains(gone), gone);
    QVERIFY(keys.contains("CmdLine"));
    QVERIFY(keys.contains("BatchDir"));
}

void TestProgramSettings::saveWithEmptyCmdLineWritesOnlyLanguages()
{
    TTestHome home;
    writeStore({{"TrLangId", 1031}, {"SolverId", 5}});
    TProgramSettings s;
    s.CmdLine.clear();
    s.LanguageId = 1040;
    s.TrLangId = 0;
    s.SolverId = 0;
    s.FocalLength = 123;
    QVERIFY(s.SaveToFile());
    // LanguageId written, TrLangId deleted, SolverId untouched, nothing else.
    QCOMPARE(storeKeys(), QStringList({"LanguageId", "SolverId"}));
    QCOMPARE(storeText("LanguageId"), QString("1040"));

    s.LanguageId = 0;  // a language id of 0 is not written
    QVERIFY(s.SaveToFile());
    QCOMPARE(storeText("LanguageId"), QString("1040"));
}

// A solve running in one process and "/sfset" in another: each save carries only what
// its own process changed, so neither undoes the other.
void TestProgramSettings::twoProcessesKeepEachOthersChanges()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"FocalLength", 1000}, {"Filter01", "L"}});
    TProgramSettings solving;   // loaded when the solve started
    TProgramSettings command;   // "/sfset FocalLength=135 Filter02=Ha" meanwhile
    command.FocalLength = 135;
    command.Filters.append("Ha");
    QVERIFY(command.SaveToFile());

    solving.LastFov = 42;
    QVERIFY(solving.SaveToFile());

    const TProgramSettings after;
    QCOMPARE(after.FocalLength, 135);
    QCOMPARE(after.LastFov, 42.0);
    QCOMPARE(after.Filters, QStringList({"L", "Ha"}));

    // Saving again writes nothing that this process did not change since its last save.
    solving.Latitude = 45.5;
    QVERIFY(solving.SaveToFile());
    QCOMPARE(TProgramSettings().FocalLength, 135);
    QCOMPARE(TProgramSettings().Latitude, 45.5);
}

void TestProgramSettings::solverFoldersFollowTheCommand()
{
    TTestHome home;
    TProgramSettings s;
    s.CmdLine = "/opt/my solver/bin/bash --login -c \"solve-field <FileName>\"";
    s.EnsureSolverCommand();
    QCOMPARE(s.SolverPathEnd, 15);
    s.ComputeFolders();
    QCOMPARE(s.SolverRoot, QString("/opt/my solver/"));
    QCOMPARE(s.IndexFolder, QString("/opt/my solver/usr/share/astrometry/data"));

    s.CmdLine = "<localAPPDATA>/Astro/bin/bash -c \"solve-field\"";
    s.EnsureSolverCommand();
    s.ComputeFolders();
    QCOMPARE(s.SolverRoot, home.DataFolder() + "/Astro/");
    QCOMPARE(s.IndexFolder, home.DataFolder() + "/Astro/usr/share/astrometry/data");

    s.CmdLine = "C:\\Astrometry\\bin\\bash.exe -c \"solve-field\"";
    s.EnsureSolverCommand();
    QCOMPARE(s.CmdLine, DefaultCmdLine);
    QCOMPARE(s.SolverPathEnd, DefaultCmdLine.indexOf("/bin/bash") + 1);
}

void TestProgramSettings::machineIdentityAndLocaleTag()
{
    TTestHome home;
    TProgramSettings s;
    QCOMPARE(s.ComputerName, Platform::ComputerName().left(80));
    QCOMPARE(s.UserName, Platform::UserName().left(80));
    QVERIFY(!s.OsDescription.isEmpty());
    QVERIFY(s.OsDescription.size() <= 80);

    s.CountryCode = 39;
    s.SystemLangId = 1040;
    QCOMPARE(LocaleTag(s), QString("C:39 L:1040"));

    QCOMPARE(WindowsLanguageId(QLocale("it_IT")), 1040);
    QCOMPARE(WindowsLanguageId(QLocale("de_AT")), 3079);
    QCOMPARE(WindowsLanguageId(QLocale("es_ES")), 3082);
    QCOMPARE(WindowsLanguageId(QLocale::c()), 0);
    QCOMPARE(CountryCallingCode(QLocale("it_IT").territory()), 39);
    QCOMPARE(CountryCallingCode(QLocale::AnyTerritory), 0);
}

QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_ProgramSettings.moc"
