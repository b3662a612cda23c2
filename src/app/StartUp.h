#pragma once
// The program's start-up checks, without any window: folders, the solver package, the
// index files. What they have to tell goes to the caller's teller (a box in the window,
// standard error in a command-line mode); nothing here is a question anyone must answer.
#include "platform/MessageBox.h"
#include "platform/Result.h"

#include <QString>
#include <QStringList>

class TProgramSettings;

// Folders, solver package and index files. Reloads the settings object in place when the
// solver folder had to be created. Its notices and failures go to tell. False when the
// program must close.
bool RunStartUpChecks(TProgramSettings& settings, const TTellUser& tell);

// The first steps of the checks: the solver folder (created with the default command
// template when missing, the settings reloaded in place) and the data folder (the failure
// "ErrFolder" when it cannot be made: the program must close).
TResult PrepareFolders(TProgramSettings& settings);

// True when index files are there, after importing those of an earlier solver
// installation and linking the system's when there were none.
bool FindIndexFiles(TProgramSettings& settings);

// Brings the database to the current schema. A failure is for the user to read (caption
// "Error"), not fatal: the program goes on.
TResult UpgradeDatabase(TProgramSettings& settings);
// The same, a failure told with caption "Error".
void UpgradeDatabase(TProgramSettings& settings, const TTellUser& tell);
