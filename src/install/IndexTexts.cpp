#include "install/IndexTexts.h"

#include "i18n/TextKind.h"

#include "platform/MessageBox.h"

#include <QHash>

namespace {

struct TText {
    const char* Default;
    const char* Caption;
    int Flags;
};

// The address the "Stopped" notice sends users to.
constexpr const char* SupportEMail = "support@orvane.invalid";

const QHash<QString, TText>& texts()
{
    using namespace MsgFlags;
    static const QHash<QString, TText> table = {
        // The catalogue and the calculator.
        {"IdxNotFnd", {"Index table not found.\rPlease upgrade or reinstall Orvane.\rDo you want to do it now?", "Error", YesNo | IconError}},
        {"InstNumFil", {"Install indexes highlighted (<NumFiles> files)", "", 0}},
        {"InsSelIdx", {"Install selected indexes", "", 0}},
        {"Wrong", {"Wrong or insufficient FITS header data.", "Error", IconError}},
        {"Instld", {"Installed", "", 0}},
        {"Missing", {"<NumFiles> missing", "", 0}},
        // Downloads.
        {"ConfInst", {"Confirm download and installation of <NumFiles> files?", "Indexes", YesNo | IconQuestion}},
        {"Stopped", {"Index installation stopped.\rYou can resume it at any time.\r\rFor support please use the Support form or contact by email <SupportEMail>.", "Notice", IconInformation}},
        {"Complete", {"Indexes installation complete.", "Notice", IconInformation}},
        {"Remove", {"Are you sure to remove the selected index file(s)?", "Warning", YesNo | IconQuestion}},
        {"ErrInsling", {"Error occurred installing <FileName>", "Error", IconError}},
        {"Downing", {"Downloading <FileName>... (<Count> of <NumFiles>)", "", 0}},
        // Index files from the system's packages, when no download server is set.
        {"SysIdx", {"No download server is set (setting IndexServer).\rStill missing: <Series>.\rThe Debian packages <Packages> hold some of them: install them with sudo apt-get install <Names>, then link system index files.", "", 0}},
        {"SysIdxNone", {"No download server is set (setting IndexServer).\rStill missing: <Series>.\rNo Debian package holds them: the 4200 series below 22' comes from a download server.", "", 0}},
        {"SysIdxDone", {"Every index file these optics need is installed.", "", 0}},
        {"SysIdxLinked", {"The files of installed packages are linked as the 4100 series (index-41NN.fits), which the solver uses too; the 4200 files of these scales come from a download server.", "", 0}},
        {"LinkSys", {"Link system index files", "", 0}},
        {"Linked", {"<Count> system index files linked.", "Notice", IconInformation}},
    };
    return table;
}

}  // namespace

QString IndexText(const QString& key)
{
    const auto it = texts().constFind(key);
    if (it == texts().constEnd())
        return key;
    return FillPlaceholder(QString::fromUtf8(it->Default), QStringLiteral("SupportEMail"),
                           QString::fromLatin1(SupportEMail));
}

QString IndexCaption(const QString& key)
{
    const auto it = texts().constFind(key);
    return it == texts().constEnd() ? QString() : QString::fromUtf8(it->Caption);
}

int IndexFlags(const QString& key)
{
    const auto it = texts().constFind(key);
    return it == texts().constEnd() ? 0 : it->Flags;
}

int ShowIndexMessage(const QString& key, const QString& placeholder, const QString& value)
{
    QString text = IndexText(key);
    if (!placeholder.isEmpty())
        text = FillPlaceholder(text, placeholder, value);
    return AppMessageBox(text, IndexCaption(key), IndexFlags(key));
}
