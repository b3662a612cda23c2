#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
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

QString ProgramDataFolder()
{
    // The program's own file, even before (or without) a QCoreApplication; links resolved,
    // so /bin/orvane on a merged /usr still finds /usr/share/orvane.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString programFolder = QFileInfo(exe).absolutePath();
#ifdef ORVANE_BUILD_TREE
    // Only a program inside the build tree reads the build tree's copy: an installed program
    // never depends on a build tree that happens to be on the machine.
    const QString tree = QFileInfo(QStringLiteral(ORVANE_BUILD_TREE)).canonicalFilePath();
    if (!tree.isEmpty() && programFolder.startsWith(tree + QLatin1Char('/')))
        return tree + QStringLiteral("/share/orvane");
#endif
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/orvane"));
}

QString ProgramDataFile(const QString& name)
{
    return ProgramDataFolder() + QLatin1Char('/') + name;
}

}  // namespace Platform
