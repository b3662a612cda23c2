// The batch of a folder as the core runs it: the real solver on rendered fields, the real
// solve log, the solve queue running jobs side by side.
#include "SetupCheck.h"
#include "BusyFolder.h"
#include "app/BatchFilesModel.h"
#include "app/BatchFlow.h"
#include "controls/SpreadsheetExport.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"
#include "XlsxReader.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

constexpr int BatchTimeoutMs = 600000;

// Degrees from "hh:mm:ss" (hours) or "+dd:mm:ss" (degrees), read here on its own.
double sexagesimal(const QString& text, double unit)
{
    const QStringList parts = QString(text).remove('+').split(':');
    if (parts.size() != 3)
        return -999;
    const double sign = text.startsWith('-') ? -1 : 1;
    return sign * unit * (std::abs(parts[0].toDouble()) + parts[1].toDouble() / 60 + parts[2].toDouble() / 3600);
}

int countRows(const QString& database, const QString& sql)
{
    const QString name = QUuid::createUuid().toString();
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(sql, db);
            if (q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

bool runToEnd(TBatchFlow& flow)
{
    QSignalSpy finished(&flow, &TBatchFlow::finished);
    flow.Start();
    return finished.wait(BatchTimeoutMs) && finished.size() == 1;
}

}  // namespace

class TestBatchFlow : public QObject {
    Q_OBJECT

    // The folder of the main cases: three fields near the Pleiades (FITS 16 and 8 bit, a
    // JPEG), one field without stars, an empty file, a text file named .fit, and a file
    // the batch does not list.
    std::unique_ptr<TSolverSetup> setup_;
    QString folder_;
    QMap<QString, QMap<QString, double>> truth_;

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("starfield", "solve-field");
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY(setup_->Ready);
        folder_ = setup_->Path("nights/m45");
        QVERIFY(QDir().mkpath(folder_));
        struct Field {
            const char* Name;
            double Ra, Dec, Rotation;
            const char* Format;
        };
        const Field fields[] = {{"a_m45.fits", 56.7645833, 24.1084722, 15, "fits16"},
                                {"b_m45 east.jpg", 58.2, 23.4, -40, "jpeg"},
                                {"c_m45 north.FIT", 55.9, 25.6, 100, "fits8"}};
        for (const Field& f : fields) {
            truth_[f.Name] = setup_->RenderField(QString("nights/m45/") + f.Name, f.Ra, f.Dec, 10, f.Rotation,
                                                 1200, 900, f.Format);
            QVERIFY2(!truth_[f.Name].isEmpty(), f.Name);
        }
        QVERIFY(TestData::WriteRandomStarField(folder_ + "/d_nothing.fits", 600, 400, 0, 3));
        QFile empty(folder_ + "/e_empty.fit");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QFile text(folder_ + "/f_notes.fit");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Seeing 2\", transparency good.\nNot an image.\n");
        text.close();
        QFile other(folder_ + "/readme.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
    }

    void cleanupTestCase() { setup_.reset(); }

    void displayTexts_data()
    {
        QTest::addColumn<double>("dec");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<QString>("pixelText");
        QTest::newRow("south") << -5.39 << "-5.390000" << 7.4 << "7.4";
        QTest::newRow("north") << 12.5 << "+12.500000" << 10.0 << "10";
        QTest::newRow("zero") << 0.0 << "+0.000000" << 5.25 << "5.25";
    }

    // Hand-made rows: the texts of the list.
    void displayTexts()
    {
        QFETCH(double, dec);
        QFETCH(QString, decimal);
        QFETCH(double, pixel);
        QFETCH(QString, pixelText);
        TSolveLogRow row;
        row.Solved = true;
        row.RightAscension = 100.25;  // 6 h 41 m 0 s
        row.Declination = dec;
        row.PixelSize = pixel;
        row.FOVWidth = 90;
        QCOMPARE(BatchTexts::DecDecimal(row), decimal);
        QCOMPARE(BatchTexts::RaDecimal(row), QString("100.250000"));
        QCOMPARE(BatchTexts::RaSexagesimal(row), QString("06:41:00"));
        QCOMPARE(BatchTexts::Pixel(row), pixelText);
        QCOMPARE(BatchTexts::FovWidth(row), QString("90 '"));
        QCOMPARE(BatchTexts::FovHeight(row), QString());
        row.Solved = false;
        QCOMPARE(BatchTexts::DecDecimal(row), QString());
        QCOMPARE(BatchTexts::RaSexagesimal(row), QString());
        QCOMPARE(BatchTexts::Pixel(row), QString());
    }

    // Listing, solving side by side, one group, the failures marked; then a second listing
    // answers from the log.
    void solvesTheFolder()
    {
        TSolveQueue queue(setup_->Settings, &setup_->Log, 2);
        TBatchFlow flow(setup_->Settings, queue);
        QVERIFY(flow.List(folder_ + "/"));
        QCOMPARE(flow.Folder(), folder_);
        QStringList names;
        for (const TBatchRow& row : flow.Rows())
            names << row.FileName;
        QCOMPARE(names, QStringList({"a_m45.fits", "b_m45 east.jpg", "c_m45 north.FIT", "d_nothing.fits",
                                     "e_empty.fit", "f_notes.fit"}));
        QCOMPARE(flow.Rows().at(3).Id, 4);
        for (const TBatchRow& row : flow.Rows())
            QVERIFY(!row.Solved());
        QCOMPARE(flow.GroupId(), 0);

        // Which work folders the jobs ran in, and how many ran at once.
        QSet<QString> folders;
        int mostAtOnce = 0;
        connect(&queue, &TSolveQueue::jobFinished, this,
                [&](TSolver* job, const TSolverOutput&) { folders.insert(job->WorkFolder); });
        connect(&flow, &TBatchFlow::progress, this,
                [&](int, const QString&) { mostAtOnce = qMax(mostAtOnce, queue.RunningCount()); });
        QList<int> order;
        connect(&flow, &TBatchFlow::rowChanged, this, [&](int i) { order << i; });
        QVERIFY(runToEnd(flow));
        QVERIFY(!flow.Stopped());
        // The first two run side by side, so either may end first.
        QVERIFY2(order.first() == 0 || order.first() == 1, qPrintable(QString::number(order.first())));
        QCOMPARE(order.size(), 6);
        QVERIFY2(folders.size() >= 2, qPrintable(QStringList(folders.values()).join(' ')));
        QVERIFY(!folders.contains(setup_->Settings.SolverRoot + "temp"));
        QCOMPARE(mostAtOnce, 2);

        const int group = flow.GroupId();
        QVERIFY(group > 0);
        for (int i = 0; i < 3; ++i) {
            const TBatchRow& row = flow.Rows().at(i);
            const auto& truth = truth_[row.FileName];
            QVERIFY2(row.Solved(), qPrintable(row.FileName + ": " + row.Message));
            QVERIFY(TestData::SeparationArcsec(row.Log.Row.RightAscension, row.Log.Row.Declination, truth["ra"], truth["dec"]) < 5);
            QCOMPARE(row.Log.IdGroup, group);
            QVERIFY(row.Log.Id > 0);
            QCOMPARE(row.Log.Row.Width, 1200);
            QCOMPARE(row.Log.Row.Height, 900);
            QCOMPARE(row.Log.Row.FocalLength, setup_->Settings.FocalLength);
            // The texts, read back here on their own, give the truth again.
            QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(BatchTexts::RaSexagesimal(row.Log.Row)).hasMatch());
            QVERIFY(QRegularExpression("^\\+\\d\\d:\\d\\d:\\d\\d$").match(BatchTexts::DecSexagesimal(row.Log.Row)).hasMatch());
            QVERIFY(std::abs(sexagesimal(BatchTexts::RaSexagesimal(row.Log.Row), 15) - truth["ra"]) < 2.0 / 240);
            QVERIFY(std::abs(sexagesimal(BatchTexts::DecSexagesimal(row.Log.Row), 1) - truth["dec"]) < 2.0 / 3600);
            QVERIFY(QRegularExpression("^\\d+\\.\\d{6}$").match(BatchTexts::RaDecimal(row.Log.Row)).hasMatch());
            QVERIFY(QRegularExpression("^\\+\\d+\\.\\d{6}$").match(BatchTexts::DecDecimal(row.Log.Row)).hasMatch());
            QVERIFY(std::abs(BatchTexts::DecDecimal(row.Log.Row).toDouble() - truth["dec"]) < 0.001);
            QCOMPARE(BatchTexts::Pixel(row.Log.Row), QString("5"));
            // 1200 px x 10 "/px, whole arc minutes cut down
            QVERIFY(QRegularExpression("^(199|200) '$").match(BatchTexts::FovWidth(row.Log.Row)).hasMatch());
            // The files started after the first solution were searched near it; the
            // second, started beside the first without a session hint, blind.
            QCOMPARE(row.Log.Row.Near, i > 1);
        }
        // The texts of the first field read back (hand arithmetic) to its solved centre
        // within half a second: the seconds are rounded, not cut.
        const TBatchRow& first = flow.Rows().at(0);
        const auto sexagesimal = [](const QString& text) {
            const QStringList p = QString(text).remove(u'+').remove(u'-').split(u':');
            const double value = p.value(0).toDouble() + p.value(1).toDouble() / 60 + p.value(2).toDouble() / 3600;
            return text.startsWith(u'-') ? -value : value;
        };
        const QString raText = BatchTexts::RaSexagesimal(first.Log.Row), decText = BatchTexts::DecSexagesimal(first.Log.Row);
        QVERIFY2(QRegularExpression("^03:47:0[2-5]$").match(raText).hasMatch(), qPrintable(raText));
        QVERIFY2(QRegularExpression("^\\+24:06:(2[89]|3[0-3])$").match(decText).hasMatch(), qPrintable(decText));
        QVERIFY2(std::abs(sexagesimal(raText) * 15 - first.Log.Row.RightAscension) * 3600 <= 0.5 * 15 + 1e-6, qPrintable(raText));
        QVERIFY2(std::abs(sexagesimal(decText) - first.Log.Row.Declination) * 3600 <= 0.5 + 1e-6, qPrintable(decText));

        const QStringList reasons = {"Cannot solve image file.\rCheck the processing log file.",
                                     "File e_empty.fit is empty", "Invalid FITS header"};
        for (int i = 3; i < 6; ++i) {
            const TBatchRow& row = flow.Rows().at(i);
            QVERIFY(!row.Solved());
            QVERIFY(row.Tried());
            QCOMPARE(row.Message, reasons[i - 3]);
            QCOMPARE(row.Log.IdGroup, 0);
        }

        // One group in the log, holding the three solutions.
        const QString db = setup_->Settings.DatabasePath();
        QCOMPARE(countRows(db, "Select count(*) From GroupSolverLog"), 1);
        QCOMPARE(countRows(db, QString("Select count(*) From SolverLog Where Solved = 1 and IdGroup = %1").arg(group)), 3);
        const int logRows = countRows(db, "Select count(*) From SolverLog");

        // A second listing: answered from the log at once, no solver, the same group.
        TBatchFlow again(setup_->Settings, queue);
        QVERIFY(again.List(folder_));
        QCOMPARE(again.GroupId(), group);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(again.Rows().at(i).Solved(), i < 3);
            if (i < 3) {
                QCOMPARE(again.Rows().at(i).Log.Row.RightAscension, flow.Rows().at(i).Log.Row.RightAscension);
                QCOMPARE(again.Rows().at(i).Log.IdGroup, group);
            }
        }
        QCOMPARE(queue.RunningCount() + queue.WaitingCount(), 0);
        QCOMPARE(countRows(db, "Select count(*) From GroupSolverLog"), 1);
        QCOMPARE(countRows(db, "Select count(*) From SolverLog"), logRows);

        // The list as a table: titles, numbers as numbers, the failed rows marked.
        TBatchFilesModel model(again, 1, false);
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.headerData(TBatchFilesModel::DesRA, Qt::Horizontal, Qt::DisplayRole).toString(), QString("R.A."));
        QCOMPARE(model.index(0, TBatchFilesModel::Width).data(Qt::EditRole).typeId(), QMetaType::Int);
        QCOMPARE(model.index(0, TBatchFilesModel::DesRADec).data(Qt::EditRole).typeId(), QMetaType::Double);
        QCOMPARE(model.index(0, TBatchFilesModel::DesPixel).data(Qt::EditRole).toDouble(), 5.0);
        // The unsolved row shows its name and nothing else in the shown columns.
        for (int column : {int(TBatchFilesModel::DesRA), int(TBatchFilesModel::DesDec), int(TBatchFilesModel::DesRADec),
                           int(TBatchFilesModel::DesDecDec), int(TBatchFilesModel::DesRotation),
                           int(TBatchFilesModel::FocalLength), int(TBatchFilesModel::DesPixel),
                           int(TBatchFilesModel::Width), int(TBatchFilesModel::Height),
                           int(TBatchFilesModel::DesFOVW), int(TBatchFilesModel::DesFOVH)}) {
                QVERIFY2(model.index(3, column).data(Qt::DisplayRole).toString().isEmpty(),
                         qPrintable(QString("column %1: %2").arg(column)
                                        .arg(model.index(3, column).data(Qt::DisplayRole).toString())));
        }
        QVERIFY(!model.index(3, TBatchFilesModel::Width).data(Qt::DisplayRole).isValid());
    }

    // A blank first file and the wrong focal length in the settings: the second file (a
    // FITS whose header has the optics) runs beside the first around the session's hint,
    // and its solution gives the JPEGs not yet started their position and focal length.
    void firstSolutionGuidesTheRest()
    {
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        const QString folder = setup.Path("guided");
        QVERIFY(QDir().mkpath(folder));
        const int focal = setup.FocalFor(10);
        QVERIFY(TestData::WriteRandomStarField(folder + "/a_blank.fits", 600, 400, 0, 3));
        const auto render = [&](const QString& name, double ra, double dec, const QStringList& more) {
            return !TestData::RenderStarField(QStringList{"--ra", QString::number(ra), "--dec", QString::number(dec), "--scale", "10",
                                               "--rotation", "30", "--width", "1200", "--height", "900"} + more,
                                              folder + '/' + name)
                        .isEmpty();
        };
        QVERIFY(render("b_header.fits", 56.75, 24.12, {"--format", "fits16", "--focal", QString::number(focal)}));
        QVERIFY(render("c_night.jpg", 57.6, 23.5, {"--format", "jpeg"}));
        QVERIFY(render("d_night.jpg", 55.9, 24.8, {"--format", "jpeg"}));
        setup.Settings.PixelSize = 5;
        setup.Settings.FocalLength = 2 * focal;  // wrong: the JPEGs cannot be solved with it

        TSolveQueue queue(setup.Settings, &setup.Log, 2);
        TBatchFlow flow(setup.Settings, queue);
        flow.SetSessionHint(TNearHint{56.0, 24.5, 10});
        QVERIFY(flow.List(folder));
        QVERIFY(runToEnd(flow));
        const QList<TBatchRow>& rows = flow.Rows();
        QVERIFY(!rows[0].Solved());
        for (int i = 1; i < 4; ++i)
            QVERIFY2(rows[i].Solved(), qPrintable(rows[i].FileName + ": " + rows[i].Message));
        QVERIFY(rows[1].Log.Row.Near);  // around the session's hint
        QCOMPARE(rows[1].Log.Row.FocalLength, focal);
        for (int i = 2; i < 4; ++i) {
            QVERIFY(rows[i].Log.Row.Near);
            QCOMPARE(rows[i].Log.Row.FocalLength, focal);
        }
    }

    // Stop while jobs run and wait: every job ends, no solver is left, the rows solved
    // before are kept.
    void stopEndsEveryJob()
    {
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        const QString folder = MakeBusyFolder(setup, 4, 10);
        QVERIFY(!folder.isEmpty());

        TSolveQueue queue(setup.Settings, &setup.Log, 2);
        TBatchFlow flow(setup.Settings, queue);
        QVERIFY(flow.List(folder));
        QSignalSpy finished(&flow, &TBatchFlow::finished);
        flow.Start();
        // Stop once two of the random fields are being searched.
        QTRY_VERIFY_WITH_TIMEOUT(flow.Done() >= 1 && queue.RunningCount() == 2 && setup.ProcessesInHome() >= 2, 300000);
        QVERIFY(flow.Rows().at(0).Solved());
        // A stop that waited for the searches to end by themselves would leave their rows
        // not solved instead of stopped (checked below).
        flow.Stop();
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(flow.Stopped());
        QCOMPARE(queue.RunningCount() + queue.WaitingCount(), 0);
        QCOMPARE(setup.ProcessesInHome(), 0);
        QCOMPARE(SolverProcesses::LingeringCount(), 0);
        // The first row is kept; the others are marked stopped.
        QVERIFY(flow.Rows().at(0).Solved());
        for (int i = 1; i < 5; ++i) {
            QVERIFY(!flow.Rows().at(i).Solved());
            QCOMPARE(flow.Rows().at(i).Status, SolveStatus::Cancelled);
        }
    }

    // A folder that goes away while the batch runs: the batch goes on, says so, and keeps
    // what it solved. An unreadable file is named as such.
    void folderVanishesAndUnreadableFile()
    {
        if (::geteuid() == 0)
            qInfo("running as root: the unreadable file is read all the same; its case is skipped");
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        const QString folder = setup.Path("gone");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!setup.RenderField("gone/a_first.fits", 56.75, 24.12, 10, 0, 1200, 900, "fits16").isEmpty());
        QVERIFY(TestData::WriteRandomStarField(folder + "/b_locked.fits", 600, 400, 0, 4));
        QVERIFY(QFile::setPermissions(folder + "/b_locked.fits", QFileDevice::Permissions()));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(TestData::WriteRandomStarField(folder + QString("/c_later%1.fits").arg(i), 600, 400, 0, i));

        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TBatchFlow flow(setup.Settings, queue);
        QVERIFY(flow.List(folder));
        // The folder goes as soon as the first file is done.
        connect(&flow, &TBatchFlow::rowChanged, this, [&](int i) {
            if (i == 0)
                QDir(folder).removeRecursively();
        });
        QVERIFY(runToEnd(flow));
        QVERIFY(flow.FolderVanished());
        QVERIFY(flow.Rows().at(0).Solved());
        if (::geteuid() != 0)
            QVERIFY2(flow.Rows().at(1).Message.contains("cannot be read") || flow.Rows().at(1).Message.contains("is no longer there"),
                     qPrintable(flow.Rows().at(1).Message));
        for (int i = 2; i < 5; ++i) {
            QVERIFY(!flow.Rows().at(i).Solved());
            QVERIFY2(flow.Rows().at(i).Message.contains("is no longer there") || flow.Rows().at(i).Message.contains("not found"),
                     qPrintable(flow.Rows().at(i).Message));
        }
        // The solved row is still in the log.
        QCOMPARE(countRows(setup.Settings.DatabasePath(), "Select count(*) From SolverLog Where Solved = 1"), 1);

        // A folder that is not there lists nothing and says why.
        TBatchFlow none(setup.Settings, queue);
        QVERIFY(!none.List(folder));
        QVERIFY(none.Error().contains("does not exist"));
        QVERIFY(none.Rows().isEmpty());
    }

    // An unreadable file alone, in a folder that stays.
    void unreadableFile()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        const QString folder = setup.Path("locked");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestData::WriteRandomStarField(folder + "/locked.fits", 600, 400, 0, 4));
        QVERIFY(QFile::setPermissions(folder + "/locked.fits", QFileDevice::Permissions()));
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TBatchFlow flow(setup.Settings, queue);
        QVERIFY(flow.List(folder));
        QVERIFY(runToEnd(flow));
        QVERIFY(flow.Rows().at(0).Message.startsWith("File locked.fits cannot be read"));
    }

    // An empty folder: nothing listed, a start ends at once.
    void emptyFolder()
    {
        TSolverSetup setup;
        QTemporaryDir dir;
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TBatchFlow flow(setup.Settings, queue);
        QVERIFY(flow.List(dir.path()));
        QVERIFY(flow.Rows().isEmpty());
        QVERIFY(runToEnd(flow));
        QVERIFY(!flow.IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestBatchFlow)
#include "tst_batchflow.moc"
