// The grid: title clicks sort by field (ascending, descending, ascending), and a click in
// the top-left corner copies the grid into a spreadsheet workbook, read back here.
#include "TestSupport.h"
#include "XlsxReader.h"

#include "controls/FieldRoles.h"
#include "ui/controls/DataGrid.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Column positions in the source table, used both to fill it and to click titles; ColLabel is the
// computed column whose field name is empty.
enum Column { ColName, ColMagnitude, ColConstellation, ColLabel };

// One row of test data: star name, magnitude and constellation code.
struct TStar {
    const char* Name;
    double Magnitude;
    const char* Constellation;
};
// The natural order matches none of the sorts checked, so each sort shows as a change: by name the
// order becomes Altair, Deneb, Polaris, Vega.
const TStar Stars[] = {
    {"Vega", 0.03, "Lyr"}, {"Deneb", 1.25, "Cyg"}, {"Altair", 0.77, "Aql"}, {"Polaris", 1.98, "UMi"}};

// Stars in a memory table behind a sorting proxy, as a window shows a data set.
struct TStarGrid {
    // Members are destroyed in reverse order, so the grid goes first, then the proxy, then the
    // table they read from.
    QStandardItemModel table;
    QSortFilterProxyModel proxy;
    TDataGrid grid;

    TStarGrid()
    {
        table.setColumnCount(4);
        const char* titles[] = {"Star", "Mag.", "Const.", "Label"};
        // Each title carries its field name under FieldRoles::FieldName; the label column gets an
        // empty name, and the sorting rows treat it as a column with no field.
        const char* fields[] = {"Name", "Magnitude", "Constellation", ""};
        for (int c = 0; c < 4; ++c) {
            table.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(titles[c]));
            table.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]),
                                FieldRoles::FieldName);
        }
        for (const TStar& s : Stars) {
            auto* magnitude = new QStandardItem;
            // The magnitude is stored as a double, so the proxy sorts it as a number (0.03 before
            // 0.77 before 1.25) and the export writes a numeric cell.
            magnitude->setData(s.Magnitude, Qt::DisplayRole);
            // This right alignment is what the export check expects to find in the magnitude
            // cells, while titles come out centred.
            magnitude->setData(int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
            table.appendRow({new QStandardItem(QString::fromLatin1(s.Name)), magnitude,
                             new QStandardItem(QString::fromLatin1(s.Constellation)),
                             new QStandardItem(QStringLiteral("%1 (%2)").arg(s.Name, s.Constellation))});
        }
        // The grid sees the table through the proxy, so sorting reorders the proxy's rows while
        // the table keeps its insertion order.
        proxy.setSourceModel(&table);
        grid.setObjectName(QStringLiteral("DBStars"));
        grid.setModel(&proxy);
        grid.resize(600, 300);
        grid.show();
        // Waits until the window is on screen so header positions and childAt give real geometry
        // before any click.
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    // Reads names through the proxy, so the list shows the order after any sort.
    QStringList Names() const
    {
        QStringList names;
        for (int r = 0; r < proxy.rowCount(); ++r)
            names.append(proxy.index(r, ColName).data().toString());
        return names;
    }

    // sectionViewportPosition takes the logical column, so the click lands on the wanted title
    // even after sections are moved; the 4-pixel offsets keep it inside the section.
    void ClickTitle(int column)
    {
        QHeaderView* header = grid.horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(column) + 4, 4));
    }

    // A click at a point of the grid, delivered to whatever child lies there. (Sent by
    // hand: QTest reads the point (0, 0) as "the middle of the widget".)
    void ClickAt(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // childAt returns the deepest child widget at the point; when nothing covers it the grid
        // itself takes the click.
        QWidget* target = grid.childAt(at);
        if (!target)
            target = &grid;
        // The point is turned into the target's own coordinates, and from there into screen
        // coordinates for the event's global position.
        const QPointF local = target->mapFrom(&grid, at);
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        // Press and release are sent directly, with the same modifiers and no button held on
        // release, so the grid has handled the click before ClickAt returns.
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(target, &release);
    }
};


}  // namespace

class TestDataGrid : public QObject {
    Q_OBJECT
private slots:
    void sortByTitleClicks_data();
    void sortByTitleClicks();
    void sqlTableSorts();
    void exportKeepsTitlesOrderWidthsAndValues();
    void exportOnlyFromTheCorner_data();
    void exportOnlyFromTheCorner();
    void exportFailureIsReported();
    void exportFollowsTheUmask_data();
    void exportFollowsTheUmask();
};

void TestDataGrid::sortByTitleClicks_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("defaultSortField");
    QTest::addColumn<QString>("labelAlias");
    QTest::addColumn<bool>("canSort");
    QTest::addColumn<QStringList>("names");  // after the last click
    QTest::addColumn<bool>("descending");

    const QStringList natural = {"Vega", "Deneb", "Altair", "Polaris"};
    const QStringList byName = {"Altair", "Deneb", "Polaris", "Vega"};
    const QStringList byNameDown = {"Vega", "Polaris", "Deneb", "Altair"};
    const QStringList byMagnitude = {"Vega", "Altair", "Deneb", "Polaris"};
    const QStringList byMagnitudeDown = {"Polaris", "Deneb", "Altair", "Vega"};
    const QStringList byConstellation = {"Altair", "Deneb", "Vega", "Polaris"};

    // Clicks on one title alternate ascending and descending, starting ascending; a click on
    // another title starts that one ascending, and a title sorted earlier starts ascending again
    // when it comes back.
    QTest::newRow("one click: ascending") << QList<int>{ColName} << "" << "" << true << byName << false;
    QTest::newRow("two clicks: descending") << QList<int>{ColName, ColName} << "" << "" << true << byNameDown << true;
    QTest::newRow("three clicks: ascending again") << QList<int>{ColName, ColName, ColName} << "" << "" << true << byName << false;
    QTest::newRow("numbers sort as numbers") << QList<int>{ColMagnitude} << "" << "" << true << byMagnitude << false;
    QTest::newRow("another title starts ascending") << QList<int>{ColMagnitude, ColName} << "" << "" << true << byName << false;
    QTest::newRow("back to a title sorted before") << QList<int>{ColName, ColName, ColMagnitude, ColName} << "" << "" << true << byName << false;
    // The label column has no field: a click sorts by its SortAlias if set, else by
    // DefaultSortField; with neither, the sort is dropped and the natural order comes back.
    QTest::newRow("computed column, default sort field") << QList<int>{ColLabel} << "Magnitude" << "" << true << byMagnitude << false;
    QTest::newRow("computed column twice") << QList<int>{ColLabel, ColLabel} << "Magnitude" << "" << true << byMagnitudeDown << true;
    QTest::newRow("computed column, its alias first") << QList<int>{ColLabel} << "Magnitude" << "Constellation" << true << byConstellation << false;
    QTest::newRow("computed column, nothing to sort by") << QList<int>{ColName, ColLabel} << "" << "" << true << natural << false;
    // With CanSort false, title clicks leave the natural order.
    QTest::newRow("grid that does not sort") << QList<int>{ColName} << "" << "" << false << natural << false;
}

void TestDataGrid::sortByTitleClicks()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, defaultSortField);
    QFETCH(QString, labelAlias);
    QFETCH(bool, canSort);
    QFETCH(QStringList, names);
    QFETCH(bool, descending);

    TStarGrid stars;
    stars.grid.CanSort = canSort;
    stars.grid.DefaultSortField = defaultSortField;
    // Rows without an alias set it to an empty string, which they expect to count as no alias.
    stars.table.setHeaderData(ColLabel, Qt::Horizontal, labelAlias, FieldRoles::SortAlias);
    for (int column : clicks)
        stars.ClickTitle(column);
    // Both the row order seen through the proxy and the direction the grid reports are checked
    // after the last click.
    QCOMPARE(stars.Names(), names);
    QCOMPARE(stars.grid.SortDescending(), descending);
}

void TestDataGrid::sqlTableSorts()
{
    TTestHome home;
    const QString path = home.DataFolder() + "/stars.db";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "stars");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("create table TabStar (Name text, Magnitude real)"));
        for (const TStar& s : Stars) {
            QVERIFY(q.prepare("insert into TabStar (Name, Magnitude) values (:n, :m)"));
            q.bindValue(":n", QString::fromLatin1(s.Name));
            q.bindValue(":m", s.Magnitude);
            QVERIFY(q.exec());
        }
        // Here the grid's model is a QSqlTableModel with no proxy, so the sort must reach the
        // model itself; names reads the model's rows.
        QSqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("TabStar"));
        QVERIFY(model.select());
        TDataGrid grid;
        grid.setModel(&model);
        grid.show();
        const auto names = [&model] {
            QStringList list;
            for (int r = 0; r < model.rowCount(); ++r)
                list.append(model.index(r, 0).data().toString());
            return list;
        };
        const auto click = [&grid](int column) {
            QHeaderView* header = grid.horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(header->sectionViewportPosition(column) + 4, 4));
        };
        // Column 1 is Magnitude, and SortField reports the table column name; the second click
        // turns the sort descending.
        click(1);
        QCOMPARE(names(), (QStringList{"Vega", "Altair", "Deneb", "Polaris"}));
        QCOMPARE(grid.SortField(), QStringLiteral("Magnitude"));
        click(1);
        QCOMPARE(names(), (QStringList{"Polaris", "Deneb", "Altair", "Vega"}));
        // A click on another column starts it ascending.
        click(0);
        QCOMPARE(names(), (QStringList{"Altair", "Deneb", "Polaris", "Vega"}));
    }
    QSqlDatabase::removeDatabase("stars");
}

void TestDataGrid::exportKeepsTitlesOrderWidthsAndValues()
{
    QTemporaryDir dir;
    // QTemporaryDir deletes the workbook with its folder when the test ends.
    const QString path = dir.filePath("stars.xlsx");
    TStarGrid stars;
    stars.grid.CanExport = true;
    // The hidden label column must stay out of the workbook, and the moved constellation column
    // must come first in it.
    stars.grid.setColumnHidden(ColLabel, true);
    stars.grid.setColumnWidth(ColName, 120);
    stars.grid.setColumnWidth(ColMagnitude, 60);
    stars.grid.setColumnWidth(ColConstellation, 200);
    QHeaderView* header = stars.grid.horizontalHeader();
    header->moveSection(header->visualIndex(ColConstellation), 0);  // shown first
    stars.ClickTitle(ColName);                                      // shown sorted by name
    QString opened;
    // The chooser and opener are replaced so no dialog or outside program opens; the opener
    // records the path it is given.
    stars.grid.ExportFileChooser = [&path] { return path; };
    stars.grid.ExportOpener = [&opened](const QString& p) { opened = p; };

    // (3, 3) lies in the top-left corner, where a plain click exports when CanExport is true.
    stars.ClickAt(QPoint(3, 3));
    QCOMPARE(opened, path);

    const TXlsxSheet sheet = ReadXlsxSheet(path);
    QVERIFY2(sheet.Error.isEmpty(), qPrintable(sheet.Error));
    // Five rows: one title row and four stars.
    QCOMPARE(sheet.Rows, 5);
    const QStringList titles = {"Const.", "Star", "Mag."};
    for (int c = 0; c < 3; ++c) {
        // Cells are 1-based; row 1 holds the titles, centred and boxed, in the visual column
        // order.
        const TXlsxCell title = sheet.Cell(1, c + 1);
        QCOMPARE(title.Value, titles[c]);
        QCOMPARE(title.Alignment, QStringLiteral("center"));
        QVERIFY(title.Boxed);
    }
    QVERIFY(sheet.Cell(1, 4).Value.isEmpty());  // the hidden column is not exported

    // Widths are in character units: pixels divided by the width of '0' in the grid's font, within
    // one character; e.g. 200 pixels with a 7-pixel zero gives about 28.6.
    const double zero = stars.grid.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int pixels[] = {200, 120, 60};
    for (int c = 0; c < 3; ++c) {
        const double expected = pixels[c] / zero;
        QVERIFY2(qAbs(sheet.ColumnWidths.value(c + 1) - expected) < 1.0,
                 qPrintable(QStringLiteral("column %1: %2 characters, expected %3")
                                .arg(c + 1).arg(sheet.ColumnWidths.value(c + 1)).arg(expected)));
    }

    // Data rows follow the name sort rather than the table's order, and columns follow the visual
    // order: constellation, name, magnitude.
    const QStringList names = {"Altair", "Deneb", "Polaris", "Vega"};
    const QStringList constellations = {"Aql", "Cyg", "UMi", "Lyr"};
    const QStringList magnitudes = {"0.77", "1.25", "1.98", "0.03"};
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(sheet.Cell(r + 2, 1).Value, constellations[r]);
        QCOMPARE(sheet.Cell(r + 2, 2).Value, names[r]);
        const TXlsxCell magnitude = sheet.Cell(r + 2, 3);
        // "n" marks a numeric cell, so magnitudes are compared as doubles rather than as text.
        QCOMPARE(magnitude.Type, QStringLiteral("n"));
        QCOMPARE(magnitude.Value.toDouble(), magnitudes[r].toDouble());
        QCOMPARE(magnitude.Alignment, QStringLiteral("right"));
        QVERIFY(!magnitude.Boxed);
    }
}

void TestDataGrid::exportOnlyFromTheCorner_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("canExport");
    QTest::addColumn<bool>("exported");

    // In these rows only points from (1, 1) to (5, 5) export; (6, 3), (3, 6) and (0, 0) do not,
    // nor a click with Shift or Control, nor any click when CanExport is false.
    QTest::newRow("(3, 3)") << QPoint(3, 3) << int(Qt::NoModifier) << true << true;
    QTest::newRow("(1, 1)") << QPoint(1, 1) << int(Qt::NoModifier) << true << true;
    QTest::newRow("(5, 5)") << QPoint(5, 5) << int(Qt::NoModifier) << true << true;
    QTest::newRow("(6, 3)") << QPoint(6, 3) << int(Qt::NoModifier) << true << false;
    QTest::newRow("(3, 6)") << QPoint(3, 6) << int(Qt::NoModifier) << true << false;
    QTest::newRow("(0, 0)") << QPoint(0, 0) << int(Qt::NoModifier) << true << false;
    QTest::newRow("with Shift") << QPoint(3, 3) << int(Qt::ShiftModifier) << true << false;
    QTest::newRow("with Control") << QPoint(3, 3) << int(Qt::ControlModifier) << true << false;
    QTest::newRow("grid without export") << QPoint(3, 3) << int(Qt::NoModifier) << false << false;
}

void TestDataGrid::exportOnlyFromTheCorner()
{
    QFETCH(QPoint, at);
    QFETCH(int, modifiers);
    QFETCH(bool, canExport);
    QFETCH(bool, exported);
    QTemporaryDir dir;
    const QString path = dir.filePath("corner.xlsx");
    TStarGrid stars;
    stars.grid.CanExport = canExport;
    int asked = 0;
    stars.grid.ExportFileChooser = [&] { ++asked; return path; };
    stars.grid.ExportOpener = [](const QString&) {};
    stars.ClickAt(at, Qt::KeyboardModifiers(modifiers));
    // The chooser is called exactly once when an export happens, and the file exists only then.
    QCOMPARE(asked, exported ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path), exported);
}

void TestDataGrid::exportFailureIsReported()
{
    TScriptedMessageBox box;
    QTemporaryDir dir;
    // The nested folders do not exist, so writing the workbook fails.
    const QString path = dir.filePath("missing/folder/stars.xlsx");
    TStarGrid stars;
    stars.grid.CanExport = true;
    bool opened = false;
    stars.grid.ExportFileChooser = [&path] { return path; };
    stars.grid.ExportOpener = [&opened](const QString&) { opened = true; };
    stars.ClickAt(QPoint(3, 3));
    // The failure gives a single error box naming the path; the opener is not called and no file
    // is left.
    QCOMPARE(box.Messages.size(), 1);
    QVERIFY(box.Messages.first().Text.contains("missing/folder"));
    QCOMPARE(box.Messages.first().Flags, MsgFlags::IconError);
    QVERIFY(!opened);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(stars.Names(), (QStringList{"Vega", "Deneb", "Altair", "Polaris"}));  // unchanged
}

// The workbook gets the permissions any file the user makes gets: 0666 less the umask.
void TestDataGrid::exportFollowsTheUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    // E.g. umask 027: 0666 with bits 027 cleared gives 0640.
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("027") << 027 << 0640;
    QTest::newRow("002") << 002 << 0664;
}

void TestDataGrid::exportFollowsTheUmask()
{
    QFETCH(int, umask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.xlsx");
    // The umask belongs to the whole process; the guard puts back the old mask when the test ends,
    // even if a check returns early.
    const mode_t before = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([before] { ::umask(before); });
    TStarGrid stars;
    stars.grid.CanExport = true;
    stars.grid.ExportFileChooser = [&path] { return path; };
    stars.grid.ExportOpener = [](const QString&) {};
    stars.ClickAt(QPoint(3, 3));
    struct stat info {};
    // Only the permission bits (0777) of the file's mode are compared.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), mode);
}

// QTEST_MAIN creates a QApplication, which the grid widgets need.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
