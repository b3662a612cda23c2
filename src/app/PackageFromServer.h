#pragma once
// The first start of a command-line mode with a download server set (IndexServer) installs
// the solver package from the server's archive before the start-up checks, on the
// program's event loop, with its progress on standard error.
#include "platform/MessageBox.h"

#include <functional>

class TProgramSettings;

// Nothing to do (package installed, or no server set): true. Otherwise installs; false
// when that failed or was stopped. The notice before the download and the reason of a
// failure go to tell, which in these modes never waits for anyone: standard error, or the
// lines the running instance keeps for its callers.
// The same while the program's event loop runs: done(installed) is called once, from the
// event loop.
void InstallSolverPackageFromServer(TProgramSettings& settings, const TTellUser& tell,
                                    std::function<void(bool)> done);
// Before the event loop runs (it runs the loop until the installation has ended).
bool InstallSolverPackageFromServer(TProgramSettings& settings, const TTellUser& tell);
