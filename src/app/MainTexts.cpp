#include "app/MainTexts.h"

#include "i18n/TextKind.h"

#include <QHash>

namespace {

TMainTextSource& source()
{
    static TMainTextSource s;
    return s;
}

const QHash<QString, const TMainTextRow*>& byKey()
{
    static const QHash<QString, const TMainTextRow*> index = [] {
        QHash<QString, const TMainTextRow*> h;
        for (const TMainTextRow& row : MainTextTable())
            h.insert(QString::fromLatin1(row.Key), &row);
        return h;
    }();
    return index;
}

}  // namespace

const QList<TMainTextRow>& MainTextTable()
{
    static const QList<TMainTextRow> table = {
        {tkMessage, "ErrFolder", "Cannot create folder\r<Folder>\r\rCheck that its parent folder exists and that you may write there.", "Error"},
        {tkMessage, "Thanks", "Thank you for using Orvane!\r\rNow the program installs the Astrometry.net local library\r\rIt may take a few minutes.", "Notice"},
        {tkMessage, "InstDone", "The Astrometry.net local library is installed.", "Notice"},
        {tkMessage, "InstDoneSet", "The Astrometry.net local library is installed.\r\rNext: Settings > Plate solver settings..., "
                                   "where you give the focal length of your telescope and the pixel size of your camera.", "Notice"},
        {tkMessage, "InstIdx", "Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"},
        {tkColumn, "ExtFile", "<external file>", ""},
        {tkPanel, "GetImg", "Getting image...", ""},
        {tkButton, "AbortImg", "Abort", ""},
        {tkText, "FilEdit", "<temporary file>", ""},
        {tkButton, "AbortSolv", "Abort plate solving", ""},
        {tkMessage, "FoldrNF", "Output folder not found\r<FileName>", "Notice"},
        {tkMessage, "IdxNF", "Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"},
        {tkMessage, "SorryIdx", "Sorry, the program needs the Astrometry.net search indexes", ""},
        {tkText, "mm", "mm", ""},
        {tkText, "SolvSecs", "Solved in <Seconds> seconds", ""},
        {tkText, "SolvLog", "Solved before: answer from the solve log", ""},
        {tkText, "OK", "OK", ""},
        {tkMessage, "TooLong", "If the processing was too long, check the focal\rlength and pixel size in the Settings form.\rThey are essential for optimal results!", ""},
        {tkMessage, "SettAss", "Do you want the Settings Assistant to calculate settings by the image analysis?", "Suggestion"},
        {tkMessage, "TechSupp", "Error <ErrCode>.\r\rRequest technical support.", ""},
        {tkText, "ERROR", "ERROR", ""},
        {tkText, "SyncDone", "Synchronization done!", "Telescope"},
        {tkMessage, "NoViewer", "No program was found to show\r<FileName>", "Error"},
        {tkText, "CamAngle", "Camera angle", ""},
        {tkText, "PosAngle", "Position angle", ""},
        {tkButton, "ClickPlate", "Click && Plate solve", ""},
        {tkButton, "ClickPlSyn", "Click, Solve && Sync", ""},
        {tkMessage, "LatesVer", "You have the latest version installed: <Version>\rWould you like to download and overwrite it?", "Warning"},
        {tkMessage, "ErrChkUpd", "Server error occurred checking for updates.\rThe latest version can also be found on the Orvane web site.", "Error"},
        {tkMessage, "ErrLisLan", "Error downloading available languages", "Warning"},
        {tkMessage, "ErrDowTras", "Error downloading language translation.", "Error"},
        {tkText, "Durat", "Processing duration: <Seconds> seconds.", ""},
        {tkMessage, "LogNF", "Log file not found.", "Error"},
        {tkText, "WCS", "World Coordinate System", ""},
        {tkText, "NoWCS", "WCS data unavailable.", "Error"},
        {tkText, "Connect", "Connect ", ""},
        {tkStatusBar, "Connected", "connected", ""},
        {tkStatusBar, "SBarRADec", "Mount connected:  RA <RA> - Dec <Dec>", ""},
        {tkMessage, "CamNCfg", "Camera not configured.\rDo you want to configure it now?", "Warning"},
        {tkMessage, "MountNCfg", "INDI or Alpaca mount not configured.\rDo you want to configure it now?", "Warning"},
        {tkMessage, "ConfUpTran", "Confirm sending your translation of <Language> (<Count> texts) to the application server?", "Warning"},
        {tkMessage, "UpTranDone", "Upload done: <Count> texts of <Language> sent.", "Notice"},
        {tkMessage, "UpTranNone", "<Language> has no translated texts on this computer: nothing was sent.", "Notice"},
        {tkMessage, "UpTranNoLang", "No language to translate is chosen (setting TrLangId): nothing was sent.", "Notice"},
        {tkMessage, "NoService", "This needs Orvane's web service, and no usable address of it is set.", "Error"},
        {tkMessage, "UpTranErr", "Error uploading translation!", "Notice"},
        {tkMessage, "ConfSync", "Confirm sync mount?", "Warning"},
        {tkMessage, "OvrWrt", "<FileName> already exists.\rDo you want to replace it?", "Warning"},
        {tkMessage, "DelLog", "Do you want to clear the astrometry plate solved history?", "Warning"},
        {tkMessage, "ChkExtCam", "Camera not configured.\rCheck Orvane's 'Settings' menu.", "Error"},
        {tkMessage, "ChkExtMnt", "Mount not configured.\rCheck Orvane's 'Settings' menu.", "Error"},
        {tkMessage, "ChkExtBtn", "'Click & Plate solve' button disabled.\rCheck Orvane's 'Settings' menu.", "Error"},
        {tkMessage, "NeedSets", "You need to make the first settings.\rCheck Orvane's 'Settings' menu.", "Warning"},
        {tkPanel, "StrPrgrs", "Work in progress... <Time>", ""},
        {tkMessage, "WaitInst", "Orvane is finishing <Jobs> solve(s) for other programs.\rIts window opens as soon as they are done.", "Orvane"},
        {tkMessage, "InstBusy", "Orvane cannot open its window: it is still solving for other programs after <Seconds> seconds.\rStart Orvane again when they are done.", "Notice"},
    };
    return table;
}

void SetMainTextSource(TMainTextSource s)
{
    source() = std::move(s);
}

QString MainText(const QString& key)
{
    QString text;
    if (source() && source()(key, text))
        return text;
    const auto it = byKey().constFind(key);
    return it == byKey().constEnd() ? key : QString::fromUtf8((*it)->Default);
}

QString MainCaption(const QString& key)
{
    const auto it = byKey().constFind(key);
    if (it == byKey().constEnd() || !*(*it)->Caption)
        return QString();
    QString text;
    if (source() && source()(key + QStringLiteral("Capt"), text))
        return text;
    return QString::fromUtf8((*it)->Caption);
}
