/*
 * Keeps the service's data in an SQLite file: members with salted PBKDF2 keys, languages and their
 * texts, release entries, usage statistics, reported versions, support requests and a call log.
 * The constructor opens a uniquely named Qt connection, switches to WAL and creates any missing
 * table, and the destructor removes that connection. A password check is split in three steps so
 * the slow one can run elsewhere: UserKey reads the salt and stored key, DeriveKey does the PBKDF2
 * work, and KeyMatches compares and records the login in verified_, which Remembered consults
 * first; CheckUser runs all three in place. Database failures throw TServiceStoreError, bad input
 * returns a failed TResult, and batch writes run in one transaction that is rolled back on any
 * exception.
 */
#include "serviceserver/ServiceStore.h"

#include "i18n/TranslationStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stored keys do not record the iteration count, so changing it makes every existing KeyHash fail
// to match until each user is set again.
constexpr int Iterations = 20000;
// Length of every derived key and of the placeholder key given to unknown users, so the comparison
// sees equal sizes in both cases.
constexpr int KeyBytes = 32;
// A verified login is remembered this long, so a member's calls need no key derivation.
constexpr qint64 RememberLoginMs = 10 * 60 * 1000;

// Run in this order at every open; IF NOT EXISTS makes reopening harmless, but an existing table
// is never altered to match a changed definition.
const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS Users (Name TEXT PRIMARY KEY, Salt BLOB NOT NULL, KeyHash BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS Languages (Id INTEGER PRIMARY KEY, Language TEXT NOT NULL, Credits TEXT)",
    "CREATE TABLE IF NOT EXISTS Texts (IdLanguage INTEGER NOT NULL, Form TEXT NOT NULL, Control TEXT NOT NULL, "
    "Text TEXT NOT NULL, Updated DATETIME NOT NULL DEFAULT current_timestamp, PRIMARY KEY (IdLanguage, Form, Control))",
    "CREATE TABLE IF NOT EXISTS LastVersion (Codice INTEGER PRIMARY KEY AUTOINCREMENT, Data DATETIME NOT NULL, "
    "Versione TEXT NOT NULL, Tipo TEXT NOT NULL, DownloadFileLink TEXT NOT NULL, Descrizione TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS Statistics (Id INTEGER PRIMARY KEY AUTOINCREMENT, Received DATETIME NOT NULL DEFAULT "
    "current_timestamp, CodContatto INTEGER, Computer TEXT, UserName TEXT, Version TEXT, FocalLength TEXT, Width TEXT, "
    "Height TEXT, Solved TEXT, Aborted TEXT, Near TEXT, NearFailed TEXT, SolvedTime TEXT, Conto TEXT)",
    "CREATE TABLE IF NOT EXISTS Versions (Id INTEGER PRIMARY KEY AUTOINCREMENT, Received DATETIME NOT NULL DEFAULT "
    "current_timestamp, CodContatto INTEGER, Computer TEXT, UserName TEXT, Version TEXT)",
    "CREATE TABLE IF NOT EXISTS SupportRequests (Id INTEGER PRIMARY KEY AUTOINCREMENT, Received DATETIME NOT NULL "
    "DEFAULT current_timestamp, CodContatto INTEGER, SupportType TEXT, Request TEXT, Closed BOOLEAN NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS Log (Id INTEGER PRIMARY KEY AUTOINCREMENT, Received DATETIME NOT NULL DEFAULT "
    "current_timestamp, Method TEXT, Computer TEXT, UserName TEXT, Detail TEXT)",
};

// StoreStatistics binds a row's cells by position after three fixed values, so this list must
// match the INSERT's column order exactly.
const QStringList StatisticsColumns = {
    QStringLiteral("Version"), QStringLiteral("FocalLength"), QStringLiteral("Width"), QStringLiteral("Height"),
    QStringLiteral("Solved"), QStringLiteral("Aborted"), QStringLiteral("Near"), QStringLiteral("NearFailed"),
    QStringLiteral("SolvedTime"), QStringLiteral("Conto")};

// PBKDF2 with HMAC-SHA256 over the UTF-8 password, 20000 rounds, 32-byte result.
QByteArray derive(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, Iterations,
                                             KeyBytes);
}

// One SHA-256 pass, used only for the remembered-login cache so a repeat check skips PBKDF2; the
// zero byte keeps salt and password apart.
QByteArray quickHash(const QString& password, const QByteArray& salt)
{
    return QCryptographicHash::hash(salt + '\0' + password.toUtf8(), QCryptographicHash::Sha256);
}

// Compares every byte whatever the first difference, so the time says nothing of where it is.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // Only the length can end the comparison early.
    if (a.size() != b.size())
        return false;
    // For "ab" and "ac" the loop ORs 0 and then 'b'^'c' = 1, so diff ends as 1 and the result is
    // false.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// Throws when the database cannot be opened or a schema statement fails.
TServiceStore::TServiceStore(const QString& path)
{
    // Each store gets its own connection name ("TServiceStore-1", "TServiceStore-2", ...), so two
    // stores in one process do not replace each other's Qt connection.
    static std::atomic<int> serial{0};
    connection_ = QStringLiteral("TServiceStore-%1").arg(++serial);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    // Members' names and addresses are in it: a new file is the operator's alone (SQLite gives
    // its journal files the same mode).
    if (!QFileInfo::exists(path)) {
        // O_EXCL makes the call fail rather than touch a file that appeared after the check; a
        // failure is ignored and SQLite then creates the file itself with its own mode.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    db_.setDatabaseName(path);
    // A statement meeting a lock waits up to 5000 ms before it fails.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open())
        throw TServiceStoreError{QStringLiteral("Cannot open %1: %2").arg(path, db_.lastError().text())};
    // WAL mode is stored in the file, so this also applies to later opens.
    Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    for (const char* statement : Schema)
        Exec(QString::fromLatin1(statement));
}

// removeDatabase needs no QSqlDatabase still holding the connection, hence closing and dropping
// db_ first.
TServiceStore::~TServiceStore()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

// Values bind by position; nothing is read back, so this suits statements without results only.
void TServiceStore::Exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db_);
    if (!query.prepare(sql))
        throw TServiceStoreError{query.lastError().text()};
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw TServiceStoreError{query.lastError().text()};
}

// Each call draws a fresh 16-byte salt and inserts or overwrites the row for that name.
void TServiceStore::SetUser(const QString& name, const QString& password)
{
    QByteArray salt(16, Qt::Uninitialized);
    // The count is in 32-bit words: 16 / 4 = 4 words fill all 16 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    Exec(QStringLiteral("INSERT INTO Users (Name, Salt, KeyHash) VALUES (?, ?, ?) ON CONFLICT(Name) DO UPDATE SET "
                        "Salt = excluded.Salt, KeyHash = excluded.KeyHash"),
         {name, salt, derive(password, salt)});
    // Drops any remembered login, so the old password no longer passes through the cache.
    verified_.remove(name);
}

bool TServiceStore::HasUsers()
{
    return Count(QStringLiteral("Users")) > 0;
}

// Runs the derivation on the calling thread, and only when the cache does not already vouch for
// this password.
bool TServiceStore::CheckUser(const QString& name, const QString& password)
{
    const TUserKey user = UserKey(name);
    return Remembered(user, password) || KeyMatches(user, password, DeriveKey(password, user.Salt));
}

// Throws when the query fails; an unknown name yields Known false with zero-filled salt and key,
// so the caller goes through the same derivation.
TUserKey TServiceStore::UserKey(const QString& name)
{
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT Salt, KeyHash FROM Users WHERE Name = ?"));
    query.addBindValue(name);
    if (!query.exec())
        throw TServiceStoreError{query.lastError().text()};
    // An unknown user costs as much as a known one.
    TUserKey user{name, QByteArray(16, '\0'), QByteArray(KeyBytes, '\0'), false};
    // Name is the primary key, so at most one row comes back.
    if (query.next()) {
        user.Salt = query.value(0).toByteArray();
        user.Stored = query.value(1).toByteArray();
        user.Known = true;
    }
    return user;
}

// Needs a known user, an unexpired entry and a quick hash matching this password under the user's
// current salt; expired entries are not removed here.
bool TServiceStore::Remembered(const TUserKey& user, const QString& password) const
{
    const auto cached = verified_.constFind(user.Name);
    return user.Known && cached != verified_.constEnd() && !cached->Until.hasExpired()
           && sameBytes(cached->Hash, quickHash(password, user.Salt));
}

// Reads no state of the store, which lets it be handed over as a TDeriver and run off the store's
// thread.
QByteArray TServiceStore::DeriveKey(const QString& password, const QByteArray& salt)
{
    return derive(password, salt);
}

// The bytes are compared before Known is tested, so unknown users take the same path; a success
// inserts or replaces the cache entry with a 600000 ms deadline.
bool TServiceStore::KeyMatches(const TUserKey& user, const QString& password, const QByteArray& derived)
{
    const bool good = sameBytes(derived, user.Stored) && user.Known;
    if (good)
        verified_.insert(user.Name, {quickHash(password, user.Salt), QDeadlineTimer(RememberLoginMs)});
    return good;
}

// Inserts the language or overwrites its name and credits.
void TServiceStore::SetLanguage(int id, const QString& name, const QString& credits)
{
    Exec(QStringLiteral("INSERT INTO Languages (Id, Language, Credits) VALUES (?, ?, ?) ON CONFLICT(Id) DO UPDATE SET "
                        "Language = excluded.Language, Credits = excluded.Credits"),
         {id, name, credits});
}

// Lists every language that has texts plus the translator's own even without any; with Ids 1, 2
// and 3, texts only for 2 and translator 3, rows for 2 and 3 come back, ids as text and missing
// credits as empty.
TServiceTable TServiceStore::AvailableLanguages(int translatorLanguageId)
{
    TServiceTable table;
    table.Fields = {QStringLiteral("IdLanguage"), QStringLiteral("LangLanguage"), QStringLiteral("Credits")};
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT Id, Language, coalesce(Credits, '') FROM Languages WHERE Id = ? OR Id IN "
                                 "(SELECT DISTINCT IdLanguage FROM Texts) ORDER BY Id"));
    query.addBindValue(translatorLanguageId);
    if (!query.exec())
        throw TServiceStoreError{query.lastError().text()};
    while (query.next())
        table.Rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return table;
}

// The language id is repeated in each row; with no texts, Fields is still set and Rows is empty.
TServiceTable TServiceStore::Translation(int languageId)
{
    TServiceTable table;
    table.Fields = {QStringLiteral("IdLanguage"), QStringLiteral("Form"), QStringLiteral("Control"),
                    QStringLiteral("Text")};
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT Form, Control, Text FROM Texts WHERE IdLanguage = ? ORDER BY Form, Control"));
    query.addBindValue(languageId);
    if (!query.exec())
        throw TServiceStoreError{query.lastError().text()};
    while (query.next())
        table.Rows.append({QString::number(languageId), query.value(0).toString(), query.value(1).toString(),
                           query.value(2).toString()});
    return table;
}

// Every row is checked before the transaction starts, so one bad row writes nothing; size() counts
// UTF-16 code units against the limit of 40.
TResult TServiceStore::StoreTranslation(int languageId, const TServiceTable& table)
{
    const int form = table.Column(QStringLiteral("Form"));
    const int control = table.Column(QStringLiteral("Control"));
    const int text = table.Column(QStringLiteral("Text"));
    if (form < 0 || control < 0 || text < 0)
        return TResult::Failure(QStringLiteral("The translation needs the columns Form, Control and Text"));
    for (const QStringList& row : table.Rows) {
        if (row.at(form).isEmpty() || row.at(control).isEmpty() || row.at(form).size() > 40 || row.at(control).size() > 40)
            return TResult::Failure(QStringLiteral("A text has no window or key, or one longer than 40 characters"));
    }
    if (!db_.transaction())
        throw TServiceStoreError{db_.lastError().text()};
    try {
        QSqlQuery known(db_);
        known.prepare(QStringLiteral("SELECT count(*) FROM Languages WHERE Id = ?"));
        known.addBindValue(languageId);
        if (!known.exec() || !known.next())
            throw TServiceStoreError{known.lastError().text()};
        const bool hasLanguage = known.value(0).toInt() > 0;
        // Releases the count query before further statements run in the same transaction.
        known.finish();
        if (!hasLanguage) {
            // When no Windows name is known, the number itself becomes the name, e.g. "9999".
            QString name = WindowsLanguageName(languageId);
            Exec(QStringLiteral("INSERT INTO Languages (Id, Language, Credits) VALUES (?, ?, '')"),
                 {languageId, name.isEmpty() ? QString::number(languageId) : name});
        }
        QSqlQuery insert(db_);
        // An existing text is overwritten and its Updated time renewed.
        insert.prepare(QStringLiteral("INSERT INTO Texts (IdLanguage, Form, Control, Text) VALUES (?, ?, ?, ?) "
                                      "ON CONFLICT(IdLanguage, Form, Control) DO UPDATE SET Text = excluded.Text, "
                                      "Updated = current_timestamp"));
        for (const QStringList& row : table.Rows) {
            insert.addBindValue(languageId);
            insert.addBindValue(row.at(form));
            insert.addBindValue(row.at(control));
            insert.addBindValue(row.at(text));
            if (!insert.exec())
                throw TServiceStoreError{insert.lastError().text()};
        }
        if (!db_.commit())
            throw TServiceStoreError{db_.lastError().text()};
    } catch (...) {
        db_.rollback();
        throw;
    }
    return {};
}

// Data is stored as ISO text; a null description becomes an empty string because the column is NOT
// NULL.
void TServiceStore::AddLastVersion(const TLastVersionEntry& entry)
{
    Exec(QStringLiteral("INSERT INTO LastVersion (Data, Versione, Tipo, DownloadFileLink, Descrizione) "
                        "VALUES (?, ?, ?, ?, ?)"),
         {entry.Data.toString(Qt::ISODate), entry.Versione, entry.Tipo, entry.DownloadFileLink,
          entry.Descrizione.isNull() ? QStringLiteral("") : entry.Descrizione});
}

// Newest first by Codice, which follows insertion order rather than Data; Data is parsed back from
// ISO text.
QList<TLastVersionEntry> TServiceStore::LastVersions()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT Data, Versione, Tipo, DownloadFileLink, Descrizione FROM LastVersion "
                                   "ORDER BY Codice DESC")))
        throw TServiceStoreError{query.lastError().text()};
    QList<TLastVersionEntry> entries;
    while (query.next())
        entries.append({QDateTime::fromString(query.value(0).toString(), Qt::ISODate), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toString(), query.value(4).toString()});
    return entries;
}

// Returns only the newest entry, all six columns as text, or no rows when the table is empty.
TServiceTable TServiceStore::LastVersionTable()
{
    TServiceTable table;
    table.Fields = {QStringLiteral("Codice"), QStringLiteral("Data"), QStringLiteral("Versione"), QStringLiteral("Tipo"),
                    QStringLiteral("DownloadFileLink"), QStringLiteral("Descrizione")};
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT Codice, Data, Versione, Tipo, DownloadFileLink, Descrizione FROM "
                                   "LastVersion ORDER BY Codice DESC LIMIT 1")))
        throw TServiceStoreError{query.lastError().text()};
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < 6; ++c)
            row.append(query.value(c).toString());
        table.Rows.append(row);
    }
    return table;
}

// Fields must equal StatisticsColumns exactly, names and order; all rows are then written in one
// transaction, each with the same contact, computer and user.
TResult TServiceStore::StoreStatistics(int codContatto, const QString& computer, const QString& userName,
                                       const TServiceTable& table)
{
    if (table.Fields != StatisticsColumns)
        return TResult::Failure(QStringLiteral("The statistics need the columns ")
                                + StatisticsColumns.join(QStringLiteral(", ")));
    if (!db_.transaction())
        throw TServiceStoreError{db_.lastError().text()};
    try {
        QSqlQuery insert(db_);
        insert.prepare(QStringLiteral("INSERT INTO Statistics (CodContatto, Computer, UserName, Version, FocalLength, "
                                      "Width, Height, Solved, Aborted, Near, NearFailed, SolvedTime, Conto) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QStringList& row : table.Rows) {
            insert.addBindValue(codContatto);
            insert.addBindValue(computer);
            insert.addBindValue(userName);
            for (const QString& cell : row)
                insert.addBindValue(cell);
            if (!insert.exec())
                throw TServiceStoreError{insert.lastError().text()};
        }
        if (!db_.commit())
            throw TServiceStoreError{db_.lastError().text()};
    } catch (...) {
        db_.rollback();
        throw;
    }
    return {};
}

// Received is filled by the column default.
void TServiceStore::StoreVersion(int codContatto, const QString& computer, const QString& userName,
                                 const QString& version)
{
    Exec(QStringLiteral("INSERT INTO Versions (CodContatto, Computer, UserName, Version) VALUES (?, ?, ?, ?)"),
         {codContatto, computer, userName, version});
}

// The request starts open, as Closed defaults to 0.
void TServiceStore::StoreSupportRequest(int codContatto, const QString& type, const QString& text)
{
    Exec(QStringLiteral("INSERT INTO SupportRequests (CodContatto, SupportType, Request) VALUES (?, ?, ?)"),
         {codContatto, type, text});
}

// Appends one log line; Received is set by the database.
void TServiceStore::Log(const QString& method, const QString& computer, const QString& userName, const QString& detail)
{
    Exec(QStringLiteral("INSERT INTO Log (Method, Computer, UserName, Detail) VALUES (?, ?, ?, ?)"),
         {method, computer, userName, detail});
}

// The name goes straight into the SQL text, so only the eight listed tables are accepted and any
// other throws.
int TServiceStore::Count(const QString& table)
{
    static const QStringList known = {QStringLiteral("Users"), QStringLiteral("Languages"), QStringLiteral("Texts"),
                                      QStringLiteral("LastVersion"), QStringLiteral("Statistics"),
                                      QStringLiteral("Versions"), QStringLiteral("SupportRequests"), QStringLiteral("Log")};
    if (!known.contains(table))
        throw TServiceStoreError{QStringLiteral("No table ") + table};
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !query.next())
        throw TServiceStoreError{query.lastError().text()};
    return query.value(0).toInt();
}

// Every request, closed ones included, in Id order with all fields as text.
QList<QStringList> TServiceStore::SupportRequests()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT Id, Received, CodContatto, SupportType, Request FROM SupportRequests ORDER BY Id")))
        throw TServiceStoreError{query.lastError().text()};
    QList<QStringList> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                     query.value(3).toString(), query.value(4).toString()});
    return rows;
}

// Never throws: SQLite's own result lines (such as "ok") are joined with "; ", and a failure to
// run or an error while reading is returned as text.
QString TServiceStore::IntegrityCheck()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")))
        return QStringLiteral("the check could not run: ") + query.lastError().text();
    QStringList findings;
    while (query.next())
        findings.append(query.value(0).toString());
    if (query.lastError().isValid())
        findings.append(query.lastError().text());
    return findings.isEmpty() ? QStringLiteral("the check gave no answer") : findings.join(QStringLiteral("; "));
}
