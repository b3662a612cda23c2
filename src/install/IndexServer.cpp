#include "install/IndexServer.h"

#include "settings/ProgramSettings.h"

#include <QSettings>

QString IndexServerAddress(const TProgramSettings& settings)
{
    Q_UNUSED(settings);
    const QSettings store(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
    return store.value(QStringLiteral("Settings/IndexServer")).toString().trimmed();
}
