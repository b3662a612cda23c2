#pragma once
// Position and size of every window, kept in <ConfigFolder>/ORVS/Coords.conf (group
// "Coords") under the window's key: its component name without a trailing "Form"
// ("SettingsForm" -> "Settings", the main window -> "MainORVS"). Values are integers named
// key + "_Top", "_Left", "_Width", "_Height".
//
// The core knows nothing of widgets: the window layer fills this record from a window,
// calls the functions and applies the result.
#include <QString>

struct TWindowPlacement {
    QString ComponentName;   // e.g. "SettingsForm"
    int Top = 0;
    int Left = 0;
    int Width = 0;
    int Height = 0;
    bool DialogStyle = false;  // fixed dialog border: the size is never stored or restored
    bool MainWindow = false;   // the main window never restores its size
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    // Filled by RestoreWindowPlacement with a stored size the window should take; 0 when
    // there is none.
    int SavedWidth = 0;
    int SavedHeight = 0;
    // Set by RestoreWindowPlacement: true when Top and Left came from the store.
    bool Stored = false;
};

// The key of a window: its component name with a trailing "Form" removed.
QString WindowPlacementKey(const QString& componentName);

// Top and Left from the store, or centred on the screen when none is stored; for a
// sizeable window other than the main window also SavedWidth and SavedHeight where stored.
// A stored value that cannot be read leaves the field as it was.
void RestoreWindowPlacement(TWindowPlacement& window);

// Stores Top and Left, and Width and Height unless the window has the dialog style.
// Errors are ignored.
void SaveWindowPlacement(const TWindowPlacement& window);
