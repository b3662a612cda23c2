#pragma once
// The program's start-up checks, without any window: folders, the solver package, the
// index files.
#include <QString>
#include <QStringList>

class TProgramSettings;

// Folders, solver package and index files. Reloads the settings object in place when the
// solver folder had to be created. False when the program must close.
bool RunStartUpChecks(TProgramSettings& settings);

// The first steps of the checks: the solver folder (created with the default command
// template when missing, the settings reloaded in place) and the data folder ("ErrFolder"
// when it cannot be made: shown in a box, or given in failure when asked for). False when
// the program must close.
bool PrepareFolders(TProgramSettings& settings, QString* failure = nullptr);

// True when index files are there, after importing those of an earlier solver
// installation and linking the system's when there were none.
bool FindIndexFiles(TProgramSettings& settings);

// Brings the database to the current schema; an error is reported, not fatal.
void UpgradeDatabase(TProgramSettings& settings);
