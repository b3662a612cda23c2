// The translation editor over a window's table: the kind boxes and their filter, the
// guide lines, the columns, moving between rows and typing a translation.
#include "TranslationFixture.h"

#include "ui/controls/DataGrid.h"
#include "i18n/TextKind.h"
#include "ui/i18n/TranslateForm.h"
#include "i18n/TranslationTable.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// One row to append to the table: Kind is one of the tk kind constants, Key is the row's key, Text
// its default text, and Width the room for the text, where 0 means no room is known and the guide
// lines stay hidden.
struct TRowSpec {
    int Kind;
    const char* Key;
    const char* Text;
    int Width;
};

// A window's table: no menus, no hints.
const TRowSpec Rows[] = {
    {tkText, "Caption", "Settings", 0},
    {tkLabel, "LabFocal", "Focal length", 120},
    {tkLabel, "LabPixel", "Pixel size", 0},
    {tkButton, "OkButton", "OK", 75},
    {tkMessage, "NoCCD", "Camera not found.\rCheck the settings.", 0},
    {tkMessage, "NoCCDCapt", "Error", 0},
};

// Appends in array order, so with every kind checked the grid rows follow Rows: row 1 is LabFocal
// and row 4 is NoCCD, which the tests below rely on.
void FillTable(TTranslationTable& table)
{
    for (const TRowSpec& r : Rows)
        table.Append(r.Kind, QString::fromLatin1(r.Key), QString::fromLatin1(r.Text), r.Width);
}

// The grid shows the table through its filter proxy, so each visible row is mapped back to a table
// row before its key is read. The result is in grid order, which lets a test compare it with an
// expected list.
QStringList ShownKeys(TTranslateForm& editor, TTranslationTable& table)
{
    QStringList keys;
    auto& proxy = table.FilteredModel();
    for (int r = 0; r < editor.Grid()->model()->rowCount(); ++r)
        keys.append(table.Row(proxy.mapToSource(proxy.index(r, 0)).row()).Control);
    return keys;
}

// On an unknown name the failure is recorded and the helper returns without clicking, so the
// calling test goes on and then fails on its own checks.
void Click(QWidget& editor, const QString& name)
{
    auto* button = editor.findChild<QAbstractButton*>(name);
    QVERIFY2(button, qPrintable(name));
    // A check box takes clicks on its box and its text, not on the space beside them.
    const QPoint at = qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2)
                                                        : button->rect().center();
    // Clicks at the box itself for a check box and at the centre for any other button.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

// Each test builds its own settings, table and form, so a box state or typed text never carries
// over from one test to the next.
class TestTranslateForm : public QObject {
    Q_OBJECT
private slots:
    void onlyTheWindowsKindsCanBeChosen();
    void kindFilter_data();
    void kindFilter();
    void guideLinesShowTheRoomOfAText();
    void columnsAndTheLanguageTitle_data();
    void columnsAndTheLanguageTitle();
    void movingAndTyping();
};

// Every kind gets a box that starts checked. Only the kinds present in the table can be toggled:
// the table has no tkMenu row, so the Menus box is shown but disabled.
void TestTranslateForm::onlyTheWindowsKindsCanBeChosen()
{
    TTranslationFixture f;
    // The language is set before the form is built from these settings.
    f.settings->TrLangId = 1040;
    TTranslationTable table;
    FillTable(table);
    TTranslateForm editor(nullptr, table, *f.settings);
    QCOMPARE(editor.objectName(), QStringLiteral("TranslateForm"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Translation table"));
    const QSet<int> present = {tkText, tkLabel, tkButton, tkMessage};
    // Covers every kind from 0 to TextKindCount - 1, including kinds with no row, each of which
    // must still have a box.
    for (int kind = 0; kind < TextKindCount; ++kind) {
        QCheckBox* box = editor.KindBox(kind);
        QVERIFY(box);
        QCOMPARE(box->isEnabled(), present.contains(kind));
        QVERIFY(box->isChecked());
    }
    QCOMPARE(editor.KindBox(tkMenu)->text(), QStringLiteral("Menus"));
    QVERIFY(!editor.KindBox(tkMenu)->isEnabled());
}

// Each row clicks the named buttons in order, then expects the shown keys in table order and
// whether the disabled Menus box ends up checked.
void TestTranslateForm::kindFilter_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("menusChecked");

    const QStringList all = {"Caption", "LabFocal", "LabPixel", "OkButton", "NoCCD", "NoCCDCapt"};
    QTest::newRow("as opened") << QStringList{} << all << true;
    // Unchecking all also unchecks the disabled Menus box.
    QTest::newRow("every kind unchecked") << QStringList{"UncheckAllButton"} << QStringList{} << false;
    // Checking all brings back every row but leaves the disabled Menus box unchecked, so
    // menusChecked stays false.
    QTest::newRow("unchecked, then all checked")
        << QStringList{"UncheckAllButton", "CheckAllButton"} << all << false;
    // A single box toggles only its own kind: both label rows go and the other four stay, in their
    // original order.
    QTest::newRow("labels off") << QStringList{"CBLabel"}
                                << QStringList{"Caption", "OkButton", "NoCCD", "NoCCDCapt"} << true;
    QTest::newRow("messages only") << QStringList{"UncheckAllButton", "CBMessage"}
                                   << QStringList{"NoCCD", "NoCCDCapt"} << false;
    QTest::newRow("labels and buttons") << QStringList{"UncheckAllButton", "CBLabel", "CBButton"}
                                        << QStringList{"LabFocal", "LabPixel", "OkButton"} << false;
}

void TestTranslateForm::kindFilter()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, shown);
    QFETCH(bool, menusChecked);
    TTranslationFixture f;
    f.settings->TrLangId = 1040;
    TTranslationTable table;
    FillTable(table);
    TTranslateForm editor(nullptr, table, *f.settings);
    // Shown so that mouse clicks reach the buttons.
    editor.show();
    for (const QString& name : clicks)
        Click(editor, name);
    QCOMPARE(ShownKeys(editor, table), shown);
    QCOMPARE(editor.KindBox(tkMenu)->isChecked(), menusChecked);
    // The memos follow the first row shown, or are empty when none is.
    auto* source = editor.findChild<QPlainTextEdit*>("DBDefaultText");
    QCOMPARE(source->toPlainText().isEmpty(), shown.isEmpty());
}

// The guide line of each memo sits 6 pixels to the right of the row's width. For row 1 (width 120)
// the line is at x 126, and for row 3 (width 75) at x 81. It is hidden on rows with width 0.
void TestTranslateForm::guideLinesShowTheRoomOfAText()
{
    TTranslationFixture f;
    f.settings->TrLangId = 1040;
    TTranslationTable table;
    FillTable(table);
    TTranslateForm editor(nullptr, table, *f.settings);
    editor.show();
    auto* defaultLine = editor.findChild<QFrame*>("DefaultVertLine");
    auto* languageLine = editor.findChild<QFrame*>("LanguageVertLine");
    QVERIFY(defaultLine && languageLine);
    QCOMPARE(defaultLine->parentWidget()->objectName(), QStringLiteral("DBDefaultText"));
    QCOMPARE(languageLine->parentWidget()->objectName(), QStringLiteral("DBLanguageText"));

    const int widths[] = {0, 120, 0, 75, 0, 0};
    for (int row = 0; row < 6; ++row) {
        // Making a cell current moves to its row, which refills both memos and places their lines.
        editor.Grid()->setCurrentIndex(editor.Grid()->model()->index(row, TTranslationTable::ColDesDefaultText));
        for (QFrame* line : {defaultLine, languageLine}) {
            QCOMPARE(line->isVisible(), widths[row] != 0);
            if (widths[row] != 0) {
                QCOMPARE(line->x(), widths[row] + 6);
                QCOMPARE(line->width(), 1);
                // The line must span the whole memo height, not just its text.
                QVERIFY(line->height() >= line->parentWidget()->height());
            }
        }
    }
}

// The title of the translation column is the stored TabLang name when one exists, and otherwise
// the name the form derives from id 1040, expected here as Italian.
void TestTranslateForm::columnsAndTheLanguageTitle_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("title");
    QTest::newRow("stored language name") << QVariant("Italiano") << "Italiano";
    QTest::newRow("no stored name") << QVariant() << "Italian";
}

void TestTranslateForm::columnsAndTheLanguageTitle()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, title);
    TTranslationFixture f;
    if (stored.isValid())
        QVERIFY(f.Exec("insert into TabLang (Id, Language) values (1040, ?)", {stored}));
    f.settings->TrLangId = 1040;
    TTranslationTable table;
    FillTable(table);
    TTranslateForm editor(nullptr, table, *f.settings);
    editor.show();
    TDataGrid* grid = editor.Grid();
    QCOMPARE(grid->objectName(), QStringLiteral("DBTabText"));
    QVERIFY(grid->CanExport);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QStringList titles;
    QHeaderView* header = grid->horizontalHeader();
    // Walks the columns in visual order and skips hidden ones, so the list is what the user sees:
    // source, language, type.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!grid->isColumnHidden(logical))
            titles.append(grid->model()->headerData(logical, Qt::Horizontal).toString());
    }
    QCOMPARE(titles, (QStringList{"Source", title, "Type"}));
    // Row 1 is a tkLabel row, and its type column shows the kind's name.
    QCOMPARE(grid->model()->index(1, TTranslationTable::ColDesType).data().toString(),
             QStringLiteral("Label"));
}

void TestTranslateForm::movingAndTyping()
{
    TTranslationFixture f;
    f.settings->TrLangId = 1040;
    TTranslationTable table;
    FillTable(table);
    table.SetLanguageText(table.Find("NoCCD"), QStringLiteral("Camera non trovata.\rControlla."));
    TTranslateForm editor(nullptr, table, *f.settings);
    editor.show();
    // The window must be active for the focus check after the double click below.
    QApplication::setActiveWindow(&editor);
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    auto* source = editor.findChild<QPlainTextEdit*>("DBDefaultText");
    auto* translation = editor.findChild<QPlainTextEdit*>("DBLanguageText");
    QVERIFY(source->isReadOnly());
    QVERIFY(!translation->isReadOnly());
    // The form opens on row 0, the Caption row.
    QCOMPARE(source->toPlainText(), QStringLiteral("Settings"));

    // Four Down clicks from row 0 reach row 4, the two-line NoCCD message.
    for (int i = 0; i < 4; ++i)
        Click(editor, "DownButton");
    QCOMPARE(source->toPlainText(), QStringLiteral("Camera not found.\nCheck the settings."));
    QCOMPARE(translation->toPlainText(), QStringLiteral("Camera non trovata.\nControlla."));
    Click(editor, "DownButton");
    Click(editor, "DownButton");  // past the last row: stays there
    QCOMPARE(source->toPlainText(), QStringLiteral("Error"));
    // From the last row, row 5, two Up clicks land on row 3, the OK button.
    Click(editor, "UpButton");
    Click(editor, "UpButton");
    QCOMPARE(source->toPlainText(), QStringLiteral("OK"));

    // A double click on a row sends the typing to the translation.
    QTableView* grid = editor.Grid();
    // Row 1 is LabFocal.
    const QRect cell = grid->visualRect(grid->model()->index(1, TTranslationTable::ColDesDefaultText));
    // (The first click of a double click arrives as a click.)
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // Focus moves through the event loop, so the check is polled rather than made once.
    QTRY_VERIFY(translation->hasFocus());
    QCOMPARE(source->toPlainText(), QStringLiteral("Focal length"));
    // Typing writes straight through to the table row and to the grid's language column; no
    // separate save step is needed.
    QTest::keyClicks(translation, "Focale");
    QCOMPARE(table.Row(table.Find("LabFocal")).LanguageText, QStringLiteral("Focale"));
    QCOMPARE(grid->model()->index(1, TTranslationTable::ColDesLanguageText).data().toString(),
             QStringLiteral("Focale"));

    // Filters out every row before accepting, to show that closing with OK turns the table's
    // filter off again.
    Click(editor, "UncheckAllButton");
    QCOMPARE(grid->model()->rowCount(), 0);
    Click(editor, "OkButton");
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QVERIFY(!table.FilteredModel().Filtering());
}

QTEST_MAIN(TestTranslateForm)
#include "tst_translateform.moc"
