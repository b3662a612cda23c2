/*
 * Reads and writes the translation database through one SQLite connection per instance, which Open
 * adds lazily and the destructor removes. Each public method opens that connection, prepares one
 * of the SQL constants below and binds its parameters; Prepare, Exec and ErrorOf turn any driver
 * failure into TDatabaseError. Writes that touch several rows run in one transaction, and any
 * exception rolls it back and is rethrown. Reads check the query's last error after the row loop,
 * because next() returning false looks the same at the end of the rows and on a failure.
 * LanguageName alone swallows database errors and falls back to WindowsLanguageName, which builds
 * a name from Qt's locale list.
 */
#include "i18n/TranslationStore.h"

#include "db/Database.h"
#include "i18n/TranslationTable.h"
#include "settings/ProgramSettings.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

// How long a statement waits for a lock held by another connection before it fails.
constexpr int BusyTimeoutMs = 2000;

// TabText stores only the form's id, so the window is found by name through the join with TabForm.
const QString WindowTexts = QStringLiteral(
    "Select T.Control, T.ControlText From TabText as T inner join TabForm as F "
    "on T.IdForm = F.Id Where F.Name = :Form and T.IdLang = :IdLanguage Order by T.Control");
const QString FormIdOf = QStringLiteral("Select Id From TabForm Where Name = :Form");
const QString InsertForm = QStringLiteral("Insert into TabForm (Name) Values (:Form)");
const QString DeleteWindowTexts =
    QStringLiteral("Delete from TabText Where IdForm = :IdForm and IdLang = :IdLanguage");
const QString InsertText = QStringLiteral(
    "Insert into TabText (IdForm, IdLang, Control, ControlText) "
    "Values (:IdForm, :IdLang, :Control, :ControlText)");
const QString LanguageNameOf = QStringLiteral("Select Language From TabLang Where Id = :IdLang");
const QString AllTextsOf = QStringLiteral(
    "Select F.Name as Form, T.Control, T.ControlText as Text From TabForm as F inner join TabText as T "
    "on F.Id = T.IdForm Where T.IdLang = :IdLanguage Order by F.Name, T.Control");
const QString DeleteLanguageTexts = QStringLiteral("Delete from TabText Where IdLang = :IdLanguage");
const QString AllLanguages = QStringLiteral("Select Id, Language, Credits From TabLang Order by Id");
const QString LanguageExists = QStringLiteral("Select count(*) From TabLang Where Id = :Id");
const QString InsertLanguage =
    QStringLiteral("Insert into TabLang (Id, Language, Credits) Values (:Id, :Language, :Credits)");
const QString UpdateLanguage =
    QStringLiteral("Update TabLang Set Language = :Language, Credits = :Credits Where Id = :Id");

// An empty driver text is replaced, so a thrown error always carries a message.
TDatabaseError ErrorOf(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return TDatabaseError{text.isEmpty() ? QStringLiteral("Database error") : text};
}

void Exec(QSqlQuery& query)
{
    if (!query.exec())
        throw ErrorOf(query.lastError());
}

void Prepare(QSqlQuery& query, const QString& sql)
{
    if (!query.prepare(sql))
        throw ErrorOf(query.lastError());
}

// One row of TabText through the prepared InsertText query.
void InsertTextRow(QSqlQuery& insert, int formId, int languageId, const QString& control,
                   const QString& text)
{
    insert.bindValue(QStringLiteral(":IdForm"), formId);
    insert.bindValue(QStringLiteral(":IdLang"), languageId);
    insert.bindValue(QStringLiteral(":Control"), control);
    insert.bindValue(QStringLiteral(":ControlText"), text);
    Exec(insert);
}

}  // namespace

QString TranslationDatabasePath(const TProgramSettings& settings)
{
    return settings.DataFolder + QStringLiteral("/ReduzEdevod.db");
}

TTranslationStore::TTranslationStore(const QString& databasePath)
    : path_(databasePath)
{
    // Qt registers connections by name for the whole process, so each store gets its own name
    // ("TTranslationStore-1", "TTranslationStore-2", ...). The counter is atomic, so stores
    // created on different threads still get distinct names.
    static std::atomic<quint64> serial{0};
    connectionName_ = QStringLiteral("TTranslationStore-%1").arg(serial.fetch_add(1) + 1);
}

TTranslationStore::~TTranslationStore()
{
    // db_ is only valid after Open has added the connection. It is reset before removeDatabase so
    // no handle still refers to the connection being removed.
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

QSqlDatabase& TTranslationStore::Open()
{
    // A connection that was added but is not open, for example after a failed open, is reopened
    // under the same name instead of being added again.
    if (db_.isValid() && db_.isOpen())
        return db_;
    // The check comes before opening because the SQLite driver would otherwise create an empty
    // file at a missing path.
    if (!QFileInfo(path_).isFile())
        throw TDatabaseError{QStringLiteral("The database %1 does not exist").arg(path_)};
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db_.setDatabaseName(path_);
    // Statements wait up to 2000 ms for another connection's lock before they fail with a busy
    // error.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db_.open())
        throw ErrorOf(db_.lastError());
    return db_;
}

void TTranslationStore::LoadFormTexts(const QString& form, TTranslationTable& table,
                                      int languageId)
{
    QSqlQuery query(Open());
    Prepare(query, WindowTexts);
    query.bindValue(QStringLiteral(":Form"), form);
    query.bindValue(QStringLiteral(":IdLanguage"), languageId);
    Exec(query);
    while (query.next()) {
        // Stored controls with no row in the table give -1 and are skipped.
        const int row = table.Find(query.value(0).toString());
        if (row >= 0)
            table.SetLanguageText(row, query.value(1).toString());
    }
    // The error is read before finish() releases the query.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw ErrorOf(error);
}

// The form's id, 0 when the window has no row yet.
int TTranslationStore::FormId(const QString& form)
{
    QSqlQuery query(Open());
    Prepare(query, FormIdOf);
    query.bindValue(QStringLiteral(":Form"), form);
    Exec(query);
    // 0 stands for "no such window"; SaveFormTexts and ReplaceLanguageTexts rely on that.
    const int id = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return id;
}

void TTranslationStore::SaveFormTexts(const QString& form, const TTranslationTable& table,
                                      int trLangId)
{
    QSqlDatabase& db = Open();
    // The one transaction covers adding the form, the delete and the inserts, so a failure at any
    // step leaves the earlier texts as they were.
    if (!db.transaction())
        throw ErrorOf(db.lastError());
    try {
        int formId = FormId(form);
        if (formId == 0) {
            QSqlQuery insert(db);
            Prepare(insert, InsertForm);
            insert.bindValue(QStringLiteral(":Form"), form);
            Exec(insert);
            insert.finish();
            // The new id is read back by name. If it is still 0, the whole save is abandoned.
            formId = FormId(form);
            if (formId == 0)
                throw TDatabaseError{QStringLiteral("The window %1 could not be stored").arg(form)};
        }
        {
            // Every text of this window in this language is deleted first, so a text cleared in
            // the editor disappears instead of keeping its old value.
            QSqlQuery remove(db);
            Prepare(remove, DeleteWindowTexts);
            remove.bindValue(QStringLiteral(":IdForm"), formId);
            remove.bindValue(QStringLiteral(":IdLanguage"), trLangId);
            Exec(remove);
        }
        QSqlQuery insert(db);
        Prepare(insert, InsertText);
        for (const TTranslationRow& row : table.Rows()) {
            // Empty texts are not stored; together with the delete above, clearing a text removes
            // it.
            if (row.LanguageText.isEmpty())
                continue;
            InsertTextRow(insert, formId, trLangId, row.Control, row.LanguageText);
        }
        insert.finish();
        if (!db.commit())
            throw ErrorOf(db.lastError());
    } catch (...) {
        // The rollback's own result is ignored and the first exception is the one rethrown.
        db.rollback();
        throw;
    }
}

QString TTranslationStore::LanguageName(int languageId)
{
    QString name;
    try {
        QSqlQuery query(Open());
        Prepare(query, LanguageNameOf);
        query.bindValue(QStringLiteral(":IdLang"), languageId);
        Exec(query);
        if (query.next())
            name = query.value(0).toString();
        query.finish();
    } catch (const TDatabaseError&) {
        name.clear();
    }
    // An empty stored name also falls back to the system's name.
    if (name.isEmpty())
        name = WindowsLanguageName(languageId);
    return name;
}

QList<TStoredText> TTranslationStore::LanguageTexts(int languageId)
{
    QSqlQuery query(Open());
    Prepare(query, AllTextsOf);
    query.bindValue(QStringLiteral(":IdLanguage"), languageId);
    Exec(query);
    QList<TStoredText> texts;
    while (query.next())
        texts.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw ErrorOf(error);
    return texts;
}

void TTranslationStore::ReplaceLanguageTexts(int languageId, const QList<TStoredText>& texts)
{
    QSqlDatabase& db = Open();
    if (!db.transaction())
        throw ErrorOf(db.lastError());
    try {
        {
            QSqlQuery remove(db);
            Prepare(remove, DeleteLanguageTexts);
            remove.bindValue(QStringLiteral(":IdLanguage"), languageId);
            Exec(remove);
        }
        // Caches window name to id, so each window is looked up at most once. For example, 300
        // texts spread over 12 windows cost at most 12 FormId queries.
        QHash<QString, int> formIds;
        QSqlQuery insert(db);
        Prepare(insert, InsertText);
        for (const TStoredText& text : texts) {
            // value() gives 0 for a window not seen yet, which matches the "missing" value.
            int formId = formIds.value(text.Form);
            if (formId == 0) {
                formId = FormId(text.Form);
                if (formId == 0) {
                    QSqlQuery addForm(db);
                    Prepare(addForm, InsertForm);
                    addForm.bindValue(QStringLiteral(":Form"), text.Form);
                    Exec(addForm);
                    // The new window's id is taken from the insert itself.
                    formId = addForm.lastInsertId().toInt();
                }
                if (formId == 0)
                    throw TDatabaseError{QStringLiteral("The window %1 could not be stored").arg(text.Form)};
                formIds.insert(text.Form, formId);
            }
            // Texts are inserted as given, empty ones included, unlike SaveFormTexts.
            InsertTextRow(insert, formId, languageId, text.Control, text.Text);
        }
        insert.finish();
        if (!db.commit())
            throw ErrorOf(db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

QList<TLanguageRow> TTranslationStore::Languages()
{
    QSqlQuery query(Open());
    Prepare(query, AllLanguages);
    Exec(query);
    QList<TLanguageRow> rows;
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString()});
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw ErrorOf(error);
    return rows;
}

void TTranslationStore::MergeLanguages(const QList<TLanguageRow>& languages)
{
    QSqlDatabase& db = Open();
    if (!db.transaction())
        throw ErrorOf(db.lastError());
    try {
        for (const TLanguageRow& row : languages) {
            // The check runs inside the transaction, so it sees rows already written from this
            // list. A duplicate Id is inserted the first time and updated the second.
            QSqlQuery exists(db);
            Prepare(exists, LanguageExists);
            exists.bindValue(QStringLiteral(":Id"), row.Id);
            Exec(exists);
            // A known id is updated in place, so only its name and credits change.
            const bool known = exists.next() && exists.value(0).toInt() > 0;
            exists.finish();
            QSqlQuery write(db);
            Prepare(write, known ? UpdateLanguage : InsertLanguage);
            write.bindValue(QStringLiteral(":Id"), row.Id);
            write.bindValue(QStringLiteral(":Language"), row.Language);
            write.bindValue(QStringLiteral(":Credits"), row.Credits);
            Exec(write);
        }
        if (!db.commit())
            throw ErrorOf(db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

QString WindowsLanguageName(int languageId)
{
    // Ids at or below zero never have a name.
    if (languageId <= 0)
        return QString();
    // The ids are those the settings know; a language id that stands for one country
    // names it, one shared by every country of the language does not.
    QLocale::Language language = QLocale::AnyLanguage;
    QSet<QLocale::Territory> territories;
    // Every locale Qt knows is mapped through WindowsLanguageId. Each match records its language
    // and its territory.
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                        QLocale::AnyTerritory);
    for (const QLocale& locale : all) {
        if (WindowsLanguageId(locale) != languageId)
            continue;
        language = locale.language();
        territories.insert(locale.territory());
    }
    // No locale maps to the id.
    if (language == QLocale::AnyLanguage)
        return QString();
    QString name = QLocale::languageToString(language);
    // If two locales share the id with territories A and B, the set has 2 entries and the result
    // is the bare language name. With a single territory, that territory is added in brackets.
    if (territories.size() == 1)
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(*territories.begin()));
    return name;
}
