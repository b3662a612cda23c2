#pragma once
// The local database ReduzEdevod.db in DataFolder: the log of solve attempts, the batch
// groups, the translations and the catalogue of index series.
//
// Light and short-lived: create one per operation or window; each instance has its own
// connection to the same file. Every statement with outside values is parameterised.
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "db/DatabaseError.h"
#include "db/SolveLog.h"

#include <optional>

// One row of the index series catalogue, as stored.
struct TTabIndexRow {
    int Id = 0;  // the 4100 series is stored as 9999 so that it sorts last
    int Files = 0;
    double FromArcMin = 0;
    double ToArcMin = 0;
    qint64 FileSize = 0;  // bytes of one file of the series
};

// One alignment star with its constellation (TabStarAlign joined to TabConstell).
struct TStarAlignRow {
    int Id = 0;
    double RA = 0;   // degrees, J2000
    double Dec = 0;  // degrees, J2000
    QString Name;
    QString Constellation;      // IAU code, three letters
    QString ConstellationName;  // from TabConstell
    double Magnitude = 0;       // V
};

class TDatabase {
public:
    // databasePath: the file (TProgramSettings::DatabasePath() for the program's own);
    // its folder is created on first use.
    explicit TDatabase(const QString& databasePath);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    QString DatabasePath() const { return path_; }

    // Brings the database to the current schema; creates and fills TabIndex (and its 9999
    // row) when missing.
    void UpgradeSchema();

    // Inserts one SolverLog row; false instead of raising on any error. A database held by
    // another connection is waited for up to two minutes (the other operations give up
    // after two seconds): call it off the event loop.
    bool LogSolveAttempt(const TSolveLogRow& row);

    // Newest solved row of this file name (no folder), its current modification time and its
    // size (rows logged before sizes were kept match by name and time);
    // fills row (when given; FileName is the path asked for) and returns true on a hit.
    // Throws TDatabaseError.
    bool FindPreviousSolution(const QString& imagePath, TSolveLogRow* row);
    // True when SolverLog has no solved row. Throws TDatabaseError.
    bool NoSolvedImages();
    // Forgets the stored solution of one file (its newest solved row), or of every row
    // for an empty path. A file without a solved row clears nothing. Throws TDatabaseError.
    void ClearFileSolverLog(const QString& imagePath);
    // Inserts a GroupSolverLog row and returns the largest Id. Throws TDatabaseError.
    int NewSolveGroup();
    // The stored solution of a file as the batch list shows it: the newest solved row of
    // its name and current modification time, with the row's id and group. Throws
    // TDatabaseError.
    std::optional<TStoredSolution> FindStoredSolution(const QString& imagePath);
    // Puts one SolverLog row into a solve group. Throws TDatabaseError.
    void SetSolveGroup(qint64 id, int group);

    // The solve attempts grouped by version, focal length, image size and outcome, with the
    // average solve time and the count: the columns StatisticsColumns names, each cell as
    // text (booleans "True"/"False"). Throws TDatabaseError.
    QList<QStringList> SolveStatistics();
    static const QStringList StatisticsColumns;

    // The rows of TabIndex ordered by Id. Throws TDatabaseError (no TabIndex, say).
    QList<TTabIndexRow> ReadTabIndex();

    // Every alignment star with its constellation's name, by constellation code, then Id.
    // Throws TDatabaseError.
    QList<TStarAlignRow> ReadStarAlign();
    // The alignment stars of one constellation, faintest first. Throws TDatabaseError.
    QList<TStarAlignRow> ReadStarConst(const QString& constellation);

    // The form in which FileDateTime is stored and compared.
    static QString FileDateTimeText(const QString& imagePath);

private:
    QSqlDatabase& Connection();  // opens on first use
    QSqlDatabase& OpenConnection();  // Connection(), or TDatabaseError when it is not open
    bool Probe(const QString& sql);
    void ExecIgnoringFailure(const QString& sql);
    void CreateTabIndex();
    // TabStarAlign and TabConstell from the tables shipped inside the program
    // (StarAlignTables.cpp), each all or nothing.
    void CreateStarAlignTables();
    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
};
