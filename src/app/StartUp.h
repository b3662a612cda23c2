#pragma once
// The program's start-up checks and the "/solvefile" flow, without any window: folders,
// the solver package, the index files, then the solve and its result file.
#include <QString>
#include <QStringList>

class TProgramSettings;
struct TCommandLine;

// Folders, solver package and index files. Reloads the settings object in place when the
// solver folder had to be created. False when the program must close.
bool RunStartUpChecks(TProgramSettings& settings);

// Solves one file for another program: result file written as the caller expects it
// (nothing is written after a quick stop or when the output folder is missing).
void SolveFileForCaller(TProgramSettings& settings, const TCommandLine& command);

// Brings the database to the current schema; an error is reported, not fatal.
void UpgradeDatabase(TProgramSettings& settings);
