#pragma once
// The windows the main window opens that live elsewhere in the program, reached through
// these functions so the main window does not depend on how each is built. A window that
// does not exist yet says so in a plain box and changes nothing.
class QString;
class QWidget;
class TCamera;
class TMount;
class TProgramSettings;

// The settings dialog with the settings, the camera and the mount. settingsOnly: the
// program was started with "/sfsettings". True when the user accepted it.
bool ShowSettingsDialog(QWidget* owner, TProgramSettings& settings, TCamera& camera, TMount& mount,
                        bool settingsOnly);

// The plain box for a window that is not part of this version yet ("<what> is not
// available yet.").
void ShowNotAvailable(const QString& what);
