#include "db/SolveLog.h"

#include "db/Database.h"

std::optional<TSolveLogRow> TDatabaseSolveLog::FindPreviousSolution(const QString& imagePath)
{
    try {
        TDatabase db(path_);
        TSolveLogRow row;
        if (db.FindPreviousSolution(imagePath, &row))
            return row;
    } catch (const TDatabaseError&) {
        // An unreadable log only costs the shortcut: the image is solved again.
    }
    return std::nullopt;
}

void TDatabaseSolveLog::LogSolveAttempt(const TSolveLogRow& row)
{
    TDatabase db(path_);
    db.LogSolveAttempt(row);
}
