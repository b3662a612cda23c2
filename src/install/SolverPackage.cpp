#include "install/SolverPackage.h"

#include "install/IndexCatalogue.h"
#include "install/SystemPackages.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString markerPath(const TProgramSettings& s)
{
    return s.SolverRoot + "home/" + s.UserName + "/done";
}

bool writeText(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(text) == text.size();
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                            QFileDevice::ExeOther);
    return ok;
}

// The solver shell: finds the package root from its own location, so the folder can move.
// Orvane starts it in a process group of its own and has the kernel send it SIGTERM when
// Orvane dies; it then ends its whole group, so no solver outlives the program. (bash
// runs the trap while it waits for a background child, not while a foreground one runs.)
const QByteArray LauncherScript =
    "#!/bin/bash\n"
    "# Solver shell of Orvane's solver package: the system's bash with HOME and TMPDIR\n"
    "# inside the package, so a login shell never reads the user's own profile.\n"
    "root=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
    "HOME=\"$root/home/$(id -un)\"\n"
    "TMPDIR=\"$root/tmp\"\n"
    "export HOME TMPDIR\n"
    "trap 'trap - TERM; kill -TERM 0' TERM\n"
    "/bin/bash \"$@\" &\n"
    "wait $!\n";

QByteArray solverConfig(const TProgramSettings& s)
{
    return "# Orvane solver configuration\n"
           "inparallel\n"
           "add_path " + s.IndexFolder.toUtf8() + "\n"
           "autoindex\n";
}

// Debian's Tycho-2 file name -> the series name the program looks for.
QString seriesName(const QString& fileName)
{
    static const QRegularExpression tycho(QStringLiteral("^index-tycho2-(\\d\\d)\\.littleendian\\.fits$"));
    static const QRegularExpression series(QStringLiteral("^index-4[12]\\d\\d(-\\d+)?\\.fits$"));
    if (const auto m = tycho.match(fileName); m.hasMatch())
        return "index-41" + m.captured(1) + ".fits";
    if (series.match(fileName).hasMatch())
        return fileName;
    return {};
}

}  // namespace

QString SystemSolveField()
{
    return QStandardPaths::findExecutable(QStringLiteral("solve-field"));
}

QStringList SystemIndexFolders()
{
    const QString env = qEnvironmentVariable("ORVANE_SYSTEM_INDEX_DIRS");
    if (qEnvironmentVariableIsSet("ORVANE_SYSTEM_INDEX_DIRS"))
        return env.split(':', Qt::SkipEmptyParts);
    return {QStringLiteral("/usr/share/astrometry"), QStringLiteral("/usr/local/share/astrometry")};
}

bool IsSolverInstalled(const TProgramSettings& settings)
{
    if (QFileInfo::exists(markerPath(settings)))
        return true;
    const QString old = settings.SolverRoot + "opt/ansvr";
    if (!QFileInfo::exists(old + "/done"))
        return false;
    // The new marker is written first (into its home folder, made when missing); only a
    // written marker lets the old layout go. Otherwise the package does not count as
    // installed and the old marker stays for the next try.
    const QString marker = markerPath(settings);
    if (!QDir().mkpath(QFileInfo(marker).path()) || !QFile::copy(old + "/done", marker))
        return false;
    QDir(old).removeRecursively();
    return true;
}

TResult InstallSolverPackage(const TProgramSettings& settings)
{
    if (SystemSolveField().isEmpty()) {
        return TResult::Failure(QStringLiteral(
            "Astrometry.net solve-field was not found.\r\rInstall the Debian package "
            "astrometry.net (sudo apt-get install astrometry.net) and start again."));
    }
    const QString root = settings.SolverRoot;
    const QString home = root + "home/" + settings.UserName;
    for (const QString& folder : {root + "bin", root + "etc", settings.IndexFolder,
                                  root + "temp", root + "tmp", home}) {
        if (!QDir().mkpath(folder)) {
            return TResult::Failure("Cannot create folder\r" + folder +
                                    "\r\rTry again by launching the program as Administrator.");
        }
    }
    if (!writeText(root + "bin/bash", LauncherScript, true) ||
        !writeText(root + "etc/astrometry.cfg", solverConfig(settings)) ||
        !writeText(home + "/done", "done\n")) {
        return TResult::Failure("Cannot write the solver package in\r" + root);
    }
    return {};
}

bool RefreshSolverLauncher(const TProgramSettings& settings)
{
    const QString path = settings.SolverRoot + "bin/bash";
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == LauncherScript)
        return true;
    current.close();
    return writeText(path, LauncherScript, true);
}

namespace {

// An older, separately installed solver package kept its files in cygwin_ansvr: its 4200
// files move over (or are copied while that package is still installed), and its folder
// goes once the package is gone and none of its index files is left behind.
void migrateOlderPackage(const TProgramSettings& settings)
{
    const QString oldRoot = settings.LocalAppDataFolder + "/cygwin_ansvr";
    const QString oldData = oldRoot + "/usr/share/astrometry/data";
    if (!QFileInfo(oldRoot).isDir())
        return;
    const bool stillInstalled = IsProgramInstalled(QStringLiteral("astrometry.net local solver"));
    if (!IndexFilesInFolder(settings.IndexFolder) && IndexFilesInFolder(oldData)) {
        QDir().mkpath(settings.IndexFolder);
        const QDir dir(oldData);
        for (const QString& name : dir.entryList({QStringLiteral("index-42*.fits")}, QDir::Files)) {
            const QString target = settings.IndexFolder + '/' + name;
            if (stillInstalled)
                QFile::copy(dir.filePath(name), target);
            else
                QFile::rename(dir.filePath(name), target);
        }
    }
    if (!stillInstalled && QDir(oldData).entryList({QStringLiteral("index-4*.fits")}, QDir::Files).isEmpty())
        QDir(oldRoot).removeRecursively();
}

}  // namespace

int MigrateOldSolverIndexes(const TProgramSettings& settings)
{
    if (IndexFilesInFolder(settings.IndexFolder))
        return 0;
    migrateOlderPackage(settings);
    if (IndexFilesInFolder(settings.IndexFolder))
        return 0;
    return LinkSystemIndexFiles(settings);
}

int LinkSystemIndexFiles(const TProgramSettings& settings)
{
    QDir().mkpath(settings.IndexFolder);
    int linked = 0;
    for (const QString& folder : SystemIndexFolders()) {
        const QDir dir(folder);
        for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("index-*.fits")}, QDir::Files)) {
            const QString name = seriesName(info.fileName());
            const QString target = settings.IndexFolder + '/' + name;
            if (name.isEmpty() || info.size() == 0 || IndexFilePresent(target))
                continue;
            QFile::remove(target);  // an empty file or a broken link
            if (QFile::link(info.absoluteFilePath(), target))
                ++linked;
        }
    }
    return linked;
}

int LinkedSystemIndexFiles(const TProgramSettings& settings)
{
    QStringList systemFolders;
    for (const QString& folder : SystemIndexFolders())
        systemFolders.append(QDir(folder).canonicalPath());
    int linked = 0;
    const QDir dir(settings.IndexFolder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("index-*.fits")}, QDir::Files)) {
        if (!info.isSymLink() || !IndexFilePresent(info.filePath()))
            continue;
        const QString target = QFileInfo(info.canonicalFilePath()).path();
        if (systemFolders.contains(target))
            ++linked;
    }
    return linked;
}
