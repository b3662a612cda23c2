// The stored translations in a real ReduzEdevod.db: saving a window's texts in one
// language, loading them into a window's table by exact key, language names, and the
// 40-character limit of keys.
#include "TestSupport.h"

#include "db/Database.h"
#include "i18n/TextKind.h"
#include "i18n/TranslationStore.h"
#include "i18n/TranslationTable.h"
#include "settings/ProgramSettings.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// A fresh database with the program's schema, and a raw connection to look at it.
class TStoreFixture {
public:
    TStoreFixture()
    {
        settings = std::make_unique<TProgramSettings>();
        TDatabase(settings->DatabasePath()).UpgradeSchema();
        path = TranslationDatabasePath(*settings);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        db.open();
    }
    // The handle is reset to an empty QSqlDatabase before removeDatabase, so no copy of the named
    // connection is still alive when Qt removes it.
    ~TStoreFixture()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    // Values are bound positionally in list order. Any prepare or exec error is logged with its
    // SQL and turned into false.
    bool Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db);
        if (!q.prepare(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        for (const QVariant& v : values)
            q.addBindValue(v);
        const bool ok = q.exec();
        if (!ok)
            qWarning() << sql << q.lastError().text();
        return ok;
    }
    // Stores a text the way another Orvane (or a download) left it.
    bool Store(const QString& form, int language, const QString& key, const QString& text)
    {
        // Adds the form only when no row of that name exists, so repeated calls leave one TabForm
        // row per window. The result of this step is not returned.
        Exec("insert into TabForm (Name) select ? where not exists "
             "(select 1 from TabForm where Name = ?)", {form, form});
        // The form's Id is looked up by name inside the insert itself, and only this insert's
        // success is returned.
        return Exec("insert into TabText (IdForm, IdLang, Control, ControlText) values "
                    "((select Id from TabForm where Name = ?), ?, ?, ?)",
                    {form, language, key, text});
    }
    // key -> text of one window in one language.
    QMap<QString, QString> Texts(const QString& form, int language)
    {
        QMap<QString, QString> texts;
        QSqlQuery q(db);
        q.prepare("select T.Control, T.ControlText from TabText T join TabForm F on "
                  "T.IdForm = F.Id where F.Name = ? and T.IdLang = ?");
        q.addBindValue(form);
        q.addBindValue(language);
        q.exec();
        while (q.next())
            texts.insert(q.value(0).toString(), q.value(1).toString());
        return texts;
    }
    // Returns the first column of the first row, or -1 when the query fails or returns no row.
    int Count(const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // Declared before settings, so the test home exists before the settings object is made and is
    // destroyed after it.
    TTestHome home;
    std::unique_ptr<TProgramSettings> settings;
    QString path;
    QSqlDatabase db;
};

// Each row is a tkLabel row with the default text "default of <key>". Its language text is set
// through Count() - 1, the row just appended.
void Fill(TTranslationTable& table, const QList<QPair<QString, QString>>& rows)
{
    table.Rebuild();
    for (const auto& [key, text] : rows) {
        table.Append(tkLabel, key, QStringLiteral("default of ") + key);
        table.SetLanguageText(table.Count() - 1, text);
    }
}

}  // namespace

class TestTranslationStore : public QObject {
    Q_OBJECT
private slots:
    void saveReplacesOneLanguageOfOneWindow();
    void loadTakesExactKeysOfThatWindowAndLanguage_data();
    void loadTakesExactKeysOfThatWindowAndLanguage();
    void saveIsAllOrNothing();
    void missingDatabaseIsAnErrorAndStaysMissing();
    void languageName_data();
    void languageName();
    void keysOver40CharactersAreRefused();
    void placeholders_data();
    void placeholders();
    void trimming_data();
    void trimming();
};

// Fills three window and language combinations, then saves DemoForm in 1040 a second time. The
// empty LabEmpty text is never stored.
void TestTranslationStore::saveReplacesOneLanguageOfOneWindow()
{
    TStoreFixture f;
    TTranslationTable table;
    TTranslationStore store(f.path);

    Fill(table, {{"LabName", "Nome"}, {"OkButton", "Chiudi"}, {"LabEmpty", ""}});
    store.SaveFormTexts("DemoForm", table, 1040);
    Fill(table, {{"LabName", "Name (de)"}});
    store.SaveFormTexts("DemoForm", table, 1031);
    Fill(table, {{"LabName", "Nome?"}});
    store.SaveFormTexts("OtherForm", table, 1040);
    QCOMPARE(f.Texts("DemoForm", 1040),
             (QMap<QString, QString>{{"LabName", "Nome"}, {"OkButton", "Chiudi"}}));

    // Saving again replaces every text of that window and language, and only those.
    Fill(table, {{"LabName", "Cognome"}, {"OkButton", ""}});
    // OkButton's empty text removes its stored row instead of storing "", so only LabName remains
    // for DemoForm in 1040.
    store.SaveFormTexts("DemoForm", table, 1040);
    QCOMPARE(f.Texts("DemoForm", 1040), (QMap<QString, QString>{{"LabName", "Cognome"}}));
    QCOMPARE(f.Texts("DemoForm", 1031), (QMap<QString, QString>{{"LabName", "Name (de)"}}));
    QCOMPARE(f.Texts("OtherForm", 1040), (QMap<QString, QString>{{"LabName", "Nome?"}}));
    // The second save reuses the existing TabForm row rather than adding another.
    QCOMPARE(f.Count("select count(*) from TabForm where Name = 'DemoForm'"), 1);
}

void TestTranslationStore::loadTakesExactKeysOfThatWindowAndLanguage_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("stored key") << "LabName" << "Nome";
    // Stored as "okbutton", so the lookup is case-sensitive and OkButton stays empty.
    QTest::newRow("stored in another letter case only") << "OkButton" << "";
    QTest::newRow("stored for another window only") << "CBAuto" << "";
    QTest::newRow("stored in another language only") << "PanOptions" << "";
    // The \r inside a loaded text is kept as is.
    QTest::newRow("text with line breaks") << "NoCCD" << "Camera\rnon trovata";
}

// Stores six texts across windows and languages, then loads DemoForm in 1040 into a table of five
// rows that all start with an empty language text.
void TestTranslationStore::loadTakesExactKeysOfThatWindowAndLanguage()
{
    QFETCH(QString, key);
    QFETCH(QString, loaded);
    TStoreFixture f;
    QVERIFY(f.Store("DemoForm", 1040, "LabName", "Nome"));
    QVERIFY(f.Store("DemoForm", 1040, "okbutton", "Va bene"));
    QVERIFY(f.Store("OtherForm", 1040, "CBAuto", "Automatico"));
    QVERIFY(f.Store("DemoForm", 1031, "PanOptions", "Optionen"));
    QVERIFY(f.Store("DemoForm", 1040, "NoCCD", "Camera\rnon trovata"));
    QVERIFY(f.Store("DemoForm", 1040, "NotInTheWindow", "Niente"));

    TTranslationTable table;
    for (const char* k : {"LabName", "OkButton", "CBAuto", "PanOptions", "NoCCD"})
        table.Append(tkLabel, QString::fromLatin1(k), QStringLiteral("x"));
    TTranslationStore(f.path).LoadFormTexts("DemoForm", table, 1040);
    QCOMPARE(table.Row(table.Find(key)).LanguageText, loaded);
    QCOMPARE(table.Count(), 5);  // a stored key without a row adds nothing
}

// The trigger aborts the insert of the Boom row after the LabName row has been written in the same
// save. The error carries the database's message, and LabName still reads Nome afterwards, so the
// whole save was undone.
void TestTranslationStore::saveIsAllOrNothing()
{
    TStoreFixture f;
    QVERIFY(f.Store("DemoForm", 1040, "LabName", "Nome"));
    // A text the database refuses half-way through the save.
    QVERIFY(f.Exec("create trigger Refuse before insert on TabText when NEW.Control = 'Boom' "
                   "begin select raise(abort, 'refused'); end"));
    TTranslationTable table;
    Fill(table, {{"LabName", "Cognome"}, {"Boom", "x"}});
    bool raised = false;
    try {
        TTranslationStore(f.path).SaveFormTexts("DemoForm", table, 1040);
    } catch (const TDatabaseError& error) {
        raised = true;
        QVERIFY2(error.Text.contains("refused"), qPrintable(error.Text));
    }
    QVERIFY(raised);
    QCOMPARE(f.Texts("DemoForm", 1040), (QMap<QString, QString>{{"LabName", "Nome"}}));
}

// The data folder is never filled, so no database file exists at this path. Load and save each
// throw an error with text, and neither of them creates the file.
void TestTranslationStore::missingDatabaseIsAnErrorAndStaysMissing()
{
    TTestHome home;
    const QString path = home.DataFolder() + "/ReduzEdevod.db";
    TTranslationTable table;
    table.Append(tkLabel, "LabName", "Name");
    bool loadRaised = false, saveRaised = false;
    try {
        TTranslationStore(path).LoadFormTexts("DemoForm", table, 1040);
    } catch (const TDatabaseError& error) {
        loadRaised = !error.Text.isEmpty();
    }
    try {
        table.SetLanguageText(0, "Nome");
        TTranslationStore(path).SaveFormTexts("DemoForm", table, 1040);
    } catch (const TDatabaseError& error) {
        saveRaised = !error.Text.isEmpty();
    }
    QVERIFY(loadRaised);
    QVERIFY(saveRaised);
    QVERIFY(!QFileInfo::exists(path));
}

// An empty stored name counts as no name and falls back to a name derived from the id. An id with
// no derivable name gives "".
void TestTranslationStore::languageName_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("stored");  // invalid: no TabLang row
    QTest::addColumn<QString>("name");

    QTest::newRow("stored name") << 1040 << QVariant("Italiano") << "Italiano";
    QTest::newRow("stored empty name") << 1040 << QVariant("") << "Italian";
    QTest::newRow("no row, one-country id") << 2057 << QVariant() << "English (United Kingdom)";
    QTest::newRow("no row, language-wide id") << 1031 << QVariant() << "German";
    QTest::newRow("no row, unknown id") << 99999 << QVariant() << "";
}

void TestTranslationStore::languageName()
{
    QFETCH(int, id);
    QFETCH(QVariant, stored);
    QFETCH(QString, name);
    TStoreFixture f;
    if (stored.isValid())
        QVERIFY(f.Exec("insert into TabLang (Id, Language) values (?, ?)", {id, stored}));
    // A row for another id is always present, so the lookup must match by id and not just return
    // any stored name.
    QVERIFY(f.Exec("insert into TabLang (Id, Language) values (1036, 'Français')"));
    QCOMPARE(TTranslationStore(f.path).LanguageName(id), name);
}

// Append returns false for a key longer than 40 characters or an empty key, and adds no row for
// it.
void TestTranslationStore::keysOver40CharactersAreRefused()
{
    TStoreFixture f;
    const QString key40 = QString(40, u'K');
    const QString key41 = QString(41, u'K');
    TTranslationTable table;
    QVERIFY(table.Append(tkLabel, key40, "forty"));
    QVERIFY(!table.Append(tkLabel, key41, "forty-one"));
    QVERIFY(!table.Append(tkLabel, QString(), "no key"));
    QCOMPARE(table.Count(), 1);

    // A longer key in the database (from elsewhere) never reaches a row: not even the row
    // whose key is its first 40 characters.
    QVERIFY(f.Store("DemoForm", 1040, key41, "too long"));
    // The 41-character key is neither cut down to match key40 nor added as a new row.
    TTranslationStore(f.path).LoadFormTexts("DemoForm", table, 1040);
    QCOMPARE(table.Row(0).LanguageText, QString());

    table.SetLanguageText(0, "quaranta");
    // Saving into another language writes just the one valid row.
    TTranslationStore(f.path).SaveFormTexts("DemoForm", table, 1031);
    QCOMPARE(f.Texts("DemoForm", 1031), (QMap<QString, QString>{{key40, "quaranta"}}));
}

// A placeholder is the name in angle brackets. It is matched without regard to letter case, and
// every occurrence is replaced. Other bracketed names, and the bare name without brackets, are
// left untouched.
void TestTranslationStore::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("filled");

    QTest::newRow("one") << "Solved in <Seconds> seconds" << "Seconds" << "12.5" << "Solved in 12.5 seconds";
    QTest::newRow("letter case ignored") << "Solved in <seconds> s" << "SECONDS" << "3" << "Solved in 3 s";
    QTest::newRow("every occurrence") << "<N> of <n>" << "N" << "4" << "4 of 4";
    QTest::newRow("other names stay") << "<FileName> (<Count>)" << "Count" << "2" << "<FileName> (2)";
    QTest::newRow("no brackets, no change") << "Count" << "Count" << "2" << "Count";
}

void TestTranslationStore::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, filled);
    QCOMPARE(FillPlaceholder(text, name, value), filled);
}

// Leading and trailing blanks and control characters are removed, and breaks inside the text are
// kept.
void TestTranslationStore::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("control characters") << "\r\n\tNome \r" << "Nome";
    QTest::newRow("inner breaks stay") << " a\rb " << "a\rb";
}

void TestTranslationStore::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimControlChars(text), trimmed);
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestTranslationStore)
#include "tst_translationstore.moc"
