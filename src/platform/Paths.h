#pragma once
// Where Orvane keeps its files on this machine.
//
// ORVANE_HOME=DIR moves everything under DIR (config in DIR/config, data in DIR/data), so
// tests, benchmarks and the sample run never touch the user's own files. Otherwise the XDG
// folders are used ($XDG_CONFIG_HOME, $XDG_DATA_HOME, with their usual defaults).
#include <QString>

namespace Platform {

QString ConfigFolder();        // holds ORVS/Settings.conf and ORVS/Coords.conf
QString LocalAppDataFolder();  // the user's local application-data folder, no trailing '/'
QString UserName();            // login name, as the solver package's home folder is named
QString ComputerName();        // host name

}  // namespace Platform
