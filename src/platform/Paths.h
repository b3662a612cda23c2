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

// The data installed with the program (index series catalogue, alignment stars and
// constellations, deep-sky catalogue): <prefix>/share/orvane beside the installed program
// (/usr/bin/orvane reads /usr/share/orvane). A program that runs from its build tree reads
// the build tree's copy (build/share/orvane), so it needs no installation.
QString ProgramDataFolder();
QString ProgramDataFile(const QString& name);  // ProgramDataFolder()/name

}  // namespace Platform
