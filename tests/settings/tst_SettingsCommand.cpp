// "orvane /sfset": listing the settings, applying assignments, and refusing bad ones
// without saving anything.
#include "TestSupport.h"

#include "settings/ProgramSettings.h"
#include "settings/ServiceSecret.h"
#include "settings/SettingsCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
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
    void serviceAddressesAccepted_data();
    void serviceAddressesAccepted();
    void listingHidesAddressCredentials();
    void clearPasswordMovesToThePrivateFile();
    void passwordFromStandardInput();

public:
    TestSettingsCommand()
    {
        // No secret store answers here, as on a machine without a desktop: the password
        // goes to the private file.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
    }
};

namespace {

// Every file under the folder whose bytes contain the text.
QStringList filesHolding(const QString& folder, const QByteArray& text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            found.append(file);
    }
    return found;
}

int modeOf(const QString& path)
{
    return int(QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

constexpr int OwnerOnlyFile = int(QFile::ReadOwner | QFile::WriteOwner);
constexpr int OwnerOnlyFolder = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

}  // namespace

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
    QTest::newRow("service address of another scheme") << QStringList{"ServiceAddress=ftp://x"}
        << "Invalid value for ServiceAddress: ftp://x (not an https address)\n";
    QTest::newRow("service address that is no address") << QStringList{"ServiceAddress=not a url"}
        << "Invalid value for ServiceAddress: not a url (not an https address)\n";
    QTest::newRow("plain http to another computer") << QStringList{"ServiceAddress=http://192.168.1.20:8080"}
        << "Invalid value for ServiceAddress: http://192.168.1.20:8080 (plain http is only for a service on this "
           "computer; use https)\n";
    QTest::newRow("credentials in the address, not repeated") << QStringList{"ServiceAddress=https://anna:club-pass@club.example.org"}
        << "Invalid value for ServiceAddress: https://club.example.org (an address holds no user name or password "
           "(they are the settings ServiceUser and ServicePassword))\n";
    QTest::newRow("password on the command line") << QStringList{"ServicePassword=club-pass"}
        << "Give ServicePassword=- and type the password on standard input: on the command line every user of this "
           "computer can see it\n";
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


void TestSettingsCommand::serviceAddressesAccepted_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("https with a port") << "https://club.example.org:8443";
    QTest::newRow("no scheme: https") << "club.example.org/orvane/";
    QTest::newRow("https to a private address") << "https://192.168.1.20";
    QTest::newRow("plain http on this computer") << "http://127.0.0.1:8080";
    QTest::newRow("plain http to localhost") << "http://localhost:8080";
    QTest::newRow("none") << "";
}

void TestSettingsCommand::serviceAddressesAccepted()
{
    QFETCH(QString, address);
    TTestHome home;
    const TRun r = run({"ServiceAddress=" + address});
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.Result, 0);
    QCOMPARE(TProgramSettings().ServiceAddress, address);
}

void TestSettingsCommand::listingHidesAddressCredentials()
{
    // An address an older version accepted, with a password written into it.
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"ServiceAddress", "https://anna:club-pass@club.example.org/x/"}});
    const TRun r = run({});
    QCOMPARE(r.Result, 0);
    QVERIFY2(r.Out.contains("\nServiceAddress=https://club.example.org/x/\n"), qPrintable(r.Out));
    QVERIFY(!r.Out.contains("club-pass"));
}

void TestSettingsCommand::clearPasswordMovesToThePrivateFile()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}, {"ServicePassword", "club-pass-7"}, {"FocalLength", 800}});
    QCOMPARE(TProgramSettings().ServicePassword, QString("club-pass-7"));
    // Moved, not lost: read back from the private file, the settings file without it.
    const TProgramSettings again;
    QCOMPARE(again.ServicePassword, QString("club-pass-7"));
    QCOMPARE(again.FocalLength, 800);
    QVERIFY(!storeBytes().contains("ServicePassword"));
    QCOMPARE(filesHolding(home.Path(), "club-pass-7"), QStringList{ServiceSecret::PrivateFilePath()});
    QCOMPARE(modeOf(ServiceSecret::PrivateFilePath()), OwnerOnlyFile);
    QCOMPARE(modeOf(QFileInfo(ServiceSecret::PrivateFilePath()).absolutePath()), OwnerOnlyFolder);
    // A change is saved there too, never into the settings file.
    TProgramSettings changed;
    changed.ServicePassword = "club-pass-8";
    changed.FocalLength = 900;
    QVERIFY2(changed.SaveToFile(), qPrintable(ServiceSecret::LastWriteProblem()));
    QCOMPARE(TProgramSettings().ServicePassword, QString("club-pass-8"));
    QCOMPARE(filesHolding(home.Path(), "club-pass-8"), QStringList{ServiceSecret::PrivateFilePath()});
    QVERIFY(filesHolding(home.Path(), "club-pass-7").isEmpty());
}

void TestSettingsCommand::passwordFromStandardInput()
{
    TTestHome home;
    writeStore({{"CmdLine", DefaultCmdLine}});
    const QByteArray password = "typed-club-pass";
    QProcess orvane;
    orvane.start(TestData::OrvaneBinary(), {"/sfset", "ServicePassword=-"});
    QVERIFY2(orvane.waitForStarted(30000), qPrintable(TestData::OrvaneBinary()));
    // What every user sees in ps while it waits for the password.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(orvane.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    QVERIFY2(shown.contains("ServicePassword=-") && !shown.contains(password), shown.constData());
    orvane.write(password + "\n");
    orvane.closeWriteChannel();
    QVERIFY(orvane.waitForFinished(60000));
    QVERIFY2(orvane.exitCode() == 0, orvane.readAllStandardError().constData());
    QCOMPARE(TProgramSettings().ServicePassword, QString::fromUtf8(password));
    QCOMPARE(filesHolding(home.Path(), password), QStringList{ServiceSecret::PrivateFilePath()});
    // Listed as set, never as itself.
    const TRun r = run({});
    QVERIFY(r.Out.contains("\nServicePassword=(set)\n"));
    QVERIFY(!r.Out.contains(QString::fromUtf8(password)));
}

QTEST_GUILESS_MAIN(TestSettingsCommand)
#include "tst_SettingsCommand.moc"
