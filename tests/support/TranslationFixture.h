/*
 * Gives each translation test a private home and program settings and, unless told otherwise, a
 * SQLite connection named "fixture" on the translation database. Before that connection opens, the
 * schema of the database at the settings' DatabasePath is upgraded. Store adds a form row only
 * when that name is missing, then adds a text row tied to that form's Id, a language and a
 * control. Texts reads back the control-to-text map for one form and language. Exec prepares a
 * statement, binds its values in order, runs it and logs any failure.
 */
#pragma once
// A private home with the program's database, and a raw connection to put texts into it
// and read them back, for the tests of translated windows.
#include "TestSupport.h"

#include "db/Database.h"
#include "i18n/TranslationStore.h"
#include "settings/ProgramSettings.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <memory>

class TTranslationFixture {
public:
    // With withDatabase false, db stays invalid, so the destructor leaves the connections alone
    // and Exec, Store and Texts have no open database to work on.
    explicit TTranslationFixture(bool withDatabase = true)
    {
        settings = std::make_unique<TProgramSettings>();
        if (!withDatabase)
            return;
        // The upgrade goes through the program's own class before the raw connection opens, so the
        // statements below meet the schema the program itself creates.
        TDatabase(settings->DatabasePath()).UpgradeSchema();
        // The connection name is fixed, so only one fixture with a database should live at a time:
        // adding a second connection with the same name makes Qt replace the first.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(TranslationDatabasePath(*settings));
        db.open();
    }
    ~TTranslationFixture()
    {
        if (!db.isValid())
            return;
        db.close();
        // The handle is dropped before removeDatabase, because Qt warns about a connection that is
        // still referenced when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }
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
    bool Store(const QString& form, int language, const QString& key, const QString& text)
    {
        // Both placeholders take the form name, so repeated Store calls for one form keep a single
        // TabForm row; this statement's own result is not returned.
        Exec(QStringLiteral("insert into TabForm (Name) select ? where not exists "
                            "(select 1 from TabForm where Name = ?)"),
             {form, form});
        // A subquery looks up the form's Id by name, so the text goes under the row that the
        // previous statement made or found.
        return Exec(QStringLiteral("insert into TabText (IdForm, IdLang, Control, ControlText) "
                                   "values ((select Id from TabForm where Name = ?), ?, ?, ?)"),
                    {form, language, key, text});
    }
    // If a control appears twice for the form and language, the map keeps the row read last,
    // because QMap::insert replaces.
    QMap<QString, QString> Texts(const QString& form, int language)
    {
        QMap<QString, QString> texts;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select T.Control, T.ControlText from TabText T join TabForm F "
                                 "on T.IdForm = F.Id where F.Name = ? and T.IdLang = ?"));
        q.addBindValue(form);
        q.addBindValue(language);
        q.exec();
        while (q.next())
            texts.insert(q.value(0).toString(), q.value(1).toString());
        return texts;
    }

    // Declared first, so it is destroyed last, after the connection handle and the settings.
    TTestHome home;
    std::unique_ptr<TProgramSettings> settings;
    QSqlDatabase db;
};
