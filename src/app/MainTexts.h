/*
 * Declares each main-window text as a compile-time TTextRow of four parts: a kind (message,
 * button, panel, column, status bar or plain text), the stored key, the default English text and a
 * caption, which is empty for most rows that are not messages and for a few messages. Default
 * texts break lines with \r and mark the values to insert with angle-bracket names such as
 * <FileName>; callers replace these by name, as MountPositionText and SolvedStatusText do. Every
 * lookup goes by the key, either as a string or through a row, whose overloads pass the row's
 * KeyText on.
 */
#pragma once
// The main window's run-time texts: one named constant each (see TTextRow; the quoted key
// is the stored one), and the table of all of them in the order the window registers them
// with its translator.
//
// MainText and MainCaption answer in the user's language while the main window is open
// (it installs its translator as the source); the command-line modes without a window get
// the default English texts.
#include "i18n/TextKind.h"
#include "i18n/TextTable.h"
#include "platform/MessageBox.h"  // TTellUser

#include <QList>
#include <QString>

#include <functional>

namespace MainWindowTexts {

// <Folder> is replaced by the folder's path before the message is shown; each \r starts a new
// line, so \r\r leaves an empty line between the two parts.
inline constexpr TTextRow CannotCreateFolder{tkMessage, "ErrFolder",
    "Cannot create folder\r<Folder>\r\rCheck that its parent folder exists and that you may "
    "write there.", "Error"};
// InstallSolverPackageFromServer tells this with its caption just before the download starts; in
// that command-line path it comes out as the default English text.
inline constexpr TTextRow ThanksInstalling{tkMessage, "Thanks",
    "Thank you for using Orvane!\r\rNow the program installs the Astrometry.net local "
    "library\r\rIt may take a few minutes.", "Notice"};
inline constexpr TTextRow SolverInstalled{tkMessage, "InstDone",
    "The Astrometry.net local library is installed.", "Notice"};
// Begins with the same sentence as SolverInstalled, then points to where the telescope's focal
// length and the camera's pixel size are set.
inline constexpr TTextRow SolverInstalledSetUp{tkMessage, "InstDoneSet",
    "The Astrometry.net local library is installed.\r\rNext: Settings > Plate solver "
    "settings..., where you give the focal length of your telescope and the pixel size of "
    "your camera.", "Notice"};
// Its default text matches IndexesNotFound word for word, but it has its own key, so each of the
// two has a stored entry of its own.
inline constexpr TTextRow OfferIndexDownload{tkMessage, "InstIdx",
    "Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"};
inline constexpr TTextRow ExternalFile{tkColumn, "ExtFile", "<external file>", ""};
inline constexpr TTextRow GettingImage{tkPanel, "GetImg", "Getting image...", ""};
// A button text, so it has no caption; AbortSolve below is the same kind.
inline constexpr TTextRow AbortCapture{tkButton, "AbortImg", "Abort", ""};
inline constexpr TTextRow TemporaryFile{tkText, "FilEdit", "<temporary file>", ""};
inline constexpr TTextRow AbortSolve{tkButton, "AbortSolv", "Abort plate solving", ""};
inline constexpr TTextRow OutputFolderNotFound{tkMessage, "FoldrNF",
    "Output folder not found\r<FileName>", "Notice"};
inline constexpr TTextRow IndexesNotFound{tkMessage, "IdxNF",
    "Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"};
inline constexpr TTextRow IndexesNeeded{tkMessage, "SorryIdx",
    "Sorry, the program needs the Astrometry.net search indexes", ""};
// The unit passed as mmText to ResultFields, which gives a focal field such as "529 mm".
inline constexpr TTextRow Millimetres{tkText, "mm", "mm", ""};
// SolvedStatusText fills <Seconds> with SecondsText: 12345 ms gives "Solved in 12.3 seconds".
inline constexpr TTextRow SolvedInSeconds{tkText, "SolvSecs", "Solved in <Seconds> seconds", ""};
// SolvedStatusText returns this unchanged when the result came from the solve log, because the
// stored time belongs to the first run.
inline constexpr TTextRow SolvedFromLog{tkText, "SolvLog",
    "Solved before: answer from the solve log", ""};
// ResultOk and ResultError (below) are single status words with no placeholder and no caption.
inline constexpr TTextRow ResultOk{tkText, "OK", "OK", ""};
inline constexpr TTextRow CheckOpticsIfSlow{tkMessage, "TooLong",
    "If the processing was too long, check the focal\rlength and pixel size in the Settings "
    "form.\rThey are essential for optimal results!", ""};
inline constexpr TTextRow OfferSettingsAssistant{tkMessage, "SettAss",
    "Do you want the Settings Assistant to calculate settings by the image analysis?",
    "Suggestion"};
// <ErrCode> is replaced by the error's code.
inline constexpr TTextRow RequestSupport{tkMessage, "TechSupp",
    "Error <ErrCode>.\r\rRequest technical support.", ""};
inline constexpr TTextRow ResultError{tkText, "ERROR", "ERROR", ""};
// One of the two plain-text rows that have a caption; NoWcsData is the other.
inline constexpr TTextRow SyncDone{tkText, "SyncDone", "Synchronization done!", "Telescope"};
inline constexpr TTextRow NoViewer{tkMessage, "NoViewer",
    "No program was found to show\r<FileName>", "Error"};
inline constexpr TTextRow CameraAngle{tkText, "CamAngle", "Camera angle", ""};
inline constexpr TTextRow PositionAngle{tkText, "PosAngle", "Position angle", ""};
// On a Qt button a single & marks the shortcut letter, so && is needed to show one ampersand
// ("Click & Plate solve"); the same applies to the next row.
inline constexpr TTextRow ClickAndSolve{tkButton, "ClickPlate", "Click && Plate solve", ""};
inline constexpr TTextRow ClickSolveAndSync{tkButton, "ClickPlSyn", "Click, Solve && Sync", ""};
// <Version> is replaced by the installed version; answering yes downloads the program again over
// the installed copy.
inline constexpr TTextRow LatestVersionInstalled{tkMessage, "LatesVer",
    "You have the latest version installed: <Version>\rWould you like to download and "
    "overwrite it?", "Warning"};
inline constexpr TTextRow UpdateCheckFailed{tkMessage, "ErrChkUpd",
    "Server error occurred checking for updates.\rThe latest version can also be found on "
    "the Orvane web site.", "Error"};
inline constexpr TTextRow LanguageListFailed{tkMessage, "ErrLisLan",
    "Error downloading available languages", "Warning"};
inline constexpr TTextRow LanguageDownloadFailed{tkMessage, "ErrDowTras",
    "Error downloading language translation.", "Error"};
inline constexpr TTextRow ProcessingDuration{tkText, "Durat",
    "Processing duration: <Seconds> seconds.", ""};
inline constexpr TTextRow LogFileNotFound{tkMessage, "LogNF", "Log file not found.", "Error"};
inline constexpr TTextRow WcsTitle{tkText, "WCS", "World Coordinate System", ""};
inline constexpr TTextRow NoWcsData{tkText, "NoWCS", "WCS data unavailable.", "Error"};
// The trailing space is part of the stored text, so whatever is joined after it stays separated.
inline constexpr TTextRow ConnectPrefix{tkText, "Connect", "Connect ", ""};
inline constexpr TTextRow Connected{tkStatusBar, "Connected", "connected", ""};
// MountPositionText replaces <RA> with hours and <Dec> with degrees, both given in degrees by the
// caller.
inline constexpr TTextRow MountPosition{tkStatusBar, "SBarRADec",
    "Mount connected:  RA <RA> - Dec <Dec>", ""};
inline constexpr TTextRow CameraNotConfigured{tkMessage, "CamNCfg",
    "Camera not configured.\rDo you want to configure it now?", "Warning"};
inline constexpr TTextRow MountNotConfigured{tkMessage, "MountNCfg",
    "INDI or Alpaca mount not configured.\rDo you want to configure it now?", "Warning"};
// <Language> and <Count> are filled with the language's name and the number of texts;
// TranslationUploaded below uses the same two names.
inline constexpr TTextRow ConfirmTranslationUpload{tkMessage, "ConfUpTran",
    "Confirm sending your translation of <Language> (<Count> texts) to the application "
    "server?", "Warning"};
inline constexpr TTextRow TranslationUploaded{tkMessage, "UpTranDone",
    "Upload done: <Count> texts of <Language> sent.", "Notice"};
inline constexpr TTextRow NoTranslationToUpload{tkMessage, "UpTranNone",
    "<Language> has no translated texts on this computer: nothing was sent.", "Notice"};
// Names the setting TrLangId literally, so the user knows which setting to set.
inline constexpr TTextRow NoTranslationLanguage{tkMessage, "UpTranNoLang",
    "No language to translate is chosen (setting TrLangId): nothing was sent.", "Notice"};
inline constexpr TTextRow NoServiceAddress{tkMessage, "NoService",
    "This needs Orvane's web service, and no usable address of it is set.", "Error"};
inline constexpr TTextRow TranslationUploadFailed{tkMessage, "UpTranErr",
    "Error uploading translation!", "Notice"};
inline constexpr TTextRow ConfirmSync{tkMessage, "ConfSync", "Confirm sync mount?", "Warning"};
inline constexpr TTextRow ConfirmOverwrite{tkMessage, "OvrWrt",
    "<FileName> already exists.\rDo you want to replace it?", "Warning"};
inline constexpr TTextRow ConfirmClearLog{tkMessage, "DelLog",
    "Do you want to clear the astrometry plate solved history?", "Warning"};
inline constexpr TTextRow ExternalCameraNotConfigured{tkMessage, "ChkExtCam",
    "Camera not configured.\rCheck Orvane's 'Settings' menu.", "Error"};
inline constexpr TTextRow ExternalMountNotConfigured{tkMessage, "ChkExtMnt",
    "Mount not configured.\rCheck Orvane's 'Settings' menu.", "Error"};
inline constexpr TTextRow ClickSolveDisabled{tkMessage, "ChkExtBtn",
    "'Click & Plate solve' button disabled.\rCheck Orvane's 'Settings' menu.", "Error"};
inline constexpr TTextRow FirstSettingsNeeded{tkMessage, "NeedSets",
    "You need to make the first settings.\rCheck Orvane's 'Settings' menu.", "Warning"};
// <Time> is replaced by the time that has passed so far.
inline constexpr TTextRow WorkInProgress{tkPanel, "StrPrgrs", "Work in progress... <Time>", ""};
// <Jobs> is replaced by the number of solves still running for other programs.
inline constexpr TTextRow WaitingForCallers{tkMessage, "WaitInst",
    "Orvane is finishing <Jobs> solve(s) for other programs.\rIts window opens as soon as "
    "they are done.", "Orvane"};
// <Seconds> is replaced by how long the program waited before giving up.
inline constexpr TTextRow InstanceBusy{tkMessage, "InstBusy",
    "Orvane cannot open its window: it is still solving for other programs after <Seconds> "
    "seconds.\rStart Orvane again when they are done.", "Notice"};

}  // namespace MainWindowTexts

// Returns a constant reference, so callers read the one table rather than a copy of it.
const QList<TTextRow>& MainTextTable();

// Takes a stored key such as "ErrFolder"; the row overload below forwards to this.
QString MainText(const QString& key);
inline QString MainText(const TTextRow& text) { return MainText(text.KeyText()); }
// The caption shown with a message key (key + "Capt"); empty when the message has none.
QString MainCaption(const QString& key);
// For ThanksInstalling this asks for the key "ThanksCapt".
inline QString MainCaption(const TTextRow& text) { return MainCaption(text.KeyText()); }
// Tells the user a message of the table with its caption.
void TellMainText(const TTellUser& tell, const TTextRow& text, int flags);

// Where MainText looks first: returns true with the text when it has one for the key
// (captions are asked for as key + "Capt"). An empty function restores the defaults.
using TMainTextSource = std::function<bool(const QString& key, QString& text)>;
void SetMainTextSource(TMainTextSource source);
