// The alignment reference tables: the named bright stars and the constellations, installed
// with the program (data/TabStarAlign.csv, data/TabConstell.csv, built by tools/staralign)
// and copied into the database the first time it is opened without them.
#include "db/Database.h"

#include "platform/Paths.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

namespace {

// Constellation holds the three-letter code that joins TabConstell.Id, where the full name is
// kept.
const QString TabStarAlignCreate = QStringLiteral(
    "CREATE TABLE [TabStarAlign] ([Id] INTEGER NOT NULL PRIMARY KEY, [RA] FLOAT NOT NULL, "
    "[Dec] FLOAT NOT NULL, [Name] VARCHAR(24) NOT NULL, [Constellation] VARCHAR(3) NOT NULL, "
    "[Magnitude] FLOAT NOT NULL);");

const QString TabConstellCreate = QStringLiteral(
    "CREATE TABLE [TabConstell] ([Id] VARCHAR(3) NOT NULL PRIMARY KEY, "
    "[Constellation] VARCHAR(24));");

// The star's code is renamed IdConst because the joined name column is also called Constellation;
// ReadStarAlign reads the name by position instead. The inner join drops any star whose code has
// no TabConstell row.
const QString QStarAlign = QStringLiteral(
    "Select\n  S.Id, S.RA, S.Dec, S.Constellation as IdConst, C.Constellation, S.Name, "
    "S.Magnitude\nFrom\n  TabStarAlign as S\n  inner join TabConstell as C on S.Constellation "
    "= C.Id\nOrder by\n  S.Constellation, S.Id");

// Magnitude descending puts the faintest star first (say 2.1 before 0.5). The left join keeps
// stars whose code has no TabConstell row; their name comes back empty.
const QString QStarConst = QStringLiteral(
    "Select\n  S.Id, S.RA, S.Dec, S.Name, S.Constellation, S.Magnitude, C.Constellation\nFrom\n"
    "  TabStarAlign as S\n  left join TabConstell as C on S.Constellation = C.Id\nWhere\n"
    "  S.Constellation = :IdConst\nOrder by\n  S.Magnitude desc");

// The rows of a table installed with the program, without its title row; empty when the
// file is missing or a row has the wrong number of fields (the table is then not created).
QList<QStringList> ReadCsv(const QString& name, int fields)
{
    QFile file(Platform::ProgramDataFile(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Orvane: cannot read %s: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return {};
    }
    QTextStream in(&file);
    QList<QStringList> rows;
    bool title = true;
    while (!in.atEnd()) {
        // Blank lines are skipped before the title check, so a blank first line is not taken for
        // the title.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (title) {
            title = false;
            continue;
        }
        // A plain comma split with no quoting: a field holding a comma adds a field, and the whole
        // table is rejected, not just that row. With fields = 6, one 7-field line makes the result
        // empty.
        const QStringList f = line.split(u',');
        if (f.size() != fields)
            return {};
        rows.append(f);
    }
    return rows;
}

// Binds each row's fields, as text, to the placeholders in the order of names; ReadCsv's field
// count guarantees row[i] exists. Stops at the first failed statement and leaves the rollback to
// the caller.
bool InsertRows(QSqlQuery& query, const QString& insert, const QStringList& names,
                const QList<QStringList>& rows)
{
    if (!query.prepare(insert))
        return false;
    for (const QStringList& row : rows) {
        for (int i = 0; i < names.size(); ++i)
            query.bindValue(u':' + names[i], row[i]);
        if (!query.exec())
            return false;
    }
    return true;
}

// Reads only the columns both star queries name alike; the caller sets Constellation and
// ConstellationName, whose positions differ between the queries.
TStarAlignRow StarFrom(const QSqlQuery& q)
{
    TStarAlignRow r;
    r.Id = q.value(QStringLiteral("Id")).toInt();
    r.RA = q.value(QStringLiteral("RA")).toDouble();
    r.Dec = q.value(QStringLiteral("Dec")).toDouble();
    r.Name = q.value(QStringLiteral("Name")).toString();
    r.Magnitude = q.value(QStringLiteral("Magnitude")).toDouble();
    return r;
}

}  // namespace

void TDatabase::CreateStarAlignTables()
{
    // Both files are read before the database is touched, so a missing or malformed file leaves
    // any existing tables as they are.
    const QList<QStringList> stars = ReadCsv(QStringLiteral("TabStarAlign.csv"), 6);
    const QList<QStringList> constellations = ReadCsv(QStringLiteral("TabConstell.csv"), 2);
    if (stars.isEmpty() || constellations.isEmpty())
        return;
    QSqlDatabase& db = Connection();
    // Without a transaction nothing is changed; the drops and inserts below are undone together on
    // failure.
    if (!db.isOpen() || !db.transaction())
        return;
    bool ok = true;
    {
        QSqlQuery query(db);
        // Either table may be left from an older, partial attempt: both are rebuilt.
        query.exec(QStringLiteral("DROP TABLE IF EXISTS [TabStarAlign]"));
        query.exec(QStringLiteral("DROP TABLE IF EXISTS [TabConstell]"));
        ok = query.exec(TabConstellCreate) && query.exec(TabStarAlignCreate)
             && InsertRows(query,
                           QStringLiteral("Insert into TabConstell (Id, Constellation) values "
                                          "(:Id, :Constellation)"),
                           {QStringLiteral("Id"), QStringLiteral("Constellation")},
                           constellations)
             && InsertRows(query,
                           QStringLiteral("Insert into TabStarAlign (Id, RA, Dec, Name, "
                                          "Constellation, Magnitude) values (:Id, :RA, :Dec, "
                                          ":Name, :Constellation, :Magnitude)"),
                           {QStringLiteral("Id"), QStringLiteral("RA"), QStringLiteral("Dec"),
                            QStringLiteral("Name"), QStringLiteral("Constellation"),
                            QStringLiteral("Magnitude")},
                           stars);
        // Releases the statement before the commit so that no query is still active on the
        // connection.
        query.finish();
    }
    // A failed commit is rolled back too, restoring both tables as they were.
    if (!ok || !db.commit())
        db.rollback();
}

QList<TStarAlignRow> TDatabase::ReadStarAlign()
{
    // OpenConnection throws TDatabaseError when the file cannot be opened.
    QSqlQuery query(OpenConnection());
    if (!query.exec(QStarAlign))
        throw TDatabaseError{query.lastError().text()};
    QList<TStarAlignRow> rows;
    while (query.next()) {
        TStarAlignRow r = StarFrom(query);
        r.Constellation = query.value(QStringLiteral("IdConst")).toString();
        // Position 4 is C.Constellation (Id, RA, Dec, IdConst, then the name); by name it would
        // clash with the star's column.
        r.ConstellationName = query.value(4).toString();
        rows.append(r);
    }
    query.finish();
    return rows;
}

QList<TStarAlignRow> TDatabase::ReadStarConst(const QString& constellation)
{
    QSqlQuery query(OpenConnection());
    if (!query.prepare(QStarConst))
        throw TDatabaseError{query.lastError().text()};
    // The code is bound, not spliced into the text, so any value is only compared.
    query.bindValue(QStringLiteral(":IdConst"), constellation);
    if (!query.exec())
        throw TDatabaseError{query.lastError().text()};
    QList<TStarAlignRow> rows;
    while (query.next()) {
        TStarAlignRow r = StarFrom(query);
        // In this query position 4 is the star's code and position 6 the joined name.
        r.Constellation = query.value(4).toString();
        r.ConstellationName = query.value(6).toString();
        rows.append(r);
    }
    query.finish();
    return rows;
}
