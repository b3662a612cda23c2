#pragma once
// The run-time texts of the index wizard and its downloads: one named constant each (see
// TTextRow; the quoted key is the stored one) in its default English form, with the caption
// and message-box flags each message is shown with. While
// the wizard is open they answer in the user's language (it lends its translator to the
// table); the command line gets the defaults.
#include "i18n/TextKind.h"  // FillPlaceholder
#include "i18n/TextTable.h"
#include "platform/MessageBox.h"  // MsgFlags

#include <QString>

namespace IndexWizardTexts {

inline constexpr TTextRow IndexTableNotFound{tkMessage, "IdxNotFnd",
    "Index table not found.\rPlease upgrade or reinstall Orvane.\rDo you want to do it now?",
    "Error", MsgFlags::YesNo | MsgFlags::IconError};
inline constexpr TTextRow InstallHighlighted{tkButton, "InstNumFil",
    "Install indexes highlighted (<NumFiles> files)", ""};
inline constexpr TTextRow InstallSelected{tkButton, "InsSelIdx", "Install selected indexes", ""};
inline constexpr TTextRow HeaderInsufficient{tkMessage, "Wrong",
    "Wrong or insufficient FITS header data.", "Error", MsgFlags::IconError};
inline constexpr TTextRow Installed{tkColumn, "Instld", "Installed", ""};
inline constexpr TTextRow FilesMissing{tkColumn, "Missing", "<NumFiles> missing", ""};
inline constexpr TTextRow FitsFileFilter{tkText, "FitsFiles",
    "FITS files (*.fit *.fits *.fts)", ""};
inline constexpr TTextRow ConfirmInstall{tkMessage, "ConfInst",
    "Confirm download and installation of <NumFiles> files?",
    "Indexes", MsgFlags::YesNo | MsgFlags::IconQuestion};
inline constexpr TTextRow InstallStopped{tkMessage, "Stopped",
    "Index installation stopped.\rYou can resume it at any time.\r\rFor support please use "
    "the Support form or contact by email <SupportEMail>.", "Notice", MsgFlags::IconInformation};
inline constexpr TTextRow InstallComplete{tkMessage, "Complete",
    "Index installation complete.", "Notice", MsgFlags::IconInformation};
inline constexpr TTextRow ConfirmRemove{tkMessage, "Remove",
    "Are you sure you want to remove the selected index file(s)?",
    "Warning", MsgFlags::YesNo | MsgFlags::IconQuestion};
inline constexpr TTextRow InstallFailed{tkMessage, "ErrInsling",
    "Error occurred installing <FileName>", "Error", MsgFlags::IconError};
inline constexpr TTextRow Downloading{tkLabel, "Downing",
    "Downloading <FileName>... (<Count> of <NumFiles>)", ""};
inline constexpr TTextRow DoneButton{tkButton, "Done", "Done", ""};
inline constexpr TTextRow SystemIndexesMissing{tkLabel, "SysIdx",
    "No download server is set (setting IndexServer).\rStill missing: <Series>.\rThe Debian "
    "packages <Packages> hold some of them: install them with sudo apt-get install <Names>, "
    "then link system index files.", ""};
inline constexpr TTextRow SystemIndexesNone{tkLabel, "SysIdxNone",
    "No download server is set (setting IndexServer).\rStill missing: <Series>.\rNo Debian "
    "package holds them: the 4200 series below 22' comes from a download server.", ""};
inline constexpr TTextRow SystemIndexesComplete{tkLabel, "SysIdxDone",
    "Every index file these optics need is installed.", ""};
inline constexpr TTextRow SystemIndexesLinkedNote{tkText, "SysIdxLinked",
    "The files of installed packages are linked as the 4100 series (index-41NN.fits), which "
    "the solver uses too; the 4200 files of these scales come from a download server.", ""};
inline constexpr TTextRow LinkSystemIndexes{tkButton, "LinkSys", "Link system index files", ""};
inline constexpr TTextRow SystemIndexesLinked{tkMessage, "Linked",
    "<Count> system index files linked.", "Notice", MsgFlags::IconInformation};

}  // namespace IndexWizardTexts

TTextTable& IndexTextTable();

QString IndexText(const QString& key);
inline QString IndexText(const TTextRow& text) { return IndexText(text.KeyText()); }
// The caption shown with a message key; empty when the message has none.
QString IndexCaption(const QString& key);
inline QString IndexCaption(const TTextRow& text) { return IndexCaption(text.KeyText()); }
// The message-box flags of a message key (0 for texts that are not messages).
int IndexFlags(const QString& key);
inline int IndexFlags(const TTextRow& text) { return IndexFlags(text.KeyText()); }

// The text of a message of the table, with one placeholder filled. Whoever tells the user
// (the wizard in a box, the command line on standard error) shows it with IndexCaption and
// IndexFlags.
QString IndexMessageText(const QString& key, const QString& placeholder = {}, const QString& value = {});
inline QString IndexMessageText(const TTextRow& text, const QString& placeholder = {},
                                const QString& value = {})
{
    return IndexMessageText(text.KeyText(), placeholder, value);
}
