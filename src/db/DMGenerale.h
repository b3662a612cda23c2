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

#include "db/SolveLog.h"

// One row of the index series catalogue, as stored.
struct TTabIndexRow {
    int Id = 0;  // the 4100 series is stored as 9999 so that it sorts last
    int Files = 0;
    double FromArcMin = 0;
    double ToArcMin = 0;
    qint64 FileSize = 0;  // bytes of one file of the series
};

class TDMGenerale {
public:
    // databasePath: the file (TProgramSettings::DatabasePath() for the program's own);
    // its folder is created on first use.
    explicit TDMGenerale(const QString& databasePath);
    ~TDMGenerale();
    TDMGenerale(const TDMGenerale&) = delete;
    TDMGenerale& operator=(const TDMGenerale&) = delete;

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

    // The rows of TabIndex ordered by Id. Throws TDatabaseError (no TabIndex, say).
    QList<TTabIndexRow> ReadTabIndex();

    // The form in which FileDateTime is stored and compared.
    static QString FileDateTimeText(const QString& imagePath);

private:
    QSqlDatabase& Connection();  // opens on first use
    QSqlDatabase& OpenConnection();  // Connection(), or TDatabaseError when it is not open
    bool Probe(const QString& sql);
    void ExecIgnoringFailure(const QString& sql);
    void CreateTabIndex();
    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
};

// A database error passed on to the caller of the operations that raise.
struct TDatabaseError {
    QString Text;
};
