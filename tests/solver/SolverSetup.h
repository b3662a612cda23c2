#pragma once
// A private Orvane home with the solver package assembled and the system's index files
// linked, as the program's start-up leaves it, plus a look into the solve log.
#include "TestSupport.h"
#include "db/DMGenerale.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariantMap>

struct TSolverSetup {
    TTestHome Home;
    TProgramSettings Settings;

    TSolverSetup()
    {
        QString error;
        Ready = InstallSolverPackage(Settings, error) && MigrateOldSolverIndexes(Settings) > 0;
        Settings.FirstSettingsDone = true;
        TDMGenerale(Settings).UpgradeSchema();
    }

    // Every SolverLog row, oldest first.
    QList<QVariantMap> LogRows() const
    {
        QList<QVariantMap> rows;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(Settings.DataFolder + "/ReduzEdevod.db");
            if (db.open()) {
                QSqlQuery q("Select * From SolverLog Order by Id", db);
                while (q.next()) {
                    QVariantMap row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row.insert(q.record().fieldName(i), q.value(i));
                    rows.append(row);
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    QString Path(const QString& name) const { return Home.Path() + '/' + name; }

    // Processes still running whose command line names this home: solver leftovers.
    int ProcessesInHome() const
    {
        int count = 0;
        const QByteArray home = Home.Path().toUtf8();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(home))
                ++count;
        }
        return count;
    }

    bool Ready = false;
};
