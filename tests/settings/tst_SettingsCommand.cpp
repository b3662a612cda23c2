// "orvane /sfset": listing the settings, applying assignments, and refusing bad ones
// without saving anything.
#include "TestSupport.h"

#include "settings/ProgramSettings.h"
#include "settings/SettingsCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

namespace {

struct TRun {
    int Result = -1;
    QString Out;
    QString Err;
};

TRun run(const QStringList& args)
{
    TRun r;
    QTextStream out(&r.Out);
    QTextStream err(&r.Err);
    r.Result = RunSettingsCommand(args, out, err);
    out.flush();
    err.flush();
    return r;
}

QByteArray storeBytes()
{
    QFile f(TProgramSettings::SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeStore(const QList<QPair<QString, QVariant>>& values)
{
    const QString path = TProgramSettings::SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Settings"));
    for (const auto& [name, value] : values)
        store.setValue(name, value);
}

}  // namespace

class TestSettingsCommand : public QObject {
    Q_OBJECT

private slots:
    void listsEverySetting();
    void appliesAssignments();
    void firstRunStoreGetsAWorkingCommand();
    void refusesAndSavesNothing_data();
    void refusesAndSavesNothing();
    void nothingCreatedOnRefusal();
    void cmdLineStillNeedsTheSolverShell();
};

void TestSettingsCommand::listsEverySetting()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"PixelSize", "3.76"}, {"Filter01", "L"},
                {"Filter02", "Ha, 7nm"}, {"EqGrid", 0}});
    const TRun r = run({});
    QCOMPARE(r.Result, 0);
    QCOMPARE(r.Err, QString());
    const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), "CmdLine=" + DefaultCmdLine);
    QVERIFY(lines.contains("PixelSize=3.76"));
    QVERIFY(lines.contains("FocalLength=1000"));
    QVERIFY(lines.contains("EqGrid=False"));
    QVERIFY(lines.contains("AltAzGrid=True"));
    QVERIFY(lines.contains("LanguageId=1033"));
    QVERIFY(lines.indexOf("FocalLength=1000") < lines.indexOf("IgnoreFitsPixel=False"));
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"BatchDir=", "Filter01=L", "Filter02=Ha, 7nm"}));
    // Every listed name is accepted back by the command.
    for (const QString& line : lines) {
        const QString name = line.section('=', 0, 0);
        QVERIFY2(run({name + "=1"}).Err.indexOf("Unknown setting") < 0, qPrintable(name));
    }
}

void TestSettingsCommand::appliesAssignments()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"Filter01", "L"}, {"Seconds", 30}});
    const TRun r = run({"FocalLength=530", "pixelsize=3.76", "AutoSyncMount=yes",
                        "eqgrid=FALSE", "Crosshair=1", "Mount=indi://localhost:7624/Telescope Simulator",
                        "MountDescription=", "Filter02=Ha", "Latitude= -33.5 ", "Binning=3",
                        "Binning=4"});
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.Result, 0);

    const TProgramSettings s;
    QCOMPARE(s.FocalLength, 530);
    QCOMPARE(s.PixelSize, 3.76);
    QVERIFY(s.AutoSyncMount);
    QVERIFY(!s.EqGrid);
    QVERIFY(s.Crosshair);
    QCOMPARE(s.Mount, QString("indi://localhost:7624/Telescope Simulator"));
    QCOMPARE(s.MountDescription, QString());
    QCOMPARE(s.Filters, QStringList({"L", "Ha"}));
    QCOMPARE(s.Latitude, -33.5);
    QCOMPARE(s.Binning, 4);   // the last assignment wins
    QCOMPARE(s.Seconds, 30);  // untouched settings keep their stored values
    QCOMPARE(s.CmdLine, DefaultCmdLine);

    // A filter cleared by an empty text leaves the store.
    QCOMPARE(run({"Filter01="}).Result, 0);
    QCOMPARE(TProgramSettings().Filters, QStringList({"Ha"}));
}

void TestSettingsCommand::firstRunStoreGetsAWorkingCommand()
{
    TTestHome home;
    QCOMPARE(run({"FocalLength=530"}).Result, 0);
    const TProgramSettings s;
    QCOMPARE(s.CmdLine, DefaultCmdLine);
    QCOMPARE(s.FocalLength, 530);  // read back because a command is stored now
}

void TestSettingsCommand::refusesAndSavesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown name") << QStringList{"FocalLength=530", "Focal=5"}
                                  << "Unknown setting: Focal\n";
    QTest::newRow("derived folder is not a setting") << QStringList{"DataFolder=/tmp"}
                                                     << "Unknown setting: DataFolder\n";
    QTest::newRow("filter beyond ten") << QStringList{"Filter11=X"} << "Unknown setting: Filter11\n";
    QTest::newRow("the list itself") << QStringList{"Filters=L"} << "Unknown setting: Filters\n";
    QTest::newRow("integer with decimals") << QStringList{"Seconds=7", "FocalLength=12.5"}
                                           << "Invalid value for FocalLength: 12.5\n";
    QTest::newRow("integer too large") << QStringList{"Binning=99999999999"}
                                       << "Invalid value for Binning: 99999999999\n";
    QTest::newRow("decimal comma") << QStringList{"PixelSize=3,76"}
                                   << "Invalid value for PixelSize: 3,76\n";
    QTest::newRow("not a number") << QStringList{"LastFov=nan"} << "Invalid value for LastFov: nan\n";
    QTest::newRow("boolean") << QStringList{"AutoSyncMount=maybe"}
                             << "Invalid value for AutoSyncMount: maybe\n";
    QTest::newRow("negative focal length") << QStringList{"FocalLength=-1000"}
                                           << "Invalid value for FocalLength: -1000\n";
    QTest::newRow("negative pixel size") << QStringList{"PixelSize=-3.8"}
                                         << "Invalid value for PixelSize: -3.8\n";
    QTest::newRow("epoch that does not exist") << QStringList{"CoordType=3"}
                                               << "Invalid value for CoordType: 3\n";
    QTest::newRow("no value at all") << QStringList{"Seconds"} << "Invalid value for Seconds: \n";
    QTest::newRow("two errors, both told")
        << QStringList{"Nope=1", "CameraType=two", "Mount=x"}
        << "Unknown setting: Nope\nInvalid value for CameraType: two\n";
}

void TestSettingsCommand::refusesAndSavesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"Silent", 1}, {"FocalLength", 800}, {"Filter01", "L"}});
    const QByteArray before = storeBytes();
    QVERIFY(!before.isEmpty());

    const TRun r = run(args);
    QCOMPARE(r.Result, 1);
    QCOMPARE(r.Err, message);
    QCOMPARE(r.Out, QString());
    QCOMPARE(storeBytes(), before);
}

void TestSettingsCommand::nothingCreatedOnRefusal()
{
    TTestHome home;
    QCOMPARE(run({"FocalLength=530", "Seconds=x"}).Result, 1);
    QVERIFY(!QFile::exists(TProgramSettings::SettingsFilePath()));
}

void TestSettingsCommand::cmdLineStillNeedsTheSolverShell()
{
    TTestHome home;
    const QString custom = "/opt/solver/bin/bash --login -c \"solve-field <FileName>\"";
    TRun r = run({"CmdLine=" + custom});
    QCOMPARE(r.Result, 0);
    QCOMPARE(r.Err, QString());
    QCOMPARE(TProgramSettings().CmdLine, custom);
    QCOMPARE(TProgramSettings().SolverRoot, QString("/opt/solver/"));

    r = run({"CmdLine=solve-field <FileName>", "Seconds=9"});
    QCOMPARE(r.Result, 0);
    QVERIFY(r.Err.contains("/bin/bash"));
    const TProgramSettings s;
    QCOMPARE(s.CmdLine, DefaultCmdLine);
    QCOMPARE(s.Seconds, 9);
}

QTEST_GUILESS_MAIN(TestSettingsCommand)
#include "tst_SettingsCommand.moc"
