#include "app/SolveHistory.h"

#include "db/Database.h"
#include "settings/ProgramSettings.h"

bool TSolveHistory::HasSolution(const QString& imagePath) const
{
    return TDatabase(settings_.DatabasePath()).FindPreviousSolution(imagePath, nullptr);
}

bool TSolveHistory::NoSolvedImages() const
{
    return TDatabase(settings_.DatabasePath()).NoSolvedImages();
}

void TSolveHistory::Forget(const QString& imagePath) const
{
    // An empty path would clear every row: that is ForgetAll's, said out loud.
    if (!imagePath.isEmpty())
        TDatabase(settings_.DatabasePath()).ClearFileSolverLog(imagePath);
}

void TSolveHistory::ForgetAll() const
{
    TDatabase(settings_.DatabasePath()).ClearFileSolverLog(QString());
}
