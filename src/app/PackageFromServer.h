#pragma once
// The first start of a command-line mode with a download server set (IndexServer) installs
// the solver package from the server's archive before the start-up checks, on the
// program's event loop, with its progress on standard error.
class TProgramSettings;

// Nothing to do (package installed, or no server set): true. Otherwise installs; false
// when that failed or was stopped (the reason has been shown).
bool InstallSolverPackageFromServer(TProgramSettings& settings);
