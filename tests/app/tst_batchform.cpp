// "Sequence analysis" as the user sees it: the window over a folder of rendered fields,
// the real solver, the grid's sort and export, and the Abort button.
#include "SetupCheck.h"
#include "BusyFolder.h"
#include "WhenModal.h"
#include "XlsxReader.h"
#include "app/BatchFilesModel.h"
#include "app/BatchFlow.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"
#include "ui/app/BatchForm.h"
#include "ui/app/OtherWindows.h"
#include "ui/settings/SettingsAssistantForm.h"
#include "ui/controls/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

// What the grid shows in one row, column by column, as laid out on screen.
QStringList shownRow(const TDataGrid* grid, int row)
{
    QStringList texts;
    const QAbstractItemModel* m = grid->model();
    for (int visual = 0; visual < grid->horizontalHeader()->count(); ++visual) {
        const int c = grid->horizontalHeader()->logicalIndex(visual);
        if (!grid->isColumnHidden(c))
            texts << m->index(row, c).data().toString();
    }
    return texts;
}

QStringList shownTitles(const TDataGrid* grid)
{
    QStringList titles;
    const QAbstractItemModel* m = grid->model();
    for (int visual = 0; visual < grid->horizontalHeader()->count(); ++visual) {
        const int c = grid->horizontalHeader()->logicalIndex(visual);
        if (!grid->isColumnHidden(c))
            titles << m->headerData(c, Qt::Horizontal).toString();
    }
    return titles;
}

}  // namespace

class TestBatchForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TSolverSetup> setup_;
    QString folder_;

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("starfield", "solve-field");
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY(setup_->Ready);
        folder_ = setup_->Path("orion");
        QVERIFY(QDir().mkpath(folder_));
        // Dec -5.39 is shown as -5.390000, as the list's own example has it.
        QVERIFY(!setup_->RenderField("orion/m42.fits", 83.82, -5.39, 10, 30, 1200, 900, "fits16").isEmpty());
        QVERIFY(!setup_->RenderField("orion/belt.jpg", 84.5, -2.0, 10, -20, 1200, 900, "jpeg").isEmpty());
        QFile empty(folder_ + "/broken.fit");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
    }

    void cleanup() { EndModalScripts(); }
    void cleanupTestCase() { setup_.reset(); }

    // Browse, start, the list filled in folder order with the texts of both modes; sort by
    // a title; export with numbers as numbers, titles, order and widths.
    void solvesListsSortsAndExports()
    {
        TScriptedMessageBox messages;
        TSolveQueue queue(setup_->Settings, &setup_->Log, 2);
        TSettingsStore store(setup_->Settings);
        TBatchForm form(nullptr, store, queue);
        form.FolderChooser = [this](const QString&, const QString&) { return folder_; };
        form.show();
        QVERIFY(!form.StartButton()->isVisible());
        QVERIFY(!form.AbortButton()->isVisible());
        form.OpenFileButton()->click();
        QCOMPARE(form.DirEdit()->text(), folder_);
        QCOMPARE(setup_->Settings.BatchDir, folder_);
        QVERIFY(form.StartButton()->isVisible());
        TDataGrid* grid = form.Grid();
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(shownTitles(grid), QStringList({"File name", "R.A.", "Dec.", "Rotation", "Focal", "Pixel", "Width", "Height"}));
        QCOMPARE(grid->columnWidth(TBatchFilesModel::FileName), 250);

        QSignalSpy ended(&form, &TBatchForm::batchEnded);
        form.StartButton()->click();
        QVERIFY(form.AbortButton()->isVisible());
        QVERIFY(!form.StartButton()->isVisible());
        QVERIFY(!form.OpenFileButton()->isEnabled());
        QVERIFY(ended.wait(600000));
        QVERIFY(form.StartButton()->isVisible());
        QVERIFY(!form.AbortButton()->isVisible());
        QVERIFY(form.OpenFileButton()->isEnabled());
        QCOMPARE(form.StatusText(), QString("2 of 3 files solved"));

        // Folder order: belt.jpg, broken.fit, m42.fits.
        const QStringList belt = shownRow(grid, 0);
        const QStringList broken = shownRow(grid, 1);
        const QStringList m42 = shownRow(grid, 2);
        QCOMPARE(belt[0], QString("belt.jpg"));
        QCOMPARE(m42[0], QString("m42.fits"));
        QCOMPARE(broken, QStringList({"broken.fit", "", "", "", "", "", "", ""}));
        QCOMPARE(grid->model()->index(1, 0).data(Qt::ToolTipRole).toString(), QString("File broken.fit is empty"));
        QVERIFY(QRegularExpression("^05:35:1\\d$").match(m42[1]).hasMatch());  // 83.82 deg = 5 h 35 m 16.8 s
        QVERIFY(QRegularExpression("^-05:23:2\\d$").match(m42[2]).hasMatch());  // -5.39 deg = -5 deg 23' 24"
        QVERIFY(QRegularExpression("^-?\\d+[.,]\\d\\d\\x{00B0}$").match(m42[3]).hasMatch());
        QCOMPARE(m42[4], QString::number(setup_->Settings.FocalLength));
        QCOMPARE(m42[5], QString("5"));
        QCOMPARE(m42.mid(6), QStringList({"1200", "900"}));

        form.DecimalButton()->click();
        QCOMPARE(shownTitles(grid).mid(1, 2), QStringList({"R.A.", "Dec."}));
        const QStringList decimal = shownRow(grid, 2);
        QVERIFY(QRegularExpression("^83\\.8\\d{5}$").match(decimal[1]).hasMatch());
        QVERIFY(QRegularExpression("^-5\\.3\\d{5}$").match(decimal[2]).hasMatch());
        QVERIFY(QRegularExpression("^\\+?-?\\d").match(shownRow(grid, 0)[2]).hasMatch());
        QVERIFY(shownRow(grid, 0)[2].startsWith("-"));  // belt at -2.0

        // A click on "R.A." sorts by right ascension, again the other way; the file without
        // solution stays last both ways (it has no right ascension, not one of 0).
        const int raColumn = TBatchFilesModel::DesRADec;
        QVERIFY(grid->TitleClick(raColumn));
        QCOMPARE(shownRow(grid, 0)[0], QString("m42.fits"));
        QCOMPARE(shownRow(grid, 1)[0], QString("belt.jpg"));
        QCOMPARE(shownRow(grid, 2)[0], QString("broken.fit"));
        QVERIFY(grid->TitleClick(raColumn));
        QCOMPARE(shownRow(grid, 0)[0], QString("belt.jpg"));
        QCOMPARE(shownRow(grid, 1)[0], QString("m42.fits"));
        QCOMPARE(shownRow(grid, 2)[0], QString("broken.fit"));

        // Export: what the grid shows, numbers as numbers.
        QTemporaryDir out;
        const QString path = out.filePath("orion.xlsx");
        grid->ExportFileChooser = [&path] { return path; };
        grid->ExportOpener = [](const QString&) {};
        // The window's button exports (the corner is not the only way).
        QVERIFY(form.ExportButton()->isVisible());
        QCOMPARE(form.ExportButton()->text(), QString("Export to spreadsheet..."));
        form.ExportButton()->click();
        const TXlsxSheet sheet = ReadXlsxSheet(path);
        QVERIFY2(sheet.Error.isEmpty(), qPrintable(sheet.Error));
        QStringList titles;
        for (int c = 1; c <= 8; ++c)
            titles << sheet.Cell(1, c).Value;
        QCOMPARE(titles, QStringList({"File name", "R.A.", "Dec.", "Rotation", "Focal", "Pixel", "Width", "Height"}));
        QVERIFY(sheet.Cell(1, 1).Boxed);
        QCOMPARE(sheet.Cell(2, 1).Value, QString("belt.jpg"));
        // Rows as sorted: belt.jpg, m42.fits, broken.fit.
        QCOMPARE(sheet.Cell(3, 1).Value, QString("m42.fits"));
        for (int c : {2, 3, 4, 5, 6, 7, 8})
            QCOMPARE(sheet.Cell(3, c).Type, QString("n"));
        QVERIFY(std::abs(sheet.Cell(3, 3).Value.toDouble() + 5.39) < 0.001);
        QCOMPARE(sheet.Cell(3, 7).Value, QString("1200"));
        QCOMPARE(sheet.Cell(4, 1).Value, QString("broken.fit"));
        QCOMPARE(sheet.Cell(4, 2).Value, QString());  // no solution, no number
        const double zero = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        QVERIFY(std::abs(sheet.ColumnWidths.value(1) - 250 / zero) < 1);
        QVERIFY(sheet.ColumnWidths.value(1) > sheet.ColumnWidths.value(5));
        QVERIFY(messages.Messages.isEmpty());

        // Into a folder that cannot be written: a clear message, the list unchanged.
        QString readOnly = "/sys";
        QTemporaryDir locked;
        if (::geteuid() != 0) {
            readOnly = locked.path();
            QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QString refused = readOnly + "/orion.xlsx";
        grid->ExportFileChooser = [&refused] { return refused; };
        grid->Export();
        QCOMPARE(messages.Messages.size(), 1);
        QVERIFY2(messages.Messages[0].Text.contains(readOnly), qPrintable(messages.Messages[0].Text));
        QVERIFY(!QFile::exists(refused));
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(shownRow(grid, 0)[0], QString("belt.jpg"));
        QVERIFY(QFile::exists(path));
        form.close();
    }

    // Opened again on the same folder: listed from the log at once, the same group.
    void reopenedListsFromTheLog()
    {
        TSolveQueue queue(setup_->Settings, &setup_->Log, 2);
        setup_->Settings.BatchDir = folder_;
        TSettingsStore store(setup_->Settings);
        TBatchForm form(nullptr, store, queue);
        form.show();
        QCOMPARE(form.Grid()->model()->rowCount(), 3);
        QCOMPARE(shownRow(form.Grid(), 0)[6], QString("1200"));
        QVERIFY(form.Flow().GroupId() > 0);
        QCOMPARE(queue.RunningCount() + queue.WaitingCount(), 0);
        form.close();
    }

    // The main window's menu entries open the two windows; other entries are not theirs.
    void menuEntriesOpenTheWindows()
    {
        TSolveQueue queue(setup_->Settings, &setup_->Log, 1);
        TSettingsStore store(setup_->Settings);
        QLineEdit fileField;
        bool batch = false, assistant = false;
        whenModal<TBatchForm>([&](TBatchForm* f) {
            batch = f->windowTitle() == "Sequence analysis";
            f->reject();
        });
        QVERIFY(OpenMenuWindow(nullptr, "SequenceMenu", store, queue, &fileField));
        QVERIFY(batch);
        whenModal<TSettingsAssistantForm>([&](TSettingsAssistantForm* f) {
            assistant = f->windowTitle() == "Settings Assistant";
            f->reject();
        });
        QVERIFY(OpenMenuWindow(nullptr, "AssistantMenu", store, queue, &fileField));
        QVERIFY(assistant);
        QVERIFY(fileField.text().isEmpty());
        QVERIFY(!OpenMenuWindow(nullptr, "PolarAlignMenu", store, queue, &fileField));
    }

    // The Abort button during the batch, and closing the window while it runs.
    void abortAndClose()
    {
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        const QString folder = MakeBusyFolder(setup, 3, 20);
        QVERIFY(!folder.isEmpty());
        TSolveQueue queue(setup.Settings, &setup.Log, 2);
        setup.Settings.BatchDir = folder;
        TSettingsStore store(setup.Settings);
        TBatchForm form(nullptr, store, queue);
        form.show();
        QSignalSpy ended(&form, &TBatchForm::batchEnded);
        form.StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.Flow().Done() >= 1 && setup.ProcessesInHome() >= 2, 300000);
        form.AbortButton()->click();
        QVERIFY(ended.wait(60000));
        QCOMPARE(setup.ProcessesInHome(), 0);
        // The searches were stopped, not waited for: their rows say stopped, not unsolved.
        for (int i = 1; i < form.Flow().Rows().size(); ++i)
            QCOMPARE(form.Flow().Rows().at(i).Status, SolveStatus::Cancelled);
        QCOMPARE(form.StatusText(), QString("Stopped: 1 of 4 files solved"));
        QCOMPARE(shownRow(form.Grid(), 0)[0], QString("a_first.fits"));
        QVERIFY(!shownRow(form.Grid(), 0)[1].isEmpty());
        QCOMPARE(form.Grid()->currentIndex().row(), 0);

        // Started again and closed while it runs: the window waits for the batch to end.
        form.StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(setup.ProcessesInHome() >= 1, 300000);
        form.close();
        QVERIFY(ended.wait(60000));
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(setup.ProcessesInHome(), 0);
        QCOMPARE(SolverProcesses::LingeringCount(), 0);
    }
};

QTEST_MAIN(TestBatchForm)
#include "tst_batchform.moc"
