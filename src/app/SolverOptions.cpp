#include "app/SolverOptions.h"

#include "settings/ProgramSettings.h"

#include <QtGlobal>

#include <cmath>

int ProposedNearRadius(double lastRadius, double lastFovArcmin)
{
    double radius = DesignNearRadius;
    if (lastRadius != 0)
        radius = lastRadius;
    else if (lastFovArcmin != 0)
        radius = std::floor(lastFovArcmin / 60.0 + 0.999);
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
