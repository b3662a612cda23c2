#pragma once
// The program's start-up checks, without any window: folders, the solver package, the
// index files.
#include <QString>
#include <QStringList>

class TProgramSettings;

// Folders, solver package and index files. Reloads the settings object in place when the
// solver folder had to be created. False when the program must close.
bool RunStartUpChecks(TProgramSettings& settings);

// Brings the database to the current schema; an error is reported, not fatal.
void UpgradeDatabase(TProgramSettings& settings);
