#pragma once
// Which form of the program an argument list starts: the windowed program with its main
// window, or one of the command-line modes that run without any window (on a telescope
// computer without a screen, from a script, or under a capture program).
#include <QStringList>

enum class TProgramRun {
    Desktop,            // the main window (interactive, "/solve", "/solvefile" with a display,
                        // "/sfsettings", "/sfindex" without arguments)
    SettingsCommand,    // "/sfset [Name=Value ...]"
    SolveFileHeadless,  // "/solvefile" file result ... without a display
    IndexHeadless,      // "/sfindex" with arguments, or without a display
    Stop,               // "/stop"
    SolveFileInstance,  // "/instance": the detached running instance that "/solvefile" starts
    SolveFolder,        // "/solvefolder" folder [result.csv], with or without a display
    ServeApi,           // "/serveapi [--listen ADDRESS] [--port N]", with or without a display
    NeedsDisplay,       // a windowed mode without a display: say so and end
};

// args: the program's arguments without the program name; the first is compared in lower
// case. hasDisplay: see HasDisplay.
TProgramRun ChooseProgramRun(const QStringList& args, bool hasDisplay);

// True when windows can be shown: DISPLAY or WAYLAND_DISPLAY is set, or a Qt platform is
// chosen explicitly (QT_QPA_PLATFORM, "offscreen" included).
bool HasDisplay();
