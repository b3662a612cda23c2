/*
 * Wraps the program's SQLite file through a Qt connection that belongs to one instance and opens
 * on first use in Connection. UpgradeSchema probes each table and column and creates or adds what
 * is missing, filling TabIndex from the installed catalogue. The solve log is written by
 * LogSolveAttempt, which returns false on error. It is looked up by file name, local modification
 * time and size. The other operations throw TDatabaseError.
 */
#include "db/Database.h"

#include "platform/AppVersion.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <atomic>

namespace {

// How long a statement waits for a lock held by another connection before it fails.
constexpr int BusyTimeoutMs = 2000;
// A solve attempt's row is written off the event loop: it waits out another program's
// transaction far longer rather than being lost.
constexpr int LogBusyTimeoutMs = 120000;

// Only the original columns. FileName, FileDateTime, IdGroup, CoordType, FileSize and WcsHeader
// are added by UpgradeSchema, and InsertSolveRow needs all of them, so the upgrade must run before
// a row is logged.
const QString SolverLogCreate = QStringLiteral(
    "CREATE TABLE [SolverLog] (\n"
    "[Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "[DateTime] DATETIME NOT NULL DEFAULT current_timestamp,\n"
    "[FocalLength] INTEGER NOT NULL,\n"
    "[PixelSize] FLOAT NOT NULL,\n"
    "[Solved] BOOLEAN NOT NULL,\n"
    "[Aborted] BOOLEAN NOT NULL,\n"
    "[SolvedTime] INTEGER NOT NULL,\n"
    "[RightAscension] FLOAT NOT NULL,\n"
    "[Declination] FLOAT NOT NULL,\n"
    "[Rotation] FLOAT NOT NULL,\n"
    "[Scale] FLOAT NOT NULL,\n"
    "[Width] INTEGER NOT NULL,\n"
    "[Height] INTEGER NOT NULL,\n"
    "[FOVWidth] INTEGER NOT NULL,\n"
    "[FOVHeight] INTEGER NOT NULL,\n"
    "[Near] BOOLEAN NOT NULL,\n"
    "[NearFailed] BOOLEAN NOT NULL,\n"
    "[Version] VARCHAR(10) NOT NULL);");

const QString TabLangCreate = QStringLiteral(
    "CREATE TABLE [TabLang] (\n"
    "[Id] INTEGER NOT NULL PRIMARY KEY,\n"
    "[Language] NVARCHAR(80) NOT NULL);");

const QString TabFormCreate = QStringLiteral(
    "CREATE TABLE [TabForm] (\n"
    "[Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "[Name] VARCHAR(40));");

const QString TabTextCreate = QStringLiteral(
    "CREATE TABLE [TabText] (\n"
    "[Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "[IdForm] INTEGER NOT NULL CONSTRAINT [TabTextIdForm] REFERENCES [TabForm]([Id]) ON DELETE CASCADE ON UPDATE CASCADE,\n"
    "[IdLang] INTEGER NOT NULL CONSTRAINT [TabTextIdLang] REFERENCES [TabLang]([Id]) ON DELETE CASCADE ON UPDATE CASCADE,\n"
    "[Control] VARCHAR(40),\n"
    "[ControlText] NTEXT);");

const QString GroupSolverLogCreate = QStringLiteral(
    "CREATE TABLE [GroupSolverLog] (\n"
    "[Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "[StartDateTime] DATETIME NOT NULL);");

// Id is a plain primary key, not autoincrement: the ids come from the catalogue file.
const QString TabIndexCreate = QStringLiteral(
    "CREATE TABLE [TabIndex] ([Id] INTEGER NOT NULL PRIMARY KEY, [Files] INTEGER NOT NULL, "
    "[FromArcMin] FLOAT NOT NULL, [ToArcMin] FLOAT NOT NULL, [FileSize] INTEGER NOT NULL);");

// The index catalogue installed with the program.
const QString TabIndexFileName = QStringLiteral("TabIndex.csv");

const QString InsertSolveRow = QStringLiteral(
    "Insert into SolverLog (FileName, FileDateTime, FocalLength, PixelSize, Solved, Aborted, "
    "SolvedTime, CoordType, RightAscension, Declination, Rotation, Scale, Width, Height, "
    "FOVWidth, FOVHeight, Near, NearFailed, Version, WcsHeader, FileSize) Values (:FileName, "
    ":FileDateTime, :FocalLength, :PixelSize, :Solved, :Aborted, :SolvedTime, :CoordType, "
    ":RightAscension, :Declination, :Rotation, :Scale, :Width, :Height, :FOVWidth, :FOVHeight, "
    ":Near, :NearFailed, :Version, :WcsHeader, :FileSize)");

// A row logged before sizes were kept (FileSize null) matches on name and time alone. A file whose
// size cannot be read binds NULL, which "FileSize = NULL" never equals, so it matches only such
// older rows.
const QString PreviousSolution = QStringLiteral(
    "Select * From SolverLog Where FileName = :FileName and FileDateTime = :FileDateTime "
    "and (FileSize is null or FileSize = :FileSize) and Solved = 1 Order by Id desc");

const QString LastSolvedRow = QStringLiteral(
    "Select Id From SolverLog Where FileName = :FileName and Solved = 1 Order by Id desc");

// The row is kept and only its link to the file is cleared, so it stops matching PreviousSolution
// but still counts in the statistics. Binding 0 clears every row.
const QString ClearFileLink = QStringLiteral(
    "Update SolverLog Set FileName = null, FileDateTime = null Where Id = :Id or :Id = 0");

const QString CountSolved =
    QStringLiteral("Select count(*) as Conto From SolverLog Where Solved = 1");

const QString NewGroup =
    QStringLiteral("Insert into GroupSolverLog (StartDateTime) Values (:StartDateTime)");

const QString SetGroup =
    QStringLiteral("Update SolverLog Set IdGroup = :IdGroup Where Id = :Id");

const QString NewestGroup =
    QStringLiteral("Select cast(max(Id) as integer) as Id From GroupSolverLog");

// The header records kept as one text, a record a line; null when there are none.
QVariant WcsHeaderText(const QStringList& records)
{
    // A list is joined with newlines; an empty list is stored as null, and null or empty text is
    // read back as an empty list.
    return records.isEmpty() ? QVariant() : QVariant(records.join(QLatin1Char('\n')));
}

QStringList WcsHeaderRecords(const QVariant& stored)
{
    const QString text = stored.toString();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// SQLITE_BUSY or SQLITE_LOCKED, primary or extended code: another connection holds the file.
bool IsLockError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The mask keeps the primary code of an extended one, e.g. 517 & 0xff = 5.
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

QString ErrorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Database error") : text;
}

// The size of the image file in bytes, NULL when it cannot be read.
QVariant fileSizeOrNull(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? QVariant(info.size()) : QVariant();
}

// A text parameter that is stored as NULL when empty.
QVariant TextOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The values of the current SolverLog row of a query.
TSolveLogRow readSolveRow(const QSqlQuery& query, const QString& imagePath)
{
    // Columns are read by name, so the order of "Select *" does not matter.
    const auto value = [&query](const char* column) {
        return query.value(QString::fromLatin1(column));
    };
    TSolveLogRow row;
    // FileName is the path asked for, not the bare name that is stored.
    row.FileName = imagePath;
    row.FocalLength = value("FocalLength").toInt();
    row.PixelSize = value("PixelSize").toDouble();
    row.Solved = value("Solved").toInt() != 0;
    row.Aborted = value("Aborted").toInt() != 0;
    row.SolvedTime = value("SolvedTime").toInt();
    row.CoordType = value("CoordType").toInt();
    row.RightAscension = value("RightAscension").toDouble();
    row.Declination = value("Declination").toDouble();
    row.Rotation = value("Rotation").toDouble();
    row.Scale = value("Scale").toDouble();
    row.Width = value("Width").toInt();
    row.Height = value("Height").toInt();
    row.FOVWidth = value("FOVWidth").toInt();
    row.FOVHeight = value("FOVHeight").toInt();
    row.Near = value("Near").toInt() != 0;
    row.NearFailed = value("NearFailed").toInt() != 0;
    row.WcsRecords = WcsHeaderRecords(value("WcsHeader"));
    return row;
}

}  // namespace

TDatabase::TDatabase(const QString& databasePath)
    : path_(databasePath)
{
    // The address makes names distinct among live instances, and the counter keeps them distinct
    // when an address is reused. Qt needs a distinct name for each connection.
    static std::atomic<quint64> serial{0};
    connectionName_ = QStringLiteral("TDatabase-%1-%2")
                          .arg(quintptr(this), 0, 16)
                          .arg(serial.fetch_add(1) + 1);
}

TDatabase::~TDatabase()
{
    // db_ is emptied before removeDatabase so that no handle to the connection is still held when
    // Qt removes it.
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

QSqlDatabase& TDatabase::Connection()
{
    // The connection is registered once per instance; later calls only retry the open.
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!db_.isOpen()) {
        // The folder may not exist yet on a first run; the open reports what still fails.
        const QString folder = QFileInfo(path_).absolutePath();
        if (!path_.isEmpty())
            QDir().mkpath(folder);
        db_.setDatabaseName(path_);
        // The busy timeout is a connect option, so it has to be set before open to take effect.
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        // The result is not checked here: callers look at isOpen, and OpenConnection turns a
        // failure into TDatabaseError.
        db_.open();
    }
    return db_;
}

QString TDatabase::FileDateTimeText(const QString& imagePath)
{
    const QFileInfo info(imagePath);
    if (!info.exists())
        return QString();
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return QString();
    // Local time to the millisecond, compared as exact text, so a file touched even a millisecond
    // later no longer matches its stored solution.
    return modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Runs one probe: opened and closed at once. Throws when the database is held by another
// connection, since every later step would only wait for the same lock again.
bool TDatabase::Probe(const QString& sql)
{
    if (!Connection().isOpen())
        return false;
    QSqlQuery query(db_);
    const bool ok = query.exec(sql);
    const QSqlError error = query.lastError();
    // finish releases the statement's hold on the file before the create or alter that may follow.
    query.finish();
    if (!ok && IsLockError(error))
        throw TDatabaseError{ErrorText(error)};
    return ok;
}

// Runs a statement whose failure is of no consequence (the schema simply stays as it is).
void TDatabase::ExecIgnoringFailure(const QString& sql)
{
    if (!Connection().isOpen())
        return;
    QSqlQuery query(db_);
    query.exec(sql);
    query.finish();
}

// Creates TabIndex and fills it from the installed catalogue, all or nothing.
void TDatabase::CreateTabIndex()
{
    QFile file(Platform::ProgramDataFile(TabIndexFileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Orvane: cannot read the index catalogue %s: %s", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
        return;
    }
    QTextStream in(&file);
    struct Row {
        qlonglong Id, Files;
        double From, To;
        qlonglong Size;
    };
    QList<Row> rows;
    bool header = true;
    while (!in.atEnd()) {
        // Blank lines and lines starting with "#" are skipped, and the first remaining line is
        // taken as the header.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (header) {  // Id,Files,FromArcMin,ToArcMin,FileSize
            header = false;
            continue;
        }
        const QStringList f = line.split(u',');
        // A malformed line ends the import before anything is written, so a bad catalogue leaves
        // no TabIndex at all.
        if (f.size() != 5)
            return;
        bool ok[5];
        rows.append({f[0].trimmed().toLongLong(&ok[0]), f[1].trimmed().toLongLong(&ok[1]),
                     f[2].trimmed().toDouble(&ok[2]), f[3].trimmed().toDouble(&ok[3]),
                     f[4].trimmed().toLongLong(&ok[4])});
        for (bool b : ok)
            if (!b)
                return;
    }
    // With no data rows no table is created, and the later query for Id 9999 in UpgradeSchema
    // throws.
    if (rows.isEmpty())
        return;

    QSqlDatabase& db = Connection();
    if (!db.isOpen() || !db.transaction())
        return;
    bool ok = true;
    {
        QSqlQuery query(db);
        ok = query.exec(TabIndexCreate);
        query.finish();
        if (ok)
            ok = query.prepare(QStringLiteral(
                "Insert into TabIndex (Id, Files, FromArcMin, ToArcMin, FileSize) "
                "values (:Id, :Files, :FromArcMin, :ToArcMin, :FileSize)"));
        for (const Row& r : rows) {
            if (!ok)
                break;
            query.bindValue(QStringLiteral(":Id"), r.Id);
            query.bindValue(QStringLiteral(":Files"), r.Files);
            query.bindValue(QStringLiteral(":FromArcMin"), r.From);
            query.bindValue(QStringLiteral(":ToArcMin"), r.To);
            query.bindValue(QStringLiteral(":FileSize"), r.Size);
            ok = query.exec();
        }
        query.finish();
    }
    if (!ok || !db.commit())
        db.rollback();
}

void TDatabase::UpgradeSchema()
{

    // Each probe throws when another connection holds the file, which ends the upgrade part-way.
    // Steps already done stay, and the next run finishes the rest, since each step first checks
    // for its own table or column.
    if (!Probe(QStringLiteral("Select count(Id) from SolverLog")))
        ExecIgnoringFailure(SolverLogCreate);
    if (!Probe(QStringLiteral("Select count(Id) from TabLang")))
        ExecIgnoringFailure(TabLangCreate);
    if (!Probe(QStringLiteral("Select count(Id) from TabForm")))
        ExecIgnoringFailure(TabFormCreate);
    if (!Probe(QStringLiteral("Select count(Id) from TabText")))
        ExecIgnoringFailure(TabTextCreate);
    // Follows the TabLang step, so the column is added to a table that exists.
    if (!Probe(QStringLiteral("Select Credits from TabLang")))
        ExecIgnoringFailure(QStringLiteral("ALTER TABLE [TabLang] ADD COLUMN Credits NVARCHAR(255);"));
    // Runs before the Id 9999 check below, which needs TabIndex to exist.
    if (!Probe(QStringLiteral("Select count(Id) from TabIndex")))
        CreateTabIndex();

    // Not guarded: a database without a usable TabIndex reports its error to the caller.
    {
        QSqlQuery query(OpenConnection());
        // Here a failure throws instead of being probed, so a database without a usable TabIndex
        // stops the upgrade.
        if (!query.exec(QStringLiteral("Select Id from TabIndex where Id = 9999")))
            throw TDatabaseError{ErrorText(query.lastError())};
        const bool present = query.next();
        query.finish();
        if (!present)
            ExecIgnoringFailure(QStringLiteral(
                "Insert into TabIndex (Id, Files, FromArcMin, ToArcMin, FileSize) values "
                "(9999, 13, 2000, 10800, 35556568);"));
    }

    if (!Probe(QStringLiteral("Select count(Id) from TabConstell"))
        || !Probe(QStringLiteral("Select count(Id) from TabStarAlign")))
        CreateStarAlignTables();

    if (!Probe(QStringLiteral("Select FileName from SolverLog")))
        ExecIgnoringFailure(QStringLiteral("ALTER TABLE [SolverLog] ADD FileName VARCHAR(40);"));
    if (!Probe(QStringLiteral("Select FileDateTime from SolverLog")))
        ExecIgnoringFailure(QStringLiteral("ALTER TABLE [SolverLog] ADD FileDateTime DATETIME;"));
    if (!Probe(QStringLiteral("Select StartDateTime from GroupSolverLog")))
        ExecIgnoringFailure(GroupSolverLogCreate);
    if (!Probe(QStringLiteral("Select IdGroup from SolverLog")))
        ExecIgnoringFailure(QStringLiteral(
            "ALTER TABLE [SolverLog] ADD IdGroup INTEGER CONSTRAINT [SolverLogIdGroup] "
            "REFERENCES [GroupSolverLog]([Id]) ON DELETE SET NULL ON UPDATE CASCADE;"));
    // The default fills CoordType with 1 in rows already logged.
    if (!Probe(QStringLiteral("Select CoordType from SolverLog")))
        ExecIgnoringFailure(QStringLiteral(
            "ALTER TABLE [SolverLog] ADD CoordType INTEGER NOT NULL DEFAULT 1;"));
    // The image's size in bytes: a photograph with the same name and time but another size
    // is another photograph. Rows written before the column keep it NULL and match as before.
    if (!Probe(QStringLiteral("Select FileSize from SolverLog")))
        ExecIgnoringFailure(QStringLiteral("ALTER TABLE [SolverLog] ADD FileSize INTEGER;"));
    // The solution header of each solved row; older rows keep null (orientation unknown).
    if (!Probe(QStringLiteral("Select WcsHeader from SolverLog")))
        ExecIgnoringFailure(QStringLiteral("ALTER TABLE [SolverLog] ADD WcsHeader TEXT;"));
}

bool TDatabase::LogSolveAttempt(const TSolveLogRow& row)
{
    // Any exception, including TDatabaseError from the calls below, becomes false, so a lost log
    // row never stops a solve.
    try {
        QSqlDatabase& db = Connection();
        if (!db.isOpen())
            return false;
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(LogBusyTimeoutMs));
        QSqlQuery query(db);
        if (!query.prepare(InsertSolveRow))
            return false;
        // Only the bare name is stored, so a photograph moved to another folder still matches, as
        // long as its time and size are unchanged.
        query.bindValue(QStringLiteral(":FileName"), TextOrNull(QFileInfo(row.FileName).fileName()));
        query.bindValue(QStringLiteral(":FileDateTime"), TextOrNull(FileDateTimeText(row.FileName)));
        query.bindValue(QStringLiteral(":FocalLength"), row.FocalLength);
        query.bindValue(QStringLiteral(":PixelSize"), row.PixelSize);
        query.bindValue(QStringLiteral(":Solved"), row.Solved ? 1 : 0);
        query.bindValue(QStringLiteral(":Aborted"), row.Aborted ? 1 : 0);
        query.bindValue(QStringLiteral(":SolvedTime"), row.SolvedTime);
        query.bindValue(QStringLiteral(":CoordType"), row.CoordType);
        query.bindValue(QStringLiteral(":RightAscension"), row.RightAscension);
        query.bindValue(QStringLiteral(":Declination"), row.Declination);
        query.bindValue(QStringLiteral(":Rotation"), row.Rotation);
        query.bindValue(QStringLiteral(":Scale"), row.Scale);
        query.bindValue(QStringLiteral(":Width"), row.Width);
        query.bindValue(QStringLiteral(":Height"), row.Height);
        query.bindValue(QStringLiteral(":FOVWidth"), row.FOVWidth);
        query.bindValue(QStringLiteral(":FOVHeight"), row.FOVHeight);
        query.bindValue(QStringLiteral(":Near"), row.Near ? 1 : 0);
        query.bindValue(QStringLiteral(":NearFailed"), row.NearFailed ? 1 : 0);
        query.bindValue(QStringLiteral(":Version"), ReadFileVersion());
        query.bindValue(QStringLiteral(":WcsHeader"), WcsHeaderText(row.WcsRecords));
        query.bindValue(QStringLiteral(":FileSize"), fileSizeOrNull(row.FileName));
        const bool ok = query.exec();
        query.finish();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(BusyTimeoutMs));
        return ok;
    } catch (...) {
        return false;
    }
}

// The connection, or TDatabaseError when it cannot be opened.
QSqlDatabase& TDatabase::OpenConnection()
{
    QSqlDatabase& db = Connection();
    if (!db.isOpen())
        throw TDatabaseError{ErrorText(db.lastError())};
    return db;
}

bool TDatabase::FindPreviousSolution(const QString& imagePath, TSolveLogRow* row)
{
    // The row is copied only when the caller passed one, so a null row just asks whether a
    // solution exists.
    const std::optional<TStoredSolution> stored = FindStoredSolution(imagePath);
    if (stored && row)
        *row = stored->Row;
    return stored.has_value();
}

// The order of the names follows the Select of SolveStatistics; indices 4 to 7 are its boolean
// columns.
const QStringList TDatabase::StatisticsColumns = {
    QStringLiteral("Version"), QStringLiteral("FocalLength"), QStringLiteral("Width"), QStringLiteral("Height"),
    QStringLiteral("Solved"), QStringLiteral("Aborted"), QStringLiteral("Near"), QStringLiteral("NearFailed"),
    QStringLiteral("SolvedTime"), QStringLiteral("Conto")};

QList<QStringList> TDatabase::SolveStatistics()
{
    // Averages SolvedTime over each group of equal settings; the cast to integer drops the
    // fraction, e.g. an average of 12.7 becomes 12.
    static const QString Statistics = QStringLiteral(
        "Select Version, FocalLength, Width, Height, Solved, Aborted, Near, NearFailed, "
        "cast(avg(SolvedTime) as integer) as SolvedTime, count(*) as Conto From SolverLog "
        "Group by Version, FocalLength, Width, Height, Solved, Aborted, Near, NearFailed "
        "Order by Version, FocalLength, Width, Height, Solved, Aborted, Near, NearFailed");
    QSqlQuery query(OpenConnection());
    if (!query.exec(Statistics))
        throw TDatabaseError{ErrorText(query.lastError())};
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < StatisticsColumns.size(); ++c) {
            const QVariant value = query.value(c);
            // Solved, Aborted, Near and NearFailed are stored as 0/1.
            if (c >= 4 && c <= 7)
                row.append(value.toInt() != 0 ? QStringLiteral("True") : QStringLiteral("False"));
            else
                row.append(value.toString());
        }
        rows.append(row);
    }
    // An error while stepping through the rows stops query.next() early, so it is checked after
    // the loop.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw TDatabaseError{ErrorText(error)};
    return rows;
}

bool TDatabase::NoSolvedImages()
{
    QSqlQuery query(OpenConnection());
    // A count always returns one row, so its absence means the statement failed.
    if (!query.exec(CountSolved) || !query.next())
        throw TDatabaseError{ErrorText(query.lastError())};
    const qlonglong count = query.value(QStringLiteral("Conto")).toLongLong();
    query.finish();
    return count == 0;
}

void TDatabase::ClearFileSolverLog(const QString& imagePath)
{
    QSqlDatabase& db = OpenConnection();
    qlonglong id = 0;
    // An empty path leaves id at 0, which makes ClearFileLink clear every row.
    if (!imagePath.isEmpty()) {
        QSqlQuery query(db);
        if (!query.prepare(LastSolvedRow))
            throw TDatabaseError{ErrorText(query.lastError())};
        query.bindValue(QStringLiteral(":FileName"), QFileInfo(imagePath).fileName());
        if (!query.exec())
            throw TDatabaseError{ErrorText(query.lastError())};
        const bool found = query.next();
        const QSqlError error = query.lastError();
        if (found)
            id = query.value(0).toLongLong();
        query.finish();
        if (!found) {
            if (error.isValid())
                throw TDatabaseError{ErrorText(error)};
            return;  // nothing stored for this file; 0 here would clear every row
        }
        // A stored Id of 0 would also match every row through ":Id = 0", so that row is left
        // alone.
        if (id == 0)
            return;
    }
    QSqlQuery update(db);
    if (!update.prepare(ClearFileLink))
        throw TDatabaseError{ErrorText(update.lastError())};
    update.bindValue(QStringLiteral(":Id"), id);
    if (!update.exec())
        throw TDatabaseError{ErrorText(update.lastError())};
    update.finish();
}

int TDatabase::NewSolveGroup()
{
    QSqlDatabase& db = OpenConnection();
    {
        QSqlQuery insert(db);
        if (!insert.prepare(NewGroup))
            throw TDatabaseError{ErrorText(insert.lastError())};
        const QDateTime now = QDateTime::currentDateTime();
        // Milliseconds are dropped, so StartDateTime is stored in whole seconds of local time.
        const QDateTime start(now.date(), QTime(now.time().hour(), now.time().minute(),
                                                now.time().second()));
        insert.bindValue(QStringLiteral(":StartDateTime"),
                         start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (!insert.exec())
            throw TDatabaseError{ErrorText(insert.lastError())};
        insert.finish();
    }
    QSqlQuery query(db);
    // The group's Id is read back as the largest Id in the table.
    if (!query.exec(NewestGroup) || !query.next())
        throw TDatabaseError{ErrorText(query.lastError())};
    const int id = query.value(0).toInt();
    query.finish();
    return id;
}

std::optional<TStoredSolution> TDatabase::FindStoredSolution(const QString& imagePath)
{
    QSqlQuery query(OpenConnection());
    if (!query.prepare(PreviousSolution))
        throw TDatabaseError{ErrorText(query.lastError())};
    query.bindValue(QStringLiteral(":FileName"), TextOrNull(QFileInfo(imagePath).fileName()));
    query.bindValue(QStringLiteral(":FileDateTime"), TextOrNull(FileDateTimeText(imagePath)));
    query.bindValue(QStringLiteral(":FileSize"), fileSizeOrNull(imagePath));
    if (!query.exec())
        throw TDatabaseError{ErrorText(query.lastError())};
    // No row and a failed step both end next(); lastError tells them apart.
    if (!query.next()) {
        const QSqlError error = query.lastError();
        query.finish();
        if (error.isValid())
            throw TDatabaseError{ErrorText(error)};
        return std::nullopt;
    }
    TStoredSolution stored;
    stored.Id = query.value(QStringLiteral("Id")).toLongLong();
    // A row that has no group yet gives 0.
    stored.IdGroup = query.value(QStringLiteral("IdGroup")).toInt();
    stored.FileDateTime = query.value(QStringLiteral("FileDateTime")).toString();
    stored.Row = readSolveRow(query, imagePath);
    query.finish();
    return stored;
}

void TDatabase::SetSolveGroup(qint64 id, int group)
{
    QSqlQuery update(OpenConnection());
    if (!update.prepare(SetGroup))
        throw TDatabaseError{ErrorText(update.lastError())};
    update.bindValue(QStringLiteral(":IdGroup"), group);
    update.bindValue(QStringLiteral(":Id"), id);
    if (!update.exec())
        throw TDatabaseError{ErrorText(update.lastError())};
    update.finish();
}

QList<TTabIndexRow> TDatabase::ReadTabIndex()
{
    QSqlQuery query(OpenConnection());
    if (!query.exec(QStringLiteral("Select Id as OrderId, Files as NumFiles, FromArcMin, ToArcMin, "
                                   "FileSize From TabIndex Order by Id")))
        throw TDatabaseError{ErrorText(query.lastError())};
    QList<TTabIndexRow> rows;
    // Values are read by position, so the column aliases do not matter. Ordering by Id puts the
    // 9999 row last.
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toDouble(),
                     query.value(3).toDouble(), query.value(4).toLongLong()});
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw TDatabaseError{ErrorText(error)};
    return rows;
}
