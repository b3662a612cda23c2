#pragma once
// The windows the main window opens that live elsewhere in the program, reached through
// these functions so the main window does not depend on how each is built. A window that
// does not exist yet says so in a plain box and changes nothing.
class QString;
#include <QWidget>
class TCamera;
class TMount;
class TProgramSettings;
class TFormDuties;

// The settings dialog with the settings, the camera and the mount (and from it the advanced
// solver options). settingsOnly: the program was started with "/sfsettings", the hardware
// cannot be changed. True when the user accepted it.
bool OpenSettingsDialog(QWidget* owner, TProgramSettings& settings, TCamera& camera, TMount& mount,
                        bool settingsOnly);
// The site's latitude and longitude, with the mount to read them from.
bool OpenLocationDialog(QWidget* owner, TProgramSettings& settings, TMount& mount);

// The web service commands of the main menu, by the menu entry's object name
// (SelectLanguageMenu, UploadTranslationMenu, CheckUpdatesMenu, SupportMenu); false when
// the name is none of them. A language chosen is shown at once in the main window.
bool OpenServiceCommand(QWidget* owner, const QString& menuName, TProgramSettings& settings,
                        TFormDuties& mainWindow);
// The update check, also when the index wizard asks for a program update.
void OpenUpdateCheck(QWidget* owner, TProgramSettings& settings);

// The plain box for a window that is not part of this version yet ("<what> is not
// available yet.").
void ShowNotAvailable(const QString& what);
