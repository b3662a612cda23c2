#pragma once
// The solve log as the solver sees it: one row per attempt, and the newest solution of an
// image that has not changed since. The solver is handed a TSolveLog; the database file
// behind TDatabaseSolveLog is only one way to keep it.
#include <QString>
#include <QStringList>

#include <optional>

// One SolverLog row. Numbers are those of the solution (0 for a failed attempt).
struct TSolveLogRow {
    QString FileName;          // full path of the image; the log keeps the name only
    int FocalLength = 0;       // mm used for the solve
    double PixelSize = 0;      // um used for the solve
    bool Solved = false;
    bool Aborted = false;
    int SolvedTime = 0;        // ms
    int CoordType = 1;         // epoch of the coordinates: 1 = J2000, 2 = JNow
    double RightAscension = 0; // degrees
    double Declination = 0;
    double Rotation = 0;
    double Scale = 0;          // "/px
    int Width = 0;
    int Height = 0;
    int FOVWidth = 0;          // arc minutes
    int FOVHeight = 0;
    bool Near = false;
    bool NearFailed = false;
    // The solution's header records (.wcs) as the solver wrote them; empty for a failed
    // attempt and for rows logged before the log kept them (orientation unknown).
    QStringList WcsRecords;
};

// A SolverLog row with where it sits: its id (0 for a row not stored), its solve group (0
// for none) and the file time it was logged with.
struct TStoredSolution {
    qint64 Id = 0;
    int IdGroup = 0;
    QString FileDateTime;
    TSolveLogRow Row;
};

class TSolveLog {
public:
    virtual ~TSolveLog() = default;
    // The newest solved row of this image, if the file has not changed since. Never
    // throws: a log that cannot be read only costs the shortcut.
    virtual std::optional<TSolveLogRow> FindPreviousSolution(const QString& imagePath) = 0;
    // Adds one row; a failure to write is not the solve's failure.
    virtual void LogSolveAttempt(const TSolveLogRow& row) = 0;
};

// The log kept in the program's database file. Each call opens its own connection, so one
// object serves every job, from any thread.
class TDatabaseSolveLog : public TSolveLog {
public:
    explicit TDatabaseSolveLog(const QString& databasePath) : path_(databasePath) {}
    std::optional<TSolveLogRow> FindPreviousSolution(const QString& imagePath) override;
    void LogSolveAttempt(const TSolveLogRow& row) override;

private:
    QString path_;
};
