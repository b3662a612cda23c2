#pragma once
// The stored translations: the texts of each window in each language (TabForm, TabText)
// and the names of the languages (TabLang) in ReduzEdevod.db. The schema is created by
// the database module's upgrade; this store only reads and writes rows.
//
// Light and short-lived like the database module: one instance per operation, each with
// its own connection. Every statement is parameterised. A missing database file is an
// error, never silently created.
#include <QSqlDatabase>
#include <QString>

class TProgramSettings;
class TTranslationTable;

// One stored text with the window it belongs to.
struct TStoredText {
    QString Form;
    QString Control;
    QString Text;
};

// One row of TabLang.
struct TLanguageRow {
    int Id = 0;
    QString Language;
    QString Credits;
    bool operator==(const TLanguageRow&) const = default;
};

// ReduzEdevod.db in the settings' data folder.
QString TranslationDatabasePath(const TProgramSettings& settings);

class TTranslationStore {
public:
    explicit TTranslationStore(const QString& databasePath);
    ~TTranslationStore();
    TTranslationStore(const TTranslationStore&) = delete;
    TTranslationStore& operator=(const TTranslationStore&) = delete;

    // Sets LanguageText of every row of table whose key has a stored text of window form
    // in that language; stored keys without a row are skipped, rows without a stored text
    // keep their LanguageText. Throws TDatabaseError.
    void LoadFormTexts(const QString& form, TTranslationTable& table, int languageId);

    // Replaces the stored texts of window form in language trLangId by the rows of table
    // whose LanguageText is not empty (all rows, whatever a filter shows). The window's
    // TabForm row is added when missing. All or nothing: on an error the texts stored
    // before stay. Throws TDatabaseError.
    void SaveFormTexts(const QString& form, const TTranslationTable& table, int trLangId);

    // The stored name of a language; when there is none (or the database cannot be read),
    // the system's name of that language id.
    QString LanguageName(int languageId);

    // Every stored text of a language, ordered by window and key. Throws TDatabaseError.
    QList<TStoredText> LanguageTexts(int languageId);
    // Replaces every stored text of a language by texts, adding the windows that have no
    // TabForm row, in one transaction: on an error the texts stored before stay. Throws
    // TDatabaseError.
    void ReplaceLanguageTexts(int languageId, const QList<TStoredText>& texts);
    // The languages ordered by Id. Throws TDatabaseError.
    QList<TLanguageRow> Languages();
    // Adds the languages not stored yet and updates the name and credits of the others, in
    // one transaction. Throws TDatabaseError.
    void MergeLanguages(const QList<TLanguageRow>& languages);

private:
    QSqlDatabase& Open();  // throws TDatabaseError
    int FormId(const QString& form);
    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
};

// The system's English name of a Windows language id ("Italian", "English (United
// Kingdom)"); empty when the id is not known.
QString WindowsLanguageName(int languageId);
