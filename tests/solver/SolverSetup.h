#pragma once
// A private Orvane home with the solver package assembled and the system's index files
// linked, as the program's start-up leaves it, plus a look into the solve log.
#include "TestSupport.h"
#include "db/Database.h"
#include "db/SolveLog.h"
#include "solver/Solver.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QMap>

#include <cmath>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariantMap>

struct TSolverSetup {
    TTestHome Home;
    TProgramSettings Settings;
    TDatabaseSolveLog Log{Settings.DatabasePath()};

    TSolverSetup()
    {
        if (const TResult installed = InstallSolverPackage(Settings); installed.Failed())
            Problem = "the solver package cannot be assembled: " + installed.Error();
        else if (MigrateOldSolverIndexes(Settings) == 0)
            Problem = "no system index file was linked into " + Settings.IndexFolder
                      + " (Debian's astrometry-data-tycho2 packages; scripts/install-deps.sh)";
        Ready = Problem.isEmpty();
        Settings.FirstSettingsDone = true;
        TDatabase(Settings.DatabasePath()).UpgradeSchema();
    }

    static TSolveRequest Request(const QString& file, bool near = false)
    {
        TSolveRequest r;
        r.File = file;
        if (near)
            r.Near = TNearHint{};  // the caller says where
        return r;
    }

    // Runs a job to its end the way a window or a command does: start it, then let the
    // event loop run until it reports.
    static TSolverOutput Run(TSolver& job, const TSolveRequest& request)
    {
        QEventLoop loop;
        TSolverOutput result;
        const auto c = QObject::connect(&job, &TSolver::finished, &loop, [&](const TSolverOutput& o) {
            result = o;
            loop.quit();
        });
        job.Start(request);
        loop.exec();
        QObject::disconnect(c);
        return result;
    }
    TSolverOutput Solve(TSolver& job, const QString& file, bool near = false)
    {
        return Run(job, Request(file, near));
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
    int ProcessesInHome() const { return TestData::ProcessesMentioning(Home.Path()); }

    // Renders a field into this home and sets optics of about its scale (5 um pixels);
    // returns the truth, empty when rendering failed.
    QMap<QString, double> RenderField(const QString& name, double ra, double dec, double scale,
                                      double rotation, int width, int height, const QString& format)
    {
        Settings.PixelSize = 5.0;
        Settings.FocalLength = FocalFor(scale);
        return TestData::RenderStarField(
            {"--ra", QString::number(ra), "--dec", QString::number(dec), "--scale", QString::number(scale),
             "--rotation", QString::number(rotation), "--width", QString::number(width),
             "--height", QString::number(height), "--format", format},
            Path(name));
    }

    // Focal length in mm that gives about this scale with 5 um pixels.
    static int FocalFor(double scale) { return int(std::lround(5.0 * 206.26480624709637 / scale)); }

    // False, with Problem saying why, when the solver or its index files are missing. The
    // solver tests fail then: they are what the program is for, and a suite that skipped
    // them would report a broken installation as passed.
    bool Ready = false;
    QString Problem;
};
