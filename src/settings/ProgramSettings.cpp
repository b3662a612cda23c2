#include "settings/ProgramSettings.h"

#include "platform/Paths.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSysInfo>
#include <QVariant>
#include <QXmlStreamWriter>

#include <cmath>

const QString DefaultCmdLine = QStringLiteral(
    "<LocalAppData>/Astrometry/bin/bash --login -c "
    "\"/usr/bin/solve-field --config <LocalAppData>/Astrometry/etc/astrometry.cfg"
    " -p -O -U none -B none -R none -M none -N none -C cancel --crpix-center <DownSample>"
    " --objs 100 -u arcsecperpix -L <L> -H <H> <NearCoords> <FileName>\"");

const QString SolverShellMarker = QStringLiteral("/bin/bash");

namespace {

const QString SettingsGroup = QStringLiteral("Settings");
const QString LocalAppDataPlaceholder = QStringLiteral("<LocalAppData>");

// ---- typed access to the settings store ------------------------------------------------
//
// Values are kept as text in the INI file. A value that does not convert to its type is
// treated like a missing one: the field keeps what it has.

QString variantText(const QVariant& value)
{
    // The INI reader turns an unquoted text with commas into a list; give it back whole.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool readInt(const QSettings& store, const QString& name, int& field)
{
    if (!store.contains(name))
        return false;
    const QString text = variantText(store.value(name)).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok) {
        field = value;
        return true;
    }
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        field = 1;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        field = 0;
        return true;
    }
    return false;
}

// Integer with a zero rule: a stored 0 reads as the given value.
void readIntNonZero(const QSettings& store, const QString& name, int& field, int zeroValue)
{
    if (readInt(store, name, field) && field == 0)
        field = zeroValue;
}

void readBool(const QSettings& store, const QString& name, bool& field)
{
    int value = 0;
    if (readInt(store, name, value))
        field = value != 0;
}

bool readReal(const QSettings& store, const QString& name, double& field)
{
    if (!store.contains(name))
        return false;
    bool ok = false;
    // QString::toDouble always takes "." as the decimal separator, whatever the locale.
    const double value = variantText(store.value(name)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    field = value;
    return true;
}

void readRealNonZero(const QSettings& store, const QString& name, double& field,
                     double zeroValue)
{
    if (readReal(store, name, field) && field == 0)
        field = zeroValue;
}

// Strings read unconditionally: an absent value reads as empty.
QString readString(const QSettings& store, const QString& name)
{
    return store.contains(name) ? variantText(store.value(name)) : QString();
}

void readStringIfExists(const QSettings& store, const QString& name, QString& field)
{
    if (store.contains(name))
        field = variantText(store.value(name));
}

void writeInt(QSettings& store, const QString& name, int value)
{
    store.setValue(name, value);
}

void writeBool(QSettings& store, const QString& name, bool value)
{
    store.setValue(name, value ? 1 : 0);
}

QString realText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void writeReal(QSettings& store, const QString& name, double value)
{
    store.setValue(name, realText(value));
}

void writeString(QSettings& store, const QString& name, const QString& value)
{
    store.setValue(name, value);
}

QString filterValueName(int number)
{
    return QStringLiteral("Filter%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Brings a stored solver command from older versions of the program up to date.
QString upgradeCmdLine(QString cmd)
{
    if (cmd.contains(QLatin1String("cygwin_a")) || cmd.contains(QLatin1String("\\Astromet\\"))
        || cmd.contains(QLatin1String("/Astromet/")))
        return DefaultCmdLine;
    cmd.replace(QLatin1String("<H> <FileName>"), QLatin1String("<H> <NearCoords> <FileName>"),
                Qt::CaseInsensitive);
    cmd.replace(QLatin1String("-z 2"), QLatin1String("<DownSample>"), Qt::CaseInsensitive);
    return cmd;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void ensureFolderOf(const QString& filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

TProgramSettings::TProgramSettings()
{
    LoadFromRegistry();
    EnsureSolverCommand();
    ReadMachineIdentity();
    FindLocalAppData();
    ComputeFolders();
}

QString TProgramSettings::SettingsFilePath()
{
    return Platform::ConfigFolder() + QStringLiteral("/ORVS/Settings.conf");
}

QString TProgramSettings::CoordsFilePath()
{
    return Platform::ConfigFolder() + QStringLiteral("/ORVS/Coords.conf");
}

// ---- the settings store ----------------------------------------------------------------

void TProgramSettings::LoadFromRegistry()
{
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    store.beginGroup(SettingsGroup);

    LanguageId = 1033;
    FocalLength = 1000;
    PixelSize = 7.4;
    CameraType = 0;
    AscomCamera.clear();
    AscomCameraDescription.clear();
    Mount.clear();
    MountDescription.clear();
    Seconds = 5;
    Binning = 2;
    FilterIndex = 0;
    SubframeIndex = 2;
    IgnoreFitsPixel = false;
    IgnoreFitsFocalLength = false;
    AutoSyncMount = false;
    FirstSettingsDone = false;
    AngleMode = 1;
    CoordType = 1;
    TrLangId = 0;
    AngleSexagesimal = false;
    IgnoreSolverLog = false;
    Filters.clear();

    readInt(store, QStringLiteral("SolverId"), SolverId);
    readInt(store, QStringLiteral("LanguageId"), LanguageId);
    readInt(store, QStringLiteral("TrLangId"), TrLangId);

    // Without a solver command the store is from an installation that never saved its
    // settings: everything else keeps its default.
    const QString storedCmd = readString(store, QStringLiteral("CmdLine"));
    if (storedCmd.isEmpty())
        return;
    CmdLine = upgradeCmdLine(storedCmd);

    readIntNonZero(store, QStringLiteral("FocalLength"), FocalLength, 1000);
    readRealNonZero(store, QStringLiteral("PixelSize"), PixelSize, 7.4);
    Mount = readString(store, QStringLiteral("Mount"));
    MountDescription = readString(store, QStringLiteral("MountDescription"));
    readInt(store, QStringLiteral("CameraType"), CameraType);
    if (CameraType == 2) {
        AscomCamera = readString(store, QStringLiteral("AscomCamera"));
        AscomCameraDescription = readString(store, QStringLiteral("AscomCameraDescription"));
    }

    readIntNonZero(store, QStringLiteral("Seconds"), Seconds, 5);
    readIntNonZero(store, QStringLiteral("Binning"), Binning, 2);
    readInt(store, QStringLiteral("FilterIndex"), FilterIndex);
    // A stored 0 is the subframe list's first entry ("25%") and is kept as it is.
    readInt(store, QStringLiteral("SubframeIndex"), SubframeIndex);
    readBool(store, QStringLiteral("IgnoreFitsPixel"), IgnoreFitsPixel);
    readBool(store, QStringLiteral("IgnoreFitsFocalLength"), IgnoreFitsFocalLength);
    if (store.contains(QStringLiteral("Silent")))
        store.remove(QStringLiteral("Silent"));
    readBool(store, QStringLiteral("AutoSyncMount"), AutoSyncMount);
    readBool(store, QStringLiteral("FirstSettingsDone"), FirstSettingsDone);
    LastFileName = readString(store, QStringLiteral("LastFileName"));
    readReal(store, QStringLiteral("Latitude"), Latitude);
    readReal(store, QStringLiteral("Longitude"), Longitude);
    readReal(store, QStringLiteral("LastFov"), LastFov);
    readReal(store, QStringLiteral("LastRadius"), LastRadius);
    readInt(store, QStringLiteral("AngleMode"), AngleMode);
    readInt(store, QStringLiteral("CoordType"), CoordType);
    readBool(store, QStringLiteral("AngleSexagesimal"), AngleSexagesimal);
    readBool(store, QStringLiteral("IgnoreSolverLog"), IgnoreSolverLog);
    readBool(store, QStringLiteral("AlignAutoSolve"), AlignAutoSolve);
    readBool(store, QStringLiteral("AlignHistogram"), AlignHistogram);
    readBool(store, QStringLiteral("EqGrid"), EqGrid);
    readBool(store, QStringLiteral("AltAzGrid"), AltAzGrid);
    readBool(store, QStringLiteral("Crosshair"), Crosshair);
    readBool(store, QStringLiteral("DeepSky"), DeepSky);
    readBool(store, QStringLiteral("DeepSkyLabels"), DeepSkyLabels);
    readInt(store, QStringLiteral("EqGridTransp"), EqGridTransp);
    readInt(store, QStringLiteral("AltAzGridTransp"), AltAzGridTransp);
    readInt(store, QStringLiteral("CrosshairTransp"), CrosshairTransp);
    readInt(store, QStringLiteral("DeepSkyTransp"), DeepSkyTransp);
    readStringIfExists(store, QStringLiteral("BatchDir"), BatchDir);

    // Only Filter01..Filter10 are read; missing numbers leave no gap in the list.
    for (int n = 1; n <= 10; ++n) {
        const QString name = filterValueName(n);
        if (store.contains(name))
            Filters.append(variantText(store.value(name)));
    }

    store.endGroup();
    if (!QFileInfo(LastFileName).isFile())
        LastFileName.clear();
}

bool TProgramSettings::SaveToRegistry()
{
    const QString path = SettingsFilePath();
    ensureFolderOf(path);
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(SettingsGroup);

    if (LanguageId != 0)
        writeInt(store, QStringLiteral("LanguageId"), LanguageId);
    if (TrLangId != 0)
        writeInt(store, QStringLiteral("TrLangId"), TrLangId);
    else
        store.remove(QStringLiteral("TrLangId"));

    if (!CmdLine.isEmpty()) {
        if (SolverId != 0)
            writeInt(store, QStringLiteral("SolverId"), SolverId);
        else
            store.remove(QStringLiteral("SolverId"));

        writeString(store, QStringLiteral("CmdLine"), CmdLine);
        writeInt(store, QStringLiteral("FocalLength"), FocalLength);
        writeReal(store, QStringLiteral("PixelSize"), PixelSize);
        writeString(store, QStringLiteral("Mount"), Mount);
        writeString(store, QStringLiteral("MountDescription"), MountDescription);

        if (CameraType == 2) {
            writeString(store, QStringLiteral("AscomCamera"), AscomCamera);
            writeString(store, QStringLiteral("AscomCameraDescription"), AscomCameraDescription);
        } else {
            store.remove(QStringLiteral("AscomCamera"));
            store.remove(QStringLiteral("AscomCameraDescription"));
        }

        store.remove(QStringLiteral("LowSampling"));
        store.remove(QStringLiteral("HighSampling"));

        writeBool(store, QStringLiteral("IgnoreFitsPixel"), IgnoreFitsPixel);
        writeBool(store, QStringLiteral("IgnoreFitsFocalLength"), IgnoreFitsFocalLength);
        writeBool(store, QStringLiteral("AutoSyncMount"), AutoSyncMount);
        writeBool(store, QStringLiteral("FirstSettingsDone"), FirstSettingsDone);
        writeInt(store, QStringLiteral("CameraType"), CameraType);
        writeInt(store, QStringLiteral("Seconds"), Seconds);
        writeInt(store, QStringLiteral("Binning"), Binning);
        writeInt(store, QStringLiteral("FilterIndex"), FilterIndex);
        writeInt(store, QStringLiteral("SubframeIndex"), SubframeIndex);
        writeString(store, QStringLiteral("LastFileName"), LastFileName);
        writeReal(store, QStringLiteral("Latitude"), Latitude);
        writeReal(store, QStringLiteral("Longitude"), Longitude);
        writeReal(store, QStringLiteral("LastFov"), LastFov);
        writeReal(store, QStringLiteral("LastRadius"), LastRadius);
        writeInt(store, QStringLiteral("AngleMode"), AngleMode);
        writeInt(store, QStringLiteral("CoordType"), CoordType);
        writeBool(store, QStringLiteral("AngleSexagesimal"), AngleSexagesimal);
        writeBool(store, QStringLiteral("IgnoreSolverLog"), IgnoreSolverLog);
        writeBool(store, QStringLiteral("AlignAutoSolve"), AlignAutoSolve);
        writeBool(store, QStringLiteral("AlignHistogram"), AlignHistogram);
        writeBool(store, QStringLiteral("EqGrid"), EqGrid);
        writeBool(store, QStringLiteral("AltAzGrid"), AltAzGrid);
        writeBool(store, QStringLiteral("Crosshair"), Crosshair);
        writeBool(store, QStringLiteral("DeepSky"), DeepSky);
        writeBool(store, QStringLiteral("DeepSkyLabels"), DeepSkyLabels);
        writeInt(store, QStringLiteral("EqGridTransp"), EqGridTransp);
        writeInt(store, QStringLiteral("AltAzGridTransp"), AltAzGridTransp);
        writeInt(store, QStringLiteral("CrosshairTransp"), CrosshairTransp);
        writeInt(store, QStringLiteral("DeepSkyTransp"), DeepSkyTransp);
        writeString(store, QStringLiteral("BatchDir"), BatchDir);

        for (int n = 1; n <= 10; ++n)
            store.remove(filterValueName(n));
        // A blank entry leaves its number free.
        for (int i = 0; i < Filters.size(); ++i) {
            if (!Filters.at(i).trimmed().isEmpty())
                writeString(store, filterValueName(i + 1), Filters.at(i));
        }
    }

    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
}

// ---- solver command and folders ------------------------------------------------------

void TProgramSettings::EnsureSolverCommand()
{
    SolverPathEnd = CmdLine.indexOf(SolverShellMarker, 0, Qt::CaseSensitive) + 1;
    if (SolverPathEnd == 0) {
        CmdLine = DefaultCmdLine;
        SolverPathEnd = CmdLine.indexOf(SolverShellMarker, 0, Qt::CaseSensitive) + 1;
    }
}

void TProgramSettings::FindLocalAppData()
{
    LocalAppDataFolder = Platform::LocalAppDataFolder();
}

void TProgramSettings::ComputeFolders()
{
    QString base = LocalAppDataFolder;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    DataFolder = base + QStringLiteral("/ReduzEdevod");

    const QString head = CmdLine.left(SolverPathEnd);
    SolverRoot = QString(head).replace(LocalAppDataPlaceholder, LocalAppDataFolder,
                                       Qt::CaseInsensitive);
    IndexFolder = QString(head + QStringLiteral("usr/share/astrometry/data"))
                      .replace(LocalAppDataPlaceholder, LocalAppDataFolder, Qt::CaseInsensitive);
    TempFitsFile = DataFolder + QStringLiteral("/Temp.fit");
}

// ---- machine identity ----------------------------------------------------------------

void TProgramSettings::ReadMachineIdentity()
{
    ComputerName = Platform::ComputerName().left(80);
    UserName = Platform::UserName().left(80);
    const QLocale system = QLocale::system();
    CountryCode = CountryCallingCode(system.territory());
    SystemLangId = WindowsLanguageId(system);
    OsDescription =
        (QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion()).left(80);
}

int WindowsLanguageId(const QLocale& locale)
{
    struct Entry {
        QLocale::Language Language;
        QLocale::Territory Territory;  // AnyTerritory: the language's usual id
        int Id;
    };
    static const Entry table[] = {
        {QLocale::English, QLocale::UnitedStates, 1033},
        {QLocale::English, QLocale::UnitedKingdom, 2057},
        {QLocale::English, QLocale::Australia, 3081},
        {QLocale::English, QLocale::Canada, 4105},
        {QLocale::English, QLocale::NewZealand, 5129},
        {QLocale::English, QLocale::Ireland, 6153},
        {QLocale::English, QLocale::SouthAfrica, 7177},
        {QLocale::English, QLocale::India, 16393},
        {QLocale::English, QLocale::AnyTerritory, 1033},
        {QLocale::Italian, QLocale::Switzerland, 2064},
        {QLocale::Italian, QLocale::AnyTerritory, 1040},
        {QLocale::German, QLocale::Austria, 3079},
        {QLocale::German, QLocale::Switzerland, 2055},
        {QLocale::German, QLocale::AnyTerritory, 1031},
        {QLocale::French, QLocale::Belgium, 2060},
        {QLocale::French, QLocale::Canada, 3084},
        {QLocale::French, QLocale::Switzerland, 4108},
        {QLocale::French, QLocale::AnyTerritory, 1036},
        {QLocale::Spanish, QLocale::Mexico, 2058},
        {QLocale::Spanish, QLocale::Argentina, 11274},
        {QLocale::Spanish, QLocale::AnyTerritory, 3082},
        {QLocale::Portuguese, QLocale::Brazil, 1046},
        {QLocale::Portuguese, QLocale::AnyTerritory, 2070},
        {QLocale::Dutch, QLocale::Belgium, 2067},
        {QLocale::Dutch, QLocale::AnyTerritory, 1043},
        {QLocale::Chinese, QLocale::Taiwan, 1028},
        {QLocale::Chinese, QLocale::HongKong, 3076},
        {QLocale::Chinese, QLocale::AnyTerritory, 2052},
        {QLocale::Swedish, QLocale::AnyTerritory, 1053},
        {QLocale::Danish, QLocale::AnyTerritory, 1030},
        {QLocale::NorwegianBokmal, QLocale::AnyTerritory, 1044},
        {QLocale::Finnish, QLocale::AnyTerritory, 1035},
        {QLocale::Polish, QLocale::AnyTerritory, 1045},
        {QLocale::Czech, QLocale::AnyTerritory, 1029},
        {QLocale::Slovak, QLocale::AnyTerritory, 1051},
        {QLocale::Slovenian, QLocale::AnyTerritory, 1060},
        {QLocale::Croatian, QLocale::AnyTerritory, 1050},
        {QLocale::Hungarian, QLocale::AnyTerritory, 1038},
        {QLocale::Romanian, QLocale::AnyTerritory, 1048},
        {QLocale::Bulgarian, QLocale::AnyTerritory, 1026},
        {QLocale::Greek, QLocale::AnyTerritory, 1032},
        {QLocale::Turkish, QLocale::AnyTerritory, 1055},
        {QLocale::Russian, QLocale::AnyTerritory, 1049},
        {QLocale::Ukrainian, QLocale::AnyTerritory, 1058},
        {QLocale::Catalan, QLocale::AnyTerritory, 1027},
        {QLocale::Japanese, QLocale::AnyTerritory, 1041},
        {QLocale::Korean, QLocale::AnyTerritory, 1042},
    };
    for (const Entry& e : table) {
        if (e.Language == locale.language()
            && (e.Territory == QLocale::AnyTerritory || e.Territory == locale.territory()))
            return e.Id;
    }
    return 0;
}

int CountryCallingCode(QLocale::Territory territory)
{
    struct Entry {
        QLocale::Territory Territory;
        int Code;
    };
    static const Entry table[] = {
        {QLocale::UnitedStates, 1},    {QLocale::Canada, 1},         {QLocale::Russia, 7},
        {QLocale::SouthAfrica, 27},    {QLocale::Greece, 30},        {QLocale::Netherlands, 31},
        {QLocale::Belgium, 32},        {QLocale::France, 33},        {QLocale::Spain, 34},
        {QLocale::Hungary, 36},        {QLocale::Italy, 39},         {QLocale::Romania, 40},
        {QLocale::Switzerland, 41},    {QLocale::Austria, 43},       {QLocale::UnitedKingdom, 44},
        {QLocale::Denmark, 45},        {QLocale::Sweden, 46},        {QLocale::Norway, 47},
        {QLocale::Poland, 48},         {QLocale::Germany, 49},       {QLocale::Mexico, 52},
        {QLocale::Argentina, 54},      {QLocale::Brazil, 55},        {QLocale::Chile, 56},
        {QLocale::Australia, 61},      {QLocale::NewZealand, 64},    {QLocale::Japan, 81},
        {QLocale::SouthKorea, 82},     {QLocale::China, 86},         {QLocale::Turkey, 90},
        {QLocale::India, 91},          {QLocale::Portugal, 351},     {QLocale::Ireland, 353},
        {QLocale::Finland, 358},       {QLocale::Bulgaria, 359},     {QLocale::Ukraine, 380},
        {QLocale::Croatia, 385},       {QLocale::Slovenia, 386},     {QLocale::CzechRepublic, 420},
        {QLocale::Slovakia, 421},      {QLocale::HongKong, 852},     {QLocale::Taiwan, 886},
    };
    for (const Entry& e : table) {
        if (e.Territory == territory)
            return e.Code;
    }
    return 0;
}

QString LocaleTag(const TProgramSettings& settings)
{
    return (QStringLiteral("C:") + QString::number(settings.CountryCode) + QStringLiteral(" L:")
            + QString::number(settings.SystemLangId))
        .left(40);
}

// ---- the .orvs settings file -----------------------------------------------------------

bool TProgramSettings::SaveToXml(const QString& path) const
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("Settings"));

    xml.writeStartElement(QStringLiteral("General"));
    xml.writeTextElement(QStringLiteral("FocalLength"), QString::number(FocalLength));
    xml.writeTextElement(QStringLiteral("PixelSize"),
                         QString::asprintf("%3.2lf", PixelSize).trimmed());
    xml.writeTextElement(QStringLiteral("IgnoreFitsPixel"), boolText(IgnoreFitsPixel));
    xml.writeTextElement(QStringLiteral("IgnoreFitsFocalLength"), boolText(IgnoreFitsFocalLength));
    xml.writeTextElement(QStringLiteral("AutoSyncMount"), boolText(AutoSyncMount));
    xml.writeTextElement(QStringLiteral("CameraType"), QString::number(CameraType));
    xml.writeTextElement(QStringLiteral("Seconds"), QString::number(Seconds));
    xml.writeTextElement(QStringLiteral("Binning"), QString::number(Binning));
    xml.writeTextElement(QStringLiteral("FilterIndex"), QString::number(FilterIndex));
    xml.writeTextElement(QStringLiteral("SubframeIndex"), QString::number(SubframeIndex));
    xml.writeTextElement(QStringLiteral("AngleMode"), QString::number(AngleMode));
    xml.writeTextElement(QStringLiteral("CoordType"), QString::number(CoordType));
    xml.writeEndElement();  // General

    if (!Mount.isEmpty()) {
        xml.writeStartElement(QStringLiteral("Mount"));
        xml.writeTextElement(QStringLiteral("Mount"), Mount);
        xml.writeTextElement(QStringLiteral("MountDescription"), MountDescription);
        xml.writeEndElement();
    }
    if (CameraType == 2 && !AscomCamera.isEmpty()) {
        xml.writeStartElement(QStringLiteral("AscomCamera"));
        xml.writeTextElement(QStringLiteral("AscomCamera"), AscomCamera);
        xml.writeTextElement(QStringLiteral("AscomCameraDescription"), AscomCameraDescription);
        xml.writeEndElement();
    }
    if (!Filters.isEmpty()) {
        xml.writeStartElement(QStringLiteral("Filters"));
        for (int i = 0; i < Filters.size(); ++i) {
            if (!Filters.at(i).trimmed().isEmpty())
                xml.writeTextElement(filterValueName(i + 1), Filters.at(i));
        }
        xml.writeEndElement();
    }

    xml.writeEndElement();  // Settings
    xml.writeEndDocument();
    if (xml.hasError())
        return false;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool TProgramSettings::LoadFromXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return false;

    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("Settings"))
        return false;
    const QDomElement general = root.firstChildElement(QStringLiteral("General"));
    if (general.isNull())
        return false;

    const auto toInt = [](const QDomElement& e, int& field) {
        bool ok = false;
        const int value = e.text().trimmed().toInt(&ok);
        if (ok)
            field = value;
        return ok;
    };

    for (QDomElement e = general.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        bool ok = true;
        if (name == QLatin1String("FocalLength")) {
            ok = toInt(e, FocalLength);
        } else if (name == QLatin1String("PixelSize")) {
            // Written with "." whatever the locale, and read the same way.
            const double value = e.text().trimmed().toDouble(&ok);
            ok = ok && std::isfinite(value);
            if (ok)
                PixelSize = value;
        } else if (name == QLatin1String("IgnoreFitsPixel")) {
            IgnoreFitsPixel = e.text() == QLatin1String("True");
        } else if (name == QLatin1String("IgnoreFitsFocalLength")) {
            IgnoreFitsFocalLength = e.text() == QLatin1String("True");
        } else if (name == QLatin1String("AutoSyncMount")) {
            AutoSyncMount = e.text() == QLatin1String("True");
        } else if (name == QLatin1String("CameraType")) {
            ok = toInt(e, CameraType);
        } else if (name == QLatin1String("Seconds")) {
            ok = toInt(e, Seconds);
        } else if (name == QLatin1String("Binning")) {
            ok = toInt(e, Binning);
        } else if (name == QLatin1String("FilterIndex")) {
            ok = toInt(e, FilterIndex);
        } else if (name == QLatin1String("SubframeIndex")) {
            ok = toInt(e, SubframeIndex);
        } else if (name == QLatin1String("AngleMode")) {
            ok = toInt(e, AngleMode);
        } else if (name == QLatin1String("CoordType")) {
            ok = toInt(e, CoordType);
        }
        if (!ok)
            return false;
    }

    const QDomElement mount = root.firstChildElement(QStringLiteral("Mount"));
    if (!mount.isNull()) {
        Mount = mount.firstChildElement(QStringLiteral("Mount")).text();
        MountDescription = mount.firstChildElement(QStringLiteral("MountDescription")).text();
    }
    const QDomElement camera = root.firstChildElement(QStringLiteral("AscomCamera"));
    if (!camera.isNull()) {
        AscomCamera = camera.firstChildElement(QStringLiteral("AscomCamera")).text();
        AscomCameraDescription =
            camera.firstChildElement(QStringLiteral("AscomCameraDescription")).text();
    }

    // Filter names replace the entries of the current list by number; a number beyond the
    // list ends the load.
    const QDomElement filters = root.firstChildElement(QStringLiteral("Filters"));
    if (!filters.isNull()) {
        for (QDomElement e = filters.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (!e.tagName().startsWith(QLatin1String("Filter")))
                continue;
            bool ok = false;
            const int n = e.tagName().mid(6, 2).toInt(&ok);
            if (!ok || n < 1 || n > Filters.size())
                return false;
            Filters[n - 1] = e.text();
        }
    }
    return true;
}
