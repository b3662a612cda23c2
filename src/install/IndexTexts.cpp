#include "install/IndexTexts.h"

#include "platform/MessageBox.h"  // MsgFlags

namespace {

// The address the "Stopped" notice sends users to.
constexpr const char* SupportEMail = "support@orvane.invalid";

}  // namespace

TTextTable& IndexTextTable()
{
    using namespace MsgFlags;
    static TTextTable table({
        // The catalogue and the calculator.
        {tkMessage, "IdxNotFnd", "Index table not found.\rPlease upgrade or reinstall Orvane.\rDo you want to do it now?", "Error", YesNo | IconError},
        {tkButton, "InstNumFil", "Install indexes highlighted (<NumFiles> files)", ""},
        {tkButton, "InsSelIdx", "Install selected indexes", ""},
        {tkMessage, "Wrong", "Wrong or insufficient FITS header data.", "Error", IconError},
        {tkColumn, "Instld", "Installed", ""},
        {tkColumn, "Missing", "<NumFiles> missing", ""},
        {tkText, "FitsFiles", "FITS files (*.fit *.fits *.fts)", ""},
        // Downloads.
        {tkMessage, "ConfInst", "Confirm download and installation of <NumFiles> files?", "Indexes", YesNo | IconQuestion},
        {tkMessage, "Stopped", "Index installation stopped.\rYou can resume it at any time.\r\rFor support please use the Support form or contact by email <SupportEMail>.", "Notice", IconInformation},
        {tkMessage, "Complete", "Index installation complete.", "Notice", IconInformation},
        {tkMessage, "Remove", "Are you sure you want to remove the selected index file(s)?", "Warning", YesNo | IconQuestion},
        {tkMessage, "ErrInsling", "Error occurred installing <FileName>", "Error", IconError},
        {tkLabel, "Downing", "Downloading <FileName>... (<Count> of <NumFiles>)", ""},
        {tkButton, "Done", "Done", ""},
        // Index files from the system's packages, when no download server is set.
        {tkLabel, "SysIdx", "No download server is set (setting IndexServer).\rStill missing: <Series>.\rThe Debian packages <Packages> hold some of them: install them with sudo apt-get install <Names>, then link system index files.", ""},
        {tkLabel, "SysIdxNone", "No download server is set (setting IndexServer).\rStill missing: <Series>.\rNo Debian package holds them: the 4200 series below 22' comes from a download server.", ""},
        {tkLabel, "SysIdxDone", "Every index file these optics need is installed.", ""},
        {tkText, "SysIdxLinked", "The files of installed packages are linked as the 4100 series (index-41NN.fits), which the solver uses too; the 4200 files of these scales come from a download server.", ""},
        {tkButton, "LinkSys", "Link system index files", ""},
        {tkMessage, "Linked", "<Count> system index files linked.", "Notice", IconInformation},
    });
    return table;
}

QString IndexText(const QString& key)
{
    return FillPlaceholder(IndexTextTable().Text(key), QStringLiteral("SupportEMail"),
                           QString::fromLatin1(SupportEMail));
}

QString IndexCaption(const QString& key)
{
    return IndexTextTable().Caption(key);
}

int IndexFlags(const QString& key)
{
    return IndexTextTable().Flags(key);
}

QString IndexMessageText(const QString& key, const QString& placeholder, const QString& value)
{
    const QString text = IndexText(key);
    return placeholder.isEmpty() ? text : FillPlaceholder(text, placeholder, value);
}
