#pragma once
// The database of orvane-service (SQLite): the users who may call it (passwords stored as
// salted PBKDF2-SHA256 keys, never in the clear), the languages and their uploaded texts,
// the last-version table its operator keeps, the statistics, installed versions and support
// requests the programs send, and a log of the calls. Every statement is parameterised;
// every change that spans rows is one transaction.
#include "platform/Result.h"
#include "service/ServiceTable.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

struct TServiceStoreError {
    QString Text;
};

// A user's stored salt and key, as the password check needs them.
struct TUserKey {
    QString Name;
    QByteArray Salt;
    QByteArray Stored;
    bool Known = false;
};

struct TLastVersionEntry {
    QDateTime Data;
    QString Versione;
    QString Tipo;  // C, F or O
    QString DownloadFileLink;
    QString Descrizione;
};

class TServiceStore {
public:
    explicit TServiceStore(const QString& path);  // opens (creating) the file; throws
    ~TServiceStore();
    TServiceStore(const TServiceStore&) = delete;
    TServiceStore& operator=(const TServiceStore&) = delete;

    // Adds the user or changes the password.
    void SetUser(const QString& name, const QString& password);
    bool HasUsers();
    // True when name and password match a stored user. The comparison takes the same time
    // wherever the first difference lies.
    bool CheckUser(const QString& name, const QString& password);

    // The same check in steps, so that the costly key derivation can run on another thread:
    // UserKey reads the salt (an unknown user gets a dummy one and costs as much),
    // Remembered says whether this password was verified for the user in the last minutes
    // (no derivation needed), DeriveKey is the slow part (pure, any thread), and
    // KeyMatches compares and remembers a good login.
    TUserKey UserKey(const QString& name);
    bool Remembered(const TUserKey& user, const QString& password) const;
    static QByteArray DeriveKey(const QString& password, const QByteArray& salt);
    bool KeyMatches(const TUserKey& user, const QString& password, const QByteArray& derived);

    void SetLanguage(int id, const QString& name, const QString& credits);
    // IdLanguage, LangLanguage, Credits of every language with texts, and of the
    // translator's own language when it is known.
    TServiceTable AvailableLanguages(int translatorLanguageId);
    // IdLanguage, Form, Control, Text.
    TServiceTable Translation(int languageId);
    // Stores the texts of table (Form, Control, Text) for the language, replacing those of
    // the same window and key. Fails with a reason when the table is not such a table.
    TResult StoreTranslation(int languageId, const TServiceTable& table);

    void AddLastVersion(const TLastVersionEntry& entry);
    QList<TLastVersionEntry> LastVersions();  // newest first
    // The newest entry as the service sends it: Codice, Data, Versione, Tipo,
    // DownloadFileLink, Descrizione; no row when there is none.
    TServiceTable LastVersionTable();

    // Fails with a reason when the table's columns are not the statistics' own.
    TResult StoreStatistics(int codContatto, const QString& computer, const QString& userName,
                            const TServiceTable& table);
    void StoreVersion(int codContatto, const QString& computer, const QString& userName, const QString& version);
    void StoreSupportRequest(int codContatto, const QString& type, const QString& text);
    void Log(const QString& method, const QString& computer, const QString& userName, const QString& detail);

    // Counts for the operator and the tests.
    int Count(const QString& table);
    QList<QStringList> SupportRequests();
    // "ok" when SQLite finds the file sound, else every fault it found.
    QString IntegrityCheck();

private:
    QSqlDatabase& Db() { return db_; }
    void Exec(const QString& sql, const QVariantList& values = {});
    QString connection_;
    QSqlDatabase db_;
    struct TVerified {
        QByteArray Hash;  // SHA-256(salt, password) of the last good login
        QDeadlineTimer Until;
    };
    QHash<QString, TVerified> verified_;
};
