#pragma once
// The windows the main window opens that live elsewhere in the program, reached through
// these functions so the main window does not depend on how each is built. A window that
// does not exist yet says so in a plain box and changes nothing.
#include "solver/NearHint.h"

#include <QWidget>

#include <optional>

class QString;
class TCamera;
class TMount;
class TProgramSettings;
class TSession;
class TSettingsStore;
class TSolveQueue;
class QLineEdit;
class TFormDuties;

// The settings dialog with the settings, the camera and the mount (and from it the advanced
// solver options). settingsOnly: the program was started with "/sfsettings", the hardware
// cannot be changed. True when the user accepted it.
bool OpenSettingsDialog(QWidget* owner, TSettingsStore& store, TCamera& camera, TMount& mount,
                        bool settingsOnly);
// The site's latitude and longitude, with the mount to read them from.
bool OpenLocationDialog(QWidget* owner, TSettingsStore& store, TMount& mount);

// The polar alignment window (modeless, freed when closed), or the open one brought forward.
class TSolveQueue;
void OpenPolarAlignment(QWidget* owner, TSession& session);
// "Sequence analysis": the batch of a folder, its jobs in the queue beside the others.
// sessionHint: where the files after the first search until one of them is solved.
void OpenBatchWindow(QWidget* owner, TSettingsStore& store, TSolveQueue& queue,
                     const std::optional<TNearHint>& sessionHint = std::nullopt);
// The settings assistant; when it stores new optics, fileEdit (the main window's file field,
// may be nullptr) shows the image it used. True when the settings were changed.
bool OpenSettingsAssistant(QWidget* owner, TSettingsStore& store, TSolveQueue& queue,
                           QLineEdit* fileEdit);
// The window of a main-window menu entry that opens through this file, by the entry's name
// ("SequenceMenu", "AssistantMenu"); false for any other entry.
bool OpenMenuWindow(QWidget* owner, const QString& menuName, TSettingsStore& store,
                    TSolveQueue& queue, QLineEdit* fileEdit,
                    const std::optional<TNearHint>& sessionHint = std::nullopt);
// The web service commands of the main menu, by the menu entry's object name
// (SelectLanguageMenu, UploadTranslationMenu, CheckUpdatesMenu, SupportMenu); false when
// the name is none of them. A language chosen, or downloaded anew by the update check, is
// shown at once in the main window.
bool OpenServiceCommand(QWidget* owner, const QString& menuName, TSettingsStore& store,
                        TFormDuties& mainWindow);
// The update check, also when the index wizard asks for a program update.
void OpenUpdateCheck(QWidget* owner, TSettingsStore& store);

// The plain box for a window that is not part of this version yet ("<what> is not
// available yet.").
void ShowNotAvailable(const QString& what);
