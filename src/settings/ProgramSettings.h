#pragma once
// The one settings object of a running Orvane. Created once and handed by reference to
// every window, worker and device; nobody copies it, so a change made by one is seen by all.
//
// Persisted fields carry the names of their stored values; SettingsFields.h lists them.
// A save writes only what this process changed since it loaded, so two processes that
// change different settings do not undo each other. The store is an INI file,
// <ConfigFolder>/ORVS/Settings.conf, group "Settings"; window positions live in
// <ConfigFolder>/ORVS/Coords.conf. Integers and booleans (0/1) are stored as integers,
// reals with "." as decimal separator.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

struct TSettingField;

// The solver command template used whenever it has to be reset. The solver shell is the
// package's bin/bash launcher; solve-field reads the package's own configuration.
extern const QString DefaultCmdLine;
// Marks the solver shell in the template; the text up to and including its first "/" is
// the solver root.
extern const QString SolverShellMarker;  // "/bin/bash"

class TProgramSettings {
public:
    TProgramSettings();  // initial values, load, solver command check, identity, folders

    // ---- persisted settings -------------------------------------------------------
    QString CmdLine;
    int FocalLength = 1000;
    double PixelSize = 7.4;
    int CameraType = 0;  // 0 none, 1 MaxIm DL, 2 ASCOM/Alpaca/INDI camera, 3 APT
    QString AscomCamera;
    QString AscomCameraDescription;
    QString Mount;
    QString MountDescription;
    int Seconds = 5;
    int Binning = 2;
    int FilterIndex = 0;
    int SubframeIndex = 2;
    bool IgnoreFitsPixel = false;
    bool IgnoreFitsFocalLength = false;
    bool AutoSyncMount = false;
    bool FirstSettingsDone = false;
    QString LastFileName;
    double Latitude = 0;
    double Longitude = 0;
    double LastFov = 0;
    double LastRadius = 0;
    int AngleMode = 1;
    int CoordType = 1;
    bool AngleSexagesimal = false;
    bool IgnoreSolverLog = false;
    bool AlignAutoSolve = true;
    int AlignMinAltitude = 25;  // the alignment's constellation filter
    int AlignMaxAltitude = 90;
    int AlignQuadrants = 15;    // NE 1, SE 2, SW 4, NW 8
    bool AlignHistogram = false;
    bool EqGrid = true;
    bool AltAzGrid = true;
    bool Crosshair = false;
    bool DeepSky = false;
    bool DeepSkyLabels = false;
    int EqGridTransp = 100;
    int AltAzGridTransp = 100;
    int CrosshairTransp = 255;
    int DeepSkyTransp = 100;
    QString BatchDir;
    QString IndexServer;  // download server of index archives and the solver package
    int LanguageId = 1033;
    int TrLangId = 0;
    int SolverId = 0;
    QStringList Filters;
    QString IndiHost;       // INDI server whose devices the chooser lists; empty: this computer
    int IndiPort = 7624;
    QString AptHost;        // APT's command channel; empty: this computer
    int AptPort = 21701;
    // Where the Alpaca discovery sends its datagram (IPv4 addresses, separated by commas);
    // empty: the broadcast address of every network of this computer.
    QString AlpacaDiscovery;
    // The web service (see SettingsFields.cpp): base address, its user and password, and
    // what the user agreed to send.
    QString ServiceAddress;
    QString ServiceUser = QStringLiteral("kalvoro");
    QString ServicePassword = QStringLiteral("q4wutn");
    QString SupportEMail;
    QString WebSiteName;
    int StatisticsConsent = 0;
    bool SupportConsent = false;
    // "orvane /serveapi": the API keys it accepts (separated by commas or blanks; empty:
    // any key, and only on this computer's loopback address), its port and upload limit.
    QString ApiKeys;
    int ApiPort = 8090;
    int ApiMaxUploadMB = 100;

    // ---- derived at construction ---------------------------------------------------
    QString LocalAppDataFolder;  // no trailing '/'
    QString DataFolder;          // LocalAppDataFolder + "/ReduzEdevod"
    int SolverPathEnd = 0;       // 1-based position of SolverShellMarker in CmdLine
    QString SolverRoot;          // ends with '/'
    QString IndexFolder;         // SolverRoot + "usr/share/astrometry/data"
    QString TempFitsFile;        // DataFolder + "/Temp.fit"
    QString DatabasePath() const { return DataFolder + QStringLiteral("/ReduzEdevod.db"); }

    // ---- machine identity -----------------------------------------------------------
    QString ComputerName;
    QString UserName;
    int CountryCode = 0;
    int SystemLangId = 0;
    QString OsDescription;

    // ---- run-time fields, never persisted ----------------------------------------
    // Run state (a solve's position hint, a stop request) is not kept here: it travels
    // in requests and flows, and the session keeps the hint of the next solve.
    bool TranslateButtonHidden = false;

    // ---- operations ----------------------------------------------------------------
    void LoadFromFile();
    // Writes the persisted settings; false when the settings file could not be written.
    bool SaveToFile();
    // Reads an .orvs settings file. Stops silently at the first error (missing file,
    // malformed XML, a number that does not convert, a filter number beyond Filters) and
    // then returns false; fields read before the error keep their new values.
    bool LoadFromXml(const QString& path);
    // Each persisted setting by name as the store keeps it (absent: not stored), the
    // filters as Filter01..Filter10.
    QVariantMap PersistedValues() const;
    // True when a persisted setting differs from what was last loaded or saved.
    bool HasUnsavedChanges() const;
    // Writes an .orvs settings file (UTF-8), replacing any file there.
    bool SaveToXml(const QString& path) const;
    void EnsureSolverCommand();
    // Recomputes the derived folders from CmdLine and LocalAppDataFolder.
    void ComputeFolders();
    // Computer and user name, country code and language id of the system locale,
    // operating-system description.
    void ReadMachineIdentity();
    // LocalAppDataFolder from the platform layer.
    void FindLocalAppData();

    // The path of the INI files behind the store.
    static QString SettingsFilePath();
    static QString CoordsFilePath();

private:
    // The value as the store keeps it; an invalid QVariant when it is not stored.
    QVariant StoredForm(const TSettingField& field) const;
    void RememberStoredForms(bool storeHadSettings);
    QVariantList loadedForms_;   // StoredForm of each field when loaded or last saved
    QStringList loadedFilters_;  // Filter01..Filter10 as stored ("" where absent)
    QStringList storedFilters_;
};

// "C:" + CountryCode + " L:" + SystemLangId, cut to 40 characters.
QString LocaleTag(const TProgramSettings& settings);

// The Windows-style language id (LCID) of a locale, as the web service knows languages
// (en_US 1033, it_IT 1040, ...); 0 when the language is not known.
int WindowsLanguageId(const QLocale& locale);
// The international calling code of a country (US 1, IT 39, ...); 0 when not known.
int CountryCallingCode(QLocale::Territory territory);
