#pragma once
#include <QString>

// The program's file version, four numbers ("1.0.0.0"), as written into the solve log.
inline QString ReadFileVersion()
{
    return QStringLiteral(ORVANE_VERSION);
}
