#pragma once
// The windowed program: one per user and home. It holds the single-instance lock for its
// whole run and opens the main window, which serves the requests of other Orvane processes.
// A second start while it runs does nothing; a second "/solvefile" is handed over to it.
#include <QStringList>

// argc and argv as main received them; returns the exit code (always 0).
int RunDesktopProgram(int& argc, char** argv);
