#include "platform/Paths.h"

#include <QDir>
#include <QSysInfo>
#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

namespace Platform {

namespace {

QString homeOverride(const char* sub)
{
    const QString home = qEnvironmentVariable("ORVANE_HOME");
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + '/' + QLatin1String(sub));
}

QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + '/' + QLatin1String(fallbackBelowHome));
}

}  // namespace

QString ConfigFolder()
{
    const QString over = homeOverride("config");
    return over.isEmpty() ? xdgFolder("XDG_CONFIG_HOME", ".config") : over;
}

QString LocalAppDataFolder()
{
    const QString over = homeOverride("data");
    return over.isEmpty() ? xdgFolder("XDG_DATA_HOME", ".local/share") : over;
}

QString UserName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("user") : user;
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

}  // namespace Platform
