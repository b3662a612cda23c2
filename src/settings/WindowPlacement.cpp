/*
 * Reads and writes window positions and sizes in an INI file under the group Coords, keyed by
 * WindowPlacementKey, for the window layer to apply. On restore, a missing position is filled by
 * centring the window on the screen. Stored reports whether both Top and Left came from the file.
 */
#include "settings/WindowPlacement.h"

#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString CoordsGroup = QStringLiteral("Coords");

// Returns true whenever the key exists, even if its text is not an integer, so the caller does not
// centre a window over an unreadable value. The field changes only on a successful parse.
bool readInt(const QSettings& store, const QString& name, int& field)
{
    if (!store.contains(name))
        return false;
    bool ok = false;
    const int value = store.value(name).toString().trimmed().toInt(&ok);
    if (ok)
        field = value;
    return true;  // the value exists, readable or not
}

}  // namespace

QString WindowPlacementKey(const QString& componentName)
{
    // The match is case-sensitive, so "SettingsForm" gives "Settings" but "Settingsform" stays as
    // it is.
    if (componentName.endsWith(QLatin1String("Form"), Qt::CaseSensitive))
        return componentName.left(componentName.size() - 4);
    return componentName;
}

void RestoreWindowPlacement(TWindowPlacement& window)
{
    const QSettings store(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
    const QString key = CoordsGroup + QLatin1Char('/') + WindowPlacementKey(window.ComponentName);

    window.Stored = true;
    if (!readInt(store, key + QStringLiteral("_Top"), window.Top)) {
        // Centring example: a screen height of 1080 and a window height of 400 give Top = 540 -
        // 200 = 340.
        window.Top = window.ScreenHeight / 2 - window.Height / 2;
        window.Stored = false;
    }
    if (!readInt(store, key + QStringLiteral("_Left"), window.Left)) {
        window.Left = window.ScreenWidth / 2 - window.Width / 2;
        window.Stored = false;
    }

    if (!window.DialogStyle && !window.MainWindow) {
        readInt(store, key + QStringLiteral("_Width"), window.SavedWidth);
        readInt(store, key + QStringLiteral("_Height"), window.SavedHeight);
    }
}

void SaveWindowPlacement(const TWindowPlacement& window)
{
    const QString path = TProgramSettings::CoordsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings store(path, QSettings::IniFormat);
    store.beginGroup(CoordsGroup);
    const QString key = WindowPlacementKey(window.ComponentName);
    store.setValue(key + QStringLiteral("_Top"), window.Top);
    store.setValue(key + QStringLiteral("_Left"), window.Left);
    if (!window.DialogStyle) {
        store.setValue(key + QStringLiteral("_Width"), window.Width);
        store.setValue(key + QStringLiteral("_Height"), window.Height);
    }
    store.endGroup();
}
