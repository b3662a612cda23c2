#pragma once
// The solver package: a small folder below SolverRoot from which solve-field is run.
//
//   bin/bash                  launcher: the system's bash with HOME and TMPDIR inside the
//                             package, so a login shell never reads the user's own profile
//   etc/astrometry.cfg        solve-field configuration (index folder, autoindex, inparallel)
//   usr/share/astrometry/data the index files (IndexFolder)
//   temp/, tmp/               work folder of the runs, scratch folder of the shell
//   home/<user>/done          installation marker
#include "platform/Result.h"

#include <QString>

class TProgramSettings;

// True when the package's installation marker exists (an older layout's marker is moved).
bool IsSolverInstalled(const TProgramSettings& settings);

// Assembles the package from the system's Astrometry.net. A failure says why (solve-field
// missing names the Debian package to install).
TResult InstallSolverPackage(const TProgramSettings& settings);

// Rewrites the package's solver shell when it is not the one this version writes (a
// package assembled by an earlier version). False when it cannot be written.
bool RefreshSolverLauncher(const TProgramSettings& settings);

// When IndexFolder holds no index file: moves the 4200 files of an older package's folder
// (LocalAppDataFolder/cygwin_ansvr) over, then links the system's index files into it
// (Debian's index-tycho2-NN.littleendian.fits become index-41NN.fits; index-41xx /
// index-42xx files keep their names). Returns the number of files linked.
int MigrateOldSolverIndexes(const TProgramSettings& settings);

// Links every system index file whose name is absent (or empty) in IndexFolder, named as
// above. Returns the number of files linked.
int LinkSystemIndexFiles(const TProgramSettings& settings);
// How many files of IndexFolder are links to system index files that can be read (those
// linked before as well as now).
int LinkedSystemIndexFiles(const TProgramSettings& settings);

// Folders searched for system index files: $ORVANE_SYSTEM_INDEX_DIRS (colon-separated)
// when set, else /usr/share/astrometry and /usr/local/share/astrometry.
QStringList SystemIndexFolders();

// The solve-field program the package runs (empty when not installed).
QString SystemSolveField();
