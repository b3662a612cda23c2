/*
 * Loads the program's settings from an INI file and saves them back, and exchanges part of them as
 * an XML .orvs file. The constructor sets every field to its default, overlays what the INI file
 * and the secret store hold, and makes sure a solver command exists. It then reads the machine's
 * identity and derives the solver and data folders from the head of that command. The list
 * returned by SettingFields drives reading, comparing, saving and exporting, each step choosing
 * fields by their flags. After a load the stored form of every field is remembered, and SaveToFile
 * writes only the fields whose form has changed since, so values written meanwhile by another
 * process survive.
 */
#include "settings/ProgramSettings.h"

#include "platform/Paths.h"
#include "settings/ServiceSecret.h"
#include "settings/SettingsFields.h"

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

// The command contains "/bin/bash", which EnsureSolverCommand looks for; of its angle-bracket
// placeholders, only <LocalAppData> is replaced in this file, by ComputeFolders.
const QString DefaultCmdLine = QStringLiteral(
    "<LocalAppData>/Astrometry/bin/bash --login -c "
    "\"/usr/bin/solve-field --config <LocalAppData>/Astrometry/etc/astrometry.cfg"
    " -p -O -U none -B none -R none -M none -N none -C cancel --crpix-center <DownSample>"
    " --objs 100 -u arcsecperpix -L <L> -H <H> <NearCoords> <FileName>\"");

// Where this text starts in CmdLine fixes where the solver's root folder ends;
// "/usr/bin/solve-field" contains "/bin/" but not this text, so it cannot match there.
const QString SolverShellMarker = QStringLiteral("/bin/bash");

namespace {

// Every value lives in this group, so outside it a key reads "Settings/Name", as the removal of
// Settings/Silent in LoadFromFile uses it.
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
    // A list read from "Red,Green" comes back as "Red, Green": the join always puts a space after
    // each comma, whatever the file held.
    return value.toString();
}

// Sets field and returns true only when the value converts; besides whole numbers, "true" and
// "false" in any letter case read as 1 and 0. "1.5" or "yes" fail, and the field keeps its value.
bool readInt(const QSettings& store, const QString& name, int& field)
{
    if (!store.contains(name))
        return false;
    // Trimmed first, so " 12 " reads as 12.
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

// A text that converts to an infinite or not-a-number value is refused like one that does not
// convert at all, and the field keeps its value.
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

// Strings read unconditionally: an absent value reads as empty.
QString readString(const QSettings& store, const QString& name)
{
    // Unlike readInt and readReal, there is no failure case: any stored value is accepted as text.
    return store.contains(name) ? variantText(store.value(name)) : QString();
}

// The shortest text that reads back as the same double: 0.1 is written "0.1", not with seventeen
// digits.
QString realText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void writeString(QSettings& store, const QString& name, const QString& value)
{
    store.setValue(name, value);
}

// Two digits, zero-padded: 1 gives "Filter01", 10 gives "Filter10"; LoadFromXml reads the number
// back from the characters after "Filter".
QString filterValueName(int number)
{
    return QStringLiteral("Filter%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Brings a stored solver command from older versions of the program up to date.
QString upgradeCmdLine(QString cmd)
{
    // A command that names one of these old folders is replaced whole by DefaultCmdLine, dropping
    // any edits in it. Any other command keeps its text, with "<NearCoords>" inserted after "<H>"
    // when <FileName> follows it directly, and "-z 2" turned into "<DownSample>". Both
    // replacements ignore letter case. Running it again changes nothing, because after the
    // insertion "<H> <FileName>" no longer occurs.
    if (cmd.contains(QLatin1String("cygwin_a")) || cmd.contains(QLatin1String("\\Astromet\\"))
        || cmd.contains(QLatin1String("/Astromet/")))
        return DefaultCmdLine;
    cmd.replace(QLatin1String("<H> <FileName>"), QLatin1String("<H> <NearCoords> <FileName>"),
                Qt::CaseInsensitive);
    cmd.replace(QLatin1String("-z 2"), QLatin1String("<DownSample>"), Qt::CaseInsensitive);
    return cmd;
}

// Capitalised as LoadFromXml expects: there only exactly "True" reads as true.
QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void ensureFolderOf(const QString& filePath)
{
    // Creates every missing parent folder; whether it succeeded is not checked here.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

TProgramSettings::TProgramSettings()
{
    // The order matters: LoadFromFile sets CmdLine, EnsureSolverCommand sets SolverPathEnd from
    // it, and ComputeFolders needs both SolverPathEnd and the folder FindLocalAppData finds.
    LoadFromFile();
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
    // Kept beside Settings.conf in the same ORVS folder; nothing in this file reads or writes it.
    return Platform::ConfigFolder() + QStringLiteral("/ORVS/Coords.conf");
}

// ---- the settings store ----------------------------------------------------------------

namespace {

// Reads one field from the store, if the value is there and converts (zero rule applied).
void readField(const QSettings& store, TProgramSettings& s, const TSettingField& field)
{
    const QString name = QLatin1String(field.Name);
    // Fields kept secret are skipped here, since loadSecrets has already read them; an absent key
    // leaves the field as it is.
    if (!store.contains(name) || field.Has(SettingFlag::KeptSecret))
        return;
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            // The branch is chosen at compile time from the member's type: strings are taken as
            // they are, empty ones included, doubles go through readReal, and every other type
            // through readInt.
            if constexpr (std::is_same_v<T, QString>) {
                s.*member = variantText(store.value(name));
            } else if constexpr (std::is_same_v<T, double>) {
                readReal(store, name, s.*member);
            } else {
                int value = 0;
                if (readInt(store, name, value))
                    s.*member = static_cast<T>(value);
            }
            // With ZeroIsDefault, a stored 0, or an empty string, reads as the field's default
            // rather than as zero.
            if (field.Has(SettingFlag::ZeroIsDefault) && s.*member == T{})
                SetFieldDefault(s, field);
            // A value that cannot be right (a negative focal length) reads as the default too.
            if constexpr (!std::is_same_v<T, QString>)
                if (field.Has(SettingFlag::ZeroIsDefault) && !InFieldBounds(field, double(s.*member)))
                    SetFieldDefault(s, field);
        },
        field.Member);
}

// The password from the secret store, or from the settings file of an older version, which
// is then moved to the secret store.
void loadSecrets(QSettings& store, TProgramSettings& settings)
{
    // Only fields flagged KeptSecret are handled; the others are read by readField.
    for (const TSettingField& field : SettingFields()) {
        if (!field.Has(SettingFlag::KeptSecret))
            continue;
        const QString name = QLatin1String(field.Name);
        if (store.contains(name)) {
            // Kept in clear by an older version: moved to the secret store, and out of the
            // file only once the secret store has it.
            const QString clear = variantText(store.value(name));
            SetFieldValue(settings, field, clear);
            // The clear copy leaves the file only after the secret store accepted it, so when
            // Write fails the value stays in the file and the move is tried again at the next
            // load.
            if (ServiceSecret::Write(clear).Ok()) {
                store.remove(name);
                store.sync();
            }
            continue;
        }
        // With no copy in the file, the secret store is read; a failed read or an empty store
        // leaves the default that LoadFromFile set first.
        if (const TExpected<std::optional<QString>> kept = ServiceSecret::Read(); kept.Ok() && *kept)
            SetFieldValue(settings, field, **kept);
    }
}

}  // namespace

// Gives the form a field takes in the file, or an invalid QVariant meaning the field is not stored
// at all. That is the case for camera-only fields unless CameraType is 2, and for DropWhenZero
// fields whose value is 0. Bools become 1 or 0, which readInt reads back, and doubles become text
// through realText: true gives 1, 7.5 gives "7.5". SaveToFile and HasUnsavedChanges decide what
// changed by comparing these forms.
QVariant TProgramSettings::StoredForm(const TSettingField& field) const
{
    if (field.Has(SettingFlag::CameraOnly) && CameraType != 2)
        return QVariant();
    QVariant value = FieldValue(*this, field);
    if (field.Has(SettingFlag::DropWhenZero) && value.toInt() == 0)
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
        return realText(value.toDouble());
    default:
        return value;
    }
}

void TProgramSettings::RememberStoredForms(bool storeHadSettings)
{
    // What the store holds now, so that a save writes only what this process changed:
    // another process (/sfset during a solve) may have changed the rest meanwhile.
    loadedForms_.clear();
    // loadedForms_ runs parallel to SettingFields by index. Without stored settings every
    // non-secret entry is invalid, so the first save writes every field that has a stored form.
    // Secret entries are always remembered, so an unchanged password is not written to the secret
    // store again.
    for (const TSettingField& field : SettingFields())
        loadedForms_.append(storeHadSettings || field.Has(SettingFlag::KeptSecret) ? StoredForm(field) : QVariant());
    loadedFilters_ = storeHadSettings ? storedFilters_ : QStringList();
}

void TProgramSettings::LoadFromFile()
{
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    store.beginGroup(SettingsGroup);

    // Defaults first, so that a key missing from the file, or one that fails to convert, leaves
    // its field at the default.
    for (const TSettingField& field : SettingFields())
        SetFieldDefault(*this, field);
    // Filters stays empty unless the file holds a solver command.
    Filters.clear();
    loadSecrets(store, *this);

    // Fields flagged with either of these are read even from a file with no solver command.
    const int earlyFlags = SettingFlag::BeforeCmdLine | SettingFlag::ReadWithoutCmdLine;
    for (const TSettingField& field : SettingFields())
        if (field.Flags & earlyFlags)
            readField(store, *this, field);

    // Without a solver command the store is from an installation that never saved its
    // settings: everything else keeps its default.
    const QString storedCmd = readString(store, QStringLiteral("CmdLine"));
    if (storedCmd.isEmpty()) {
        // An early return: the filters, the Silent clean-up and the check on LastFileName are all
        // skipped.
        RememberStoredForms(false);
        return;
    }

    // The camera's driver is read only for a driver camera, so CameraType comes first.
    for (const TSettingField& field : SettingFields())
        if (!(field.Flags & earlyFlags) && !field.Has(SettingFlag::CameraOnly))
            readField(store, *this, field);
    // Runs only after the loop above has read CameraType from the file.
    if (CameraType == 2)
        for (const TSettingField& field : SettingFields())
            if (field.Has(SettingFlag::CameraOnly))
                readField(store, *this, field);
    CmdLine = upgradeCmdLine(storedCmd);

    // Only Filter01..Filter10 are read; missing numbers leave no gap in the list.
    storedFilters_.clear();
    // storedFilters_ keeps ten slots, empty where a number is missing, while Filters gets only the
    // names present: with Filter01 "R" and Filter03 "B", Filters is ["R", "B"] and storedFilters_
    // is ["R", "", "B", followed by seven empty slots].
    for (int n = 1; n <= 10; ++n) {
        const QString name = filterValueName(n);
        storedFilters_.append(store.contains(name) ? variantText(store.value(name)) : QString());
        if (store.contains(name))
            Filters.append(storedFilters_.last());
    }
    // The group is closed before the full key "Settings/Silent" is used below.
    store.endGroup();
    RememberStoredForms(true);

    // Silent is no longer read, so it is removed from the file once one is found.
    if (store.contains(QStringLiteral("Settings/Silent"))) {
        store.remove(QStringLiteral("Settings/Silent"));
        store.sync();
    }
    // A last file that no longer exists is forgotten.
    if (!QFileInfo(LastFileName).isFile())
        LastFileName.clear();
}

// Every field with a stored form, plus the first ten Filters under Filter01 onward. Here filters
// are numbered by position in the list, blank names included, unlike SaveToFile, which leaves
// blank numbers out.
QVariantMap TProgramSettings::PersistedValues() const
{
    QVariantMap values;
    for (const TSettingField& field : SettingFields()) {
        const QVariant form = StoredForm(field);
        if (form.isValid())
            values.insert(QLatin1String(field.Name), form);
    }
    for (int i = 0; i < Filters.size() && i < 10; ++i)
        values.insert(filterValueName(i + 1), Filters.at(i));
    return values;
}

bool TProgramSettings::HasUnsavedChanges() const
{
    const auto fields = SettingFields();
    // Fewer remembered forms than fields also counts as a change.
    for (qsizetype i = 0; i < qsizetype(fields.size()); ++i)
        if (i >= loadedForms_.size() || StoredForm(fields[i]) != loadedForms_.at(i))
            return true;
    QStringList filterSlots;
    // Whitespace-only names count as empty slots, and names past the tenth are ignored, as in
    // SaveToFile.
    for (int i = 0; i < 10; ++i)
        filterSlots.append(i < Filters.size() && !Filters.at(i).trimmed().isEmpty() ? Filters.at(i) : QString());
    // Filter changes count only when there is a solver command, because SaveToFile writes filters
    // only then.
    return !CmdLine.isEmpty() && filterSlots != loadedFilters_;
}

bool TProgramSettings::SaveToFile()
{
    bool secretsKept = true;
    const QString path = SettingsFilePath();
    // The folder is created first, so that QSettings can write a file that does not exist yet.
    ensureFolderOf(path);
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(SettingsGroup);

    const auto fields = SettingFields();
    for (qsizetype i = 0; i < qsizetype(fields.size()); ++i) {
        const TSettingField& field = fields[i];
        // Without a solver command, only the fields flagged BeforeCmdLine are written.
        if (CmdLine.isEmpty() && !field.Has(SettingFlag::BeforeCmdLine))
            continue;
        // A SkipWhenZero field at zero is neither written nor removed, so the file keeps whatever
        // it held.
        if (field.Has(SettingFlag::SkipWhenZero) && FieldValue(*this, field).toInt() == 0)
            continue;
        const QString name = QLatin1String(field.Name);
        const QVariant form = StoredForm(field);
        const bool changed = i >= loadedForms_.size() || form != loadedForms_.at(i);
        // Secret fields never go into the file. When changed, the value goes to the secret store
        // and any clear copy is removed from the file. If that write fails, the remembered form is
        // left as it was, so the next save tries again, and this save returns false.
        if (field.Has(SettingFlag::KeptSecret)) {
            if (changed) {
                if (ServiceSecret::Write(form.toString()).Failed()) {
                    secretsKept = false;
                    continue;
                }
                store.remove(name);
                if (i < loadedForms_.size())
                    loadedForms_[i] = form;
            }
            continue;
        }
        // An unchanged field is skipped only when the file agrees about its presence; if another
        // process removed the key or wrote it meanwhile, it is set again or removed again.
        if (!changed && form.isValid() == store.contains(name))
            continue;
        if (form.isValid())
            store.setValue(name, form);
        else
            store.remove(name);
        // The remembered form becomes the one just written, so the next save compares against it.
        if (i < loadedForms_.size())
            loadedForms_[i] = form;
    }

    if (!CmdLine.isEmpty()) {
        // These obsolete keys are removed on every save that has a solver command.
        store.remove(QStringLiteral("LowSampling"));
        store.remove(QStringLiteral("HighSampling"));
        // A blank entry leaves its number free; only numbers 1 to 10 are stored.
        QStringList filterSlots;
        // Slots by position: Filters ["R", "", "B"] stores Filter01 "R" and Filter03 "B", and
        // removes Filter02 and Filter04 to Filter10.
        for (int i = 0; i < 10; ++i)
            filterSlots.append(i < Filters.size() && !Filters.at(i).trimmed().isEmpty() ? Filters.at(i)
                                                                                 : QString());
        // Filter keys are touched only when the slots differ from those remembered at load or at
        // the last save.
        if (filterSlots != loadedFilters_) {
            for (int n = 1; n <= 10; ++n) {
                if (filterSlots.at(n - 1).isEmpty())
                    store.remove(filterValueName(n));
                else
                    writeString(store, filterValueName(n), filterSlots.at(n - 1));
            }
            loadedFilters_ = filterSlots;
        }
    }

    store.endGroup();
    store.sync();
    // True only when QSettings reports no error after the sync and every secret reached the secret
    // store.
    return store.status() == QSettings::NoError && secretsKept;
}

// ---- solver command and folders ------------------------------------------------------

void TProgramSettings::EnsureSolverCommand()
{
    // One past the index of "/bin/bash" is the position just after its leading slash, so
    // CmdLine.left(SolverPathEnd) ends in "/". In the default command the head is
    // "<LocalAppData>/Astrometry/".
    SolverPathEnd = CmdLine.indexOf(SolverShellMarker, 0, Qt::CaseSensitive) + 1;
    // Not found gives -1 + 1 = 0, and the command is replaced by DefaultCmdLine.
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
    // A trailing slash is dropped, so that DataFolder gets exactly one slash before ReduzEdevod.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    DataFolder = base + QStringLiteral("/ReduzEdevod");

    const QString head = CmdLine.left(SolverPathEnd);
    // With LocalAppDataFolder "/data", the default command gives SolverRoot "/data/Astrometry/"
    // and IndexFolder "/data/Astrometry/usr/share/astrometry/data".
    SolverRoot = QString(head).replace(LocalAppDataPlaceholder, LocalAppDataFolder,
                                       Qt::CaseInsensitive);
    IndexFolder = QString(head + QStringLiteral("usr/share/astrometry/data"))
                      .replace(LocalAppDataPlaceholder, LocalAppDataFolder, Qt::CaseInsensitive);
    TempFitsFile = DataFolder + QStringLiteral("/Temp.fit");
}

// ---- machine identity ----------------------------------------------------------------

void TProgramSettings::ReadMachineIdentity()
{
    // Each identity text is cut to 80 characters.
    ComputerName = Platform::ComputerName().left(80);
    UserName = Platform::UserName().left(80);
    const QLocale system = QLocale::system();
    // Both lookups give 0 for a territory or language missing from their tables.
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
    // The first matching entry in this order wins, so every territory entry must stay above the
    // AnyTerritory entry of its language. English in Canada gives 4105, in Singapore the
    // AnyTerritory entry, 1033. A language that is not listed gives 0.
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
    // An exact match on territory only: Italy gives 39, a territory that is not listed gives 0.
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
    // CountryCode 39 and SystemLangId 1040 give "C:39 L:1040"; the result never exceeds 40
    // characters.
    return (QStringLiteral("C:") + QString::number(settings.CountryCode) + QStringLiteral(" L:")
            + QString::number(settings.SystemLangId))
        .left(40);
}

// ---- the .orvs settings file -----------------------------------------------------------

bool TProgramSettings::SaveToXml(const QString& path) const
{
    // The whole document is built in memory first and written only when the XML writer reports no
    // error.
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("Settings"));

    xml.writeStartElement(QStringLiteral("General"));
    for (const TSettingField& field : SettingFields()) {
        // Only fields flagged InOrvsFile are exported.
        if (!field.Has(SettingFlag::InOrvsFile))
            continue;
        const QVariant value = FieldValue(*this, field);
        QString text;
        if (value.typeId() == QMetaType::Bool)
            text = boolText(value.toBool());
        else if (value.typeId() == QMetaType::Double)
            text = QString::asprintf("%3.2lf", value.toDouble()).trimmed();  // 7.4 -> 7.40
        else
            text = value.toString();
        xml.writeTextElement(QLatin1String(field.Name), text);
    }
    xml.writeEndElement();  // General

    // Each optional section is written only when it has content; the camera needs CameraType 2 as
    // well as a name.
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
        // Blank names are left out, but the numbers keep their positions: ["R", "", "B"] writes
        // Filter01 and Filter03.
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

    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves the old file intact.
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
    // A document that is not well-formed ends the load; so do a root other than Settings or a
    // missing General section.
    if (!doc.setContent(&file))
        return false;

    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("Settings"))
        return false;
    const QDomElement general = root.firstChildElement(QStringLiteral("General"));
    if (general.isNull())
        return false;

    // A value that cannot be right (a zero or negative focal length or pixel size) ends the
    // load like one that does not convert.
    for (QDomElement e = general.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const TSettingField* field = FindSettingField(e.tagName());
        // Names are matched with their exact letter case; unknown ones are ignored.
        if (!field || !field->Has(SettingFlag::InOrvsFile) || e.tagName() != QLatin1String(field->Name))
            continue;
        const QString text = e.text().trimmed();
        QVariant value;
        if (FieldValue(*this, *field).typeId() == QMetaType::Bool) {
            // Only exactly "True", after trimming, is true; "true" or "1" read as false.
            value = text == QLatin1String("True");
        } else {
            bool ok = false;
            // Written with "." whatever the locale, and read the same way.
            const double number = FieldValue(*this, *field).typeId() == QMetaType::Int
                                       ? text.toInt(&ok) : text.toDouble(&ok);
            if (!ok || !std::isfinite(number) || !InFieldBounds(*field, number))
                return false;
            value = number;
        }
        SetFieldValue(*this, *field, value);
    }

    const QDomElement mount = root.firstChildElement(QStringLiteral("Mount"));
    if (!mount.isNull()) {
        // A missing child element gives empty text, so a Mount section without MountDescription
        // clears the description.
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
            // The digits after "Filter": "Filter03" and "Filter3" both give 3.
            const int n = e.tagName().mid(6, 2).toInt(&ok);
            // The file can only rename existing entries; Filter05 against a list of three ends the
            // load.
            if (!ok || n < 1 || n > Filters.size())
                return false;
            Filters[n - 1] = e.text();
        }
    }
    return true;
}
