#pragma once
// A batch folder that keeps the solver busy: a first field that solves, then random stars
// that the solver searches for a long while. Stop tests stop it midway.
#include "../solver/SolverSetup.h"

// Makes <home>/busy with a_first.fits and b_random1.fits ... b_random<count>.fits; sets the
// optics of the first field. Returns the folder, empty when a file could not be written.
inline QString MakeBusyFolder(TSolverSetup& setup, int count, quint32 seed)
{
    const QString folder = setup.Path("busy");
    if (!QDir().mkpath(folder)
        || setup.RenderField("busy/a_first.fits", 56.75, 24.12, 5.0, 0, 1200, 900, "fits16").isEmpty())
        return QString();
    setup.Settings.FocalLength = setup.FocalFor(5.0);
    for (int i = 1; i <= count; ++i)
        if (!TestData::WriteRandomStarField(folder + QString("/b_random%1.fits").arg(i), 1600, 1200, 400, seed + i))
            return QString();
    return folder;
}
