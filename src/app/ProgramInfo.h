#pragma once
// What the program says about itself in its about window.
#include "platform/AppVersion.h"

#include <QString>

// The maker's web page, given at build time (-DORVANE_WEB_PAGE="https://..."); without it
// the about window shows no link.
#ifndef ORVANE_WEB_PAGE
#define ORVANE_WEB_PAGE ""
#endif

namespace ProgramInfo {

inline QString ProductName()
{
    return QStringLiteral("Orvane");
}

inline QString FileVersion()
{
    return ReadFileVersion();
}

inline QString LegalCopyright()
{
    return QStringLiteral("Copyright \u00A9 the Orvane developers");
}

inline QString LegalTrademarks()
{
    return QStringLiteral("Astrometry.net is a project of Dustin Lang, David W. Hogg and "
                          "collaborators; it is installed, not included.");
}

inline QString WebPage()
{
    return QStringLiteral(ORVANE_WEB_PAGE);
}

}  // namespace ProgramInfo
