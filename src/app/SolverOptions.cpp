/*
 * Computes what the near-solve window proposes and steps by, and takes a solver command template
 * apart or rebuilds it around its solver folder. The folder is the first solverPathEnd - 1
 * characters of the template, and the rest from there on is what a new folder is put in front of.
 * SolverFolderRefusal tries a typed folder on a copy of the settings, so the caller's settings are
 * never changed.
 */
#include "app/SolverOptions.h"

#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

#include <QtGlobal>

#include <cmath>

int ProposedNearRadius(double lastRadius, double lastFovArcmin)
{
    // Example: with no last radius and a last field of 95 arc minutes, floor(95 / 60 + 0.999) =
    // floor(2.582) = 3 degrees; adding 0.999 before floor rounds any fraction up, while an exact
    // 120 arc minutes stays 2.
    double radius = DesignNearRadius;
    if (lastRadius != 0)
        radius = lastRadius;
    else if (lastFovArcmin != 0)
        radius = std::floor(lastFovArcmin / 60.0 + 0.999);
    // A NaN or infinite input passes both zero checks, so it falls back to the design value before
    // rounding and bounding.
    if (!std::isfinite(radius))
        radius = DesignNearRadius;
    return int(qBound<double>(MinNearRadius, std::round(radius), MaxNearRadius));
}

int NearRadiusIncrement(int position)
{
    if (position <= 9)
        return 1;
    if (position <= 49)
        return 5;
    return 10;
}

QString SolverFolderOf(const QString& cmdLine, int solverPathEnd)
{
    // Zero or less means the template has no known folder part, which gives an empty folder.
    return solverPathEnd > 0 ? cmdLine.left(solverPathEnd - 1) : QString();
}

QString DefaultSolverFolder()
{
    return DefaultCmdLine.left(DefaultCmdLine.indexOf(SolverShellMarker));
}

QString CmdLineWithFolder(const QString& folder, const QString& cmdLine, int solverPathEnd)
{
    if (folder.isEmpty() || solverPathEnd <= 0)
        return cmdLine;
    return folder + cmdLine.mid(solverPathEnd - 1, 1024);
}

QString SolverFolderRefusal(const TProgramSettings& settings, const QString& folder)
{
    const QString current = SolverFolderOf(settings.CmdLine, settings.SolverPathEnd);
    // The default folder is where the first start installs the package, and the template's
    // --config names it.
    if (folder.isEmpty() || folder == current || folder == DefaultSolverFolder())
        return QString();
    // The copy takes the new template, and rebuilding its command and folders resolves it as the
    // solver would; reading the folder back catches a template that could not hold it.
    TProgramSettings probe = settings;
    probe.CmdLine = CmdLineWithFolder(folder, settings.CmdLine, settings.SolverPathEnd);
    probe.EnsureSolverCommand();
    probe.ComputeFolders();
    if (SolverFolderOf(probe.CmdLine, probe.SolverPathEnd) != folder)
        return "The solver folder cannot be written into the command template:\r" + folder;
    // Resolved as the solver will see it (<LocalAppData> and the like replaced).
    const QString root = probe.SolverRoot;
    if (!QFileInfo(root).isDir())
        return "The folder does not exist:\r" + root + "\r\rNothing was changed.";
    if (!IsSolverInstalled(probe))
        return "The folder holds no installed Astrometry.net package:\r" + root +
               "\r\rInstall the package there first, or choose its folder. Nothing was changed.";
    return QString();
}
