#pragma once
// The windows the main window opens that live elsewhere in the program, reached through
// these functions so the main window does not depend on how each is built. A window that
// does not exist yet says so in a plain box and changes nothing.
class QString;
#include <QWidget>
class TCamera;
class TMount;
class TProgramSettings;

// The settings dialog with the settings, the camera and the mount (and from it the advanced
// solver options). settingsOnly: the program was started with "/sfsettings", the hardware
// cannot be changed. True when the user accepted it.
bool OpenSettingsDialog(QWidget* owner, TProgramSettings& settings, TCamera& camera, TMount& mount,
                        bool settingsOnly);
// The site's latitude and longitude, with the mount to read them from.
bool OpenLocationDialog(QWidget* owner, TProgramSettings& settings, TMount& mount);

// The polar alignment window (modeless, freed when closed), or the open one brought forward.
class TSolveQueue;
void OpenPolarAlignment(QWidget* owner, TProgramSettings& settings, TCamera& camera,
                        TMount& mount, TSolveQueue& queue);
// The pointing check (modeless).
void OpenPointingCheckWindow(QWidget* owner, TProgramSettings& settings, TCamera& camera,
                             TMount& mount, TSolveQueue& queue);

// The plain box for a window that is not part of this version yet ("<what> is not
// available yet.").
void ShowNotAvailable(const QString& what);
