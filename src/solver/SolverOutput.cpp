/*
 * Clears a solve result except its file name, and converts between optics and sky: field of view
 * from focal length, focal length from plate scale.
 */
#include "solver/SolverOutput.h"

#include <cmath>

void TSolverOutput::Reset()
{
    const QString keep = FileName;
    *this = TSolverOutput{};
    FileName = keep;
}

int FovArcmin(int focalLength, double dimension)
{
    if (focalLength == 0)
        return 0;
    // Truncated, not rounded: 23.5 mm behind 1000 mm gives 80.79, so 80 arc minutes.
    const double fov = dimension * 3438.0 / focalLength;
    return std::isfinite(fov) ? static_cast<int>(std::trunc(fov)) : 0;
}

int FocalFromScale(double scale, double pixelSize)
{
    if (scale == 0)
        return 0;
    // Rounded to the nearest millimetre: 3.76 um at 1.55 "/px gives 500.36, so 500 mm.
    const double focal = pixelSize * 206.26480624709637 / scale;
    if (!std::isfinite(focal) || std::fabs(focal) > 2147483647.0)
        return 0;
    return static_cast<int>(std::lround(focal));
}
