// Windows built on TFormBase, offscreen, over a real database: which texts a window
// collects, how a stored language changes what it shows, run-time texts and messages by
// key, the translate button and the editor's OK and Cancel, the status bar, placement,
// and the three kinds of Qt window it serves.
#include "TranslationFixture.h"

#include "controls/FieldRoles.h"
#include "ui/controls/FilteredComboBox.h"
#include "ui/controls/DataGrid.h"
#include "ui/controls/FilteredEdit.h"
#include "ui/i18n/TranslateForm.h"
#include "ui/i18n/FormBase.h"
#include "ui/i18n/WidgetTexts.h"
#include "settings/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// A label class of its own: not one the translator knows, so its text stays.
class TOwnLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

namespace {

// Language ids that the fixture stores texts under and that the settings' LanguageId and TrLangId
// take; the tests compare stored texts by these ids.
constexpr int Italian = 1040;
constexpr int German = 1031;

// The controls of the test window: every kind of control the translator knows, with the
// cases it must leave alone.
struct TDemoControls {
    // Two rows and two columns; Build gives each column header a display text and a second text
    // under FieldRoles::FieldName, and the grid only holds a pointer to this model.
    QStandardItemModel gridModel{2, 2};

    // Lays out one of each control kind in content, puts the menus in bar, and parents the popup
    // menu to window. Because the QVBoxLayout is made on content, a dialog or plain widget gets it
    // as its own layout(), which the constructor needs afterwards.
    void Build(QWidget* window, QWidget* content, QMenuBar* bar)
    {
        auto* layout = new QVBoxLayout(content);
        // A label with a Tag other than 0 (LabData, tag 1) is expected to be neither collected nor
        // translated, while the same class without a Tag is.
        auto label = [&](const char* name, const char* text, int tag = 0) {
            auto* l = new QLabel(QString::fromUtf8(text), content);
            l->setObjectName(QString::fromLatin1(name));
            WidgetTexts::SetTag(l, tag);
            layout->addWidget(l);
        };
        label("LabName", "Name");
        label("LabData", "12:00", 1);
        label("LabBlank", "Exposure");
        // Only read-only edits are expected to count as texts, and only when their text does not
        // start with a digit: "Ready" is collected, while "42 px" and the editable "typed" are
        // not.
        auto edit = [&](const char* name, const char* text, bool readOnly) {
            auto* e = new QLineEdit(QString::fromUtf8(text), content);
            e->setObjectName(QString::fromLatin1(name));
            e->setReadOnly(readOnly);
            layout->addWidget(e);
        };
        edit("ReadOnlyEdit", "Ready", true);
        edit("NumberEdit", "42 px", true);
        edit("EditableEdit", "typed", false);
        // A read-only TFilteredEdit is expected to be collected like a read-only QLineEdit, as
        // tkText.
        auto* myEdit = new TFilteredEdit(content);
        myEdit->setObjectName(QStringLiteral("MyEditText"));
        myEdit->setText(QStringLiteral("Stopped"));
        myEdit->setReadOnly(true);
        layout->addWidget(myEdit);
        // Its items are expected under the keys CBFilter0 and CBFilter1; "100" starts with a
        // digit, so only item 0 gets a row.
        auto* myCombo = new TFilteredComboBox(content);
        myCombo->setObjectName(QStringLiteral("CBFilter"));
        myCombo->addItems({"Luminance", "100"});
        layout->addWidget(myCombo);
        // Same text type as a QLabel, but the tests expect no row and no translation for this
        // subclass.
        auto* own = new TOwnLabel(QStringLiteral("Own class"), content);
        own->setObjectName(QStringLiteral("LabOwnClass"));
        layout->addWidget(own);
        // A read-only memo is expected to be collected as tkText and translated through its plain
        // text.
        auto* memo = new QPlainTextEdit(QStringLiteral("Some notes"), content);
        memo->setObjectName(QStringLiteral("InfoMemo"));
        memo->setReadOnly(true);
        layout->addWidget(memo);
        // Gives two keys: OkButton for the caption as tkButton, and OkButtonHint for the tooltip
        // as tkHint.
        auto* ok = new QPushButton(QStringLiteral("OK"), content);
        ok->setObjectName(QStringLiteral("OkButton"));
        ok->setToolTip(QStringLiteral("Close the window"));
        layout->addWidget(ok);
        auto* check = new QCheckBox(QStringLiteral("Automatic"), content);
        check->setObjectName(QStringLiteral("CBAuto"));
        layout->addWidget(check);
        // The group box's title is expected as a tkPanel row under the box's object name.
        auto* group = new QGroupBox(QStringLiteral("Options"), content);
        group->setObjectName(QStringLiteral("PanOptions"));
        layout->addWidget(group);
        // Item keys are the object name plus the item index. "2x2 binning" is skipped because it
        // starts with a digit, yet "Slow" keeps index 2, which gives CBMode2 and not CBMode1.
        auto* combo = new QComboBox(content);
        combo->setObjectName(QStringLiteral("CBMode"));
        combo->addItems({"Fast", "2x2 binning", "Slow"});
        layout->addWidget(combo);
        // The column key is the grid name plus the FieldName role text, so column 0 gives
        // DBListName. Its default text is the display header, "Star".
        auto* grid = new TDataGrid(content);
        grid->setObjectName(QStringLiteral("DBList"));
        gridModel.setHeaderData(0, Qt::Horizontal, QStringLiteral("Star"));
        gridModel.setHeaderData(0, Qt::Horizontal, QStringLiteral("Name"), FieldRoles::FieldName);
        gridModel.setHeaderData(1, Qt::Horizontal, QStringLiteral("Mag."));
        gridModel.setHeaderData(1, Qt::Horizontal, QStringLiteral("Magnitude"), FieldRoles::FieldName);
        grid->setModel(&gridModel);
        layout->addWidget(grid);
        // The tab page is keyed by the page widget's name (TabGeneral) and takes its text from the
        // tab. LabOnPage shows that the children of a page are walked too.
        auto* tabs = new QTabWidget(content);
        tabs->setObjectName(QStringLiteral("PageControl"));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabGeneral"));
        tabs->addTab(page, QStringLiteral("General"));
        auto* inPage = new QLabel(QStringLiteral("On the page"), page);
        inPage->setObjectName(QStringLiteral("LabOnPage"));
        layout->addWidget(tabs);

        // The ampersand is expected to be stripped, so FileMenu's default text is "File".
        QMenu* file = bar->addMenu(QStringLiteral("&File"));
        file->setObjectName(QStringLiteral("FileMenu"));
        QAction* open = file->addAction(QStringLiteral("&Open..."));
        open->setObjectName(QStringLiteral("OpenItem"));
        // The status tip becomes a second row, OpenItemHint, of kind tkHint.
        open->setStatusTip(QStringLiteral("Open an image"));
        // The separator must not end the walk: RecentMenu and its ClearItem, which come after it,
        // are still expected as rows.
        file->addSeparator();
        QMenu* recent = file->addMenu(QStringLiteral("Recent"));
        recent->setObjectName(QStringLiteral("RecentMenu"));
        QAction* clear = recent->addAction(QStringLiteral("Clear"));
        clear->setObjectName(QStringLiteral("ClearItem"));
        // A top-level action placed straight on the bar with Tag 1 is expected to be skipped, so a
        // stored "Debug!" is never shown.
        QAction* debug = bar->addAction(QStringLiteral("Debug"));
        debug->setObjectName(QStringLiteral("DebugItem"));
        WidgetTexts::SetTag(debug, 1);

        // The popup belongs to no menu bar, only to the window, and its CopyItem is still expected
        // to be collected.
        auto* popup = new QMenu(window);
        popup->setObjectName(QStringLiteral("PopupMenu"));
        QAction* copy = popup->addAction(QStringLiteral("Copy"));
        copy->setObjectName(QStringLiteral("CopyItem"));
    }
};

// Registers three run-time texts through add(kind, key, caption, text). A message with a caption
// is expected to add a second row, key plus "Capt", right after it. "Ready" has an empty caption,
// so no ReadyCapt row appears, and AskSync, being last, makes AskSyncCapt the table's last row.
void RegisterDemoTexts(const std::function<bool(int, const QString&, const QString&, const QString&)>& add)
{
    add(tkMessage, "NoCCD", "Error", "Camera not found");
    add(tkStatusBar, "Ready", "", "Ready to solve <Count>");
    add(tkMessage, "AskSync", "Question", "Synchronise the mount?");
}

// The test window over any of the three Qt bases.
template <class Base>
class TDemoForm : public TFormBase<Base> {
public:
    // The object name is the window's key in the store ("DemoForm" in every f.Store call). The
    // placement tests expect "DemoForm" and "FixedForm" to keep their coordinates under
    // Coords/Demo_* and Coords/Fixed_*.
    TDemoForm(TProgramSettings& settings, const QString& name = QStringLiteral("DemoForm"))
        : TFormBase<Base>(settings)
    {
        this->setObjectName(name);
        this->setWindowTitle(QStringLiteral("Demo window"));
        QWidget* content = this;
        auto* bar = new QMenuBar(this);
        // For a QMainWindow the controls go into a central widget and the bar becomes the menu
        // bar. Every other base uses the window itself as content.
        if constexpr (std::is_same_v<Base, QMainWindow>) {
            // A main window's menu bar often has no name of its own: its entries do.
            content = new QWidget(this);
            content->setObjectName(QStringLiteral("Central"));
            this->setCentralWidget(content);
            this->setMenuBar(bar);
            controls.Build(this, content, bar);
        } else {
            // Build must run before layout()->setMenuBar, because Build creates the layout; before
            // it, layout() has nothing to return.
            bar->setObjectName(QStringLiteral("MainMenu"));
            controls.Build(this, content, bar);
            this->layout()->setMenuBar(bar);
        }
        // 420 x 520 is the design size; the placement test expects clamping to use this 420 width
        // and not the stored one.
        this->resize(420, 520);
    }
    // Counts calls to RegisterDynTexts; everyShowStartsAgain expects one per show, 2 after two
    // shows.
    int registrations = 0;
    TDemoControls controls;

protected:
    // Feeds the demo texts through AddDynText and returns its result, which is false for a key
    // that is too long.
    void RegisterDynTexts() override
    {
        ++registrations;
        RegisterDemoTexts([this](int k, const QString& key, const QString& capt, const QString& text) {
            return this->AddDynText(k, key, capt, text);
        });
    }
};

using TDialogForm = TDemoForm<QDialog>;

// What a window shows for a key.
QString Shown(QWidget& window, const QString& key)
{
    // Maps a translation key back to what the window shows for it, so that tests can compare the
    // visible text and not the table.
    if (key == u"Caption")
        return window.windowTitle();
    // DBList keys name a column: a key ending in "Name" means column 0, anything else column 1.
    // The displayed header is read from the model.
    if (key.startsWith(u"DBList")) {
        auto* grid = window.findChild<QTableView*>("DBList");
        const int column = key.endsWith(u"Name") ? 0 : 1;
        return grid->model()->headerData(column, Qt::Horizontal).toString();
    }
    if (key == u"TabGeneral") {
        auto* tabs = window.findChild<QTabWidget*>("PageControl");
        return tabs->tabText(0);
    }
    // The last character is the item index, so only single-digit indexes such as CBMode0 to
    // CBMode2 work.
    if (key.startsWith(u"CBMode"))
        return window.findChild<QComboBox*>("CBMode")->itemText(key.right(1).toInt());
    // A key ending in "Hint" names the hint of the control without those 4 letters, for example
    // OkButtonHint becomes OkButton plus its tooltip, and OpenItemHint becomes OpenItem plus its
    // status tip.
    const bool hint = key.endsWith(u"Hint");
    const QString name = hint ? key.chopped(4) : key;
    // Actions are tried first, because menu items and the Debug entry are QActions. A QMenu's key
    // is its own object name, and its text sits on its menuAction.
    if (auto* action = window.findChild<QAction*>(name))
        return hint ? action->statusTip() : action->text();
    if (auto* menu = window.findChild<QMenu*>(name))
        return menu->menuAction()->text();
    QObject* object = window.findChild<QObject*>(name);
    // A missing object yields a marker text in place of a crash, so the QCOMPARE that follows
    // fails and shows the name.
    if (!object)
        return QStringLiteral("<no %1>").arg(name);
    // Any other hint is taken to be a widget's tooltip; here that is only OkButtonHint.
    if (hint)
        return static_cast<QWidget*>(object)->toolTip();
    // QLabel is tested before QAbstractButton; the latter covers both QPushButton and QCheckBox.
    if (auto* l = qobject_cast<QLabel*>(object))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(object))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(object))
        return m->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(object))
        return g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(object))
        return b->text();
    return QStringLiteral("<unknown %1>").arg(name);
}

// Runs action on the modal translation editor as soon as it is up.
void WhenEditorOpens(const std::function<void(TTranslateForm&)>& action)
{
    // The translation editor is modal, so the click that opens it does not return until it closes.
    // This parentless timer polls every 10 ms from inside the modal loop, and once an editor is
    // the active modal widget it stops, deletes itself later and runs action exactly once.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* editor = qobject_cast<TTranslateForm*>(QApplication::activeModalWidget());
        if (!editor)
            return;
        timer->stop();
        timer->deleteLater();
        action(*editor);
    });
    timer->start();
}

// Makes key the editor's current row and types text as its translation.
void TypeTranslation(TTranslateForm& editor, const QString& key, const QString& text)
{
    // The grid shows a QSortFilterProxyModel over the TTranslationTable. Each proxy row is mapped
    // to its source row to compare the key, since sorting or filtering can change the order.
    QAbstractItemModel* model = editor.Grid()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        auto* proxy = static_cast<QSortFilterProxyModel*>(model);
        auto* table = static_cast<TTranslationTable*>(proxy->sourceModel());
        if (table->Row(proxy->mapToSource(proxy->index(r, 0)).row()).Control != key)
            continue;
        // Making a cell of the row current lets the DBLanguageText memo edit that row's
        // translation. selectAll makes the typed text replace the old one and not add to it.
        editor.Grid()->setCurrentIndex(model->index(r, TTranslationTable::ColDesDefaultText));
        auto* memo = editor.findChild<QPlainTextEdit*>("DBLanguageText");
        memo->setFocus();
        memo->selectAll();
        QTest::keyClicks(memo, text);
        return;
    }
    // Reached only when no row has the key; the failure is recorded and the helper returns.
    QFAIL(qPrintable("no editor row " + key));
}

void ClickEditorButton(TTranslateForm& editor, const char* name)
{
    // Looks the button up by object name. If it is missing, QVERIFY2 fails with that name and
    // returns without clicking.
    auto* button = editor.findChild<QAbstractButton*>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

// One private slot per test; each *_data slot feeds the rows of the slot with the same name.
class TestFormBase : public QObject {
    Q_OBJECT
private slots:
    void collectsTheWindowsTexts_data();
    void collectsTheWindowsTexts();
    void languageFromTheDatabaseChangesTheWindow_data();
    void languageFromTheDatabaseChangesTheWindow();
    void runTimeTextsAndMessages();
    void defaultLanguageNeverReadsTheStore();
    void mainWindowKeepsItsCaption();
    void servesMainWindowsDialogsAndWidgets_data();
    void servesMainWindowsDialogsAndWidgets();
    void translateButtonShownToTranslators_data();
    void translateButtonShownToTranslators();
    void editorCancelLeavesTheStoredTexts();
    void editorOkStoresTheTexts();
    void translatingAnotherLanguageThanShown();
    void everyShowStartsAgain();
    void placementIsRestoredAndClamped();
    void unreadableTextsAreReported();
    void longKeysAreRefused();
    void screenshotFromTheTopRightCorner();
};

// key, kind (-1: not collected), default text.
void TestFormBase::collectsTheWindowsTexts_data()
{
    // A kind of -1 means the key must have no row at all; the text column is then unused.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("caption") << "Caption" << int(tkText) << "Demo window";
    QTest::newRow("label") << "LabName" << int(tkLabel) << "Name";
    QTest::newRow("label with a Tag") << "LabData" << -1 << "";
    QTest::newRow("read-only edit") << "ReadOnlyEdit" << int(tkText) << "Ready";
    QTest::newRow("read-only edit starting with a digit") << "NumberEdit" << -1 << "";
    QTest::newRow("editable edit") << "EditableEdit" << -1 << "";
    QTest::newRow("read-only TFilteredEdit") << "MyEditText" << int(tkText) << "Stopped";
    QTest::newRow("TFilteredComboBox item") << "CBFilter0" << int(tkSelection) << "Luminance";
    QTest::newRow("TFilteredComboBox item with a digit") << "CBFilter1" << -1 << "";
    QTest::newRow("label of a class of its own") << "LabOwnClass" << -1 << "";
    QTest::newRow("read-only memo") << "InfoMemo" << int(tkText) << "Some notes";
    QTest::newRow("button") << "OkButton" << int(tkButton) << "OK";
    QTest::newRow("button hint") << "OkButtonHint" << int(tkHint) << "Close the window";
    QTest::newRow("check box") << "CBAuto" << int(tkCheck) << "Automatic";
    QTest::newRow("group box") << "PanOptions" << int(tkPanel) << "Options";
    QTest::newRow("combo item") << "CBMode0" << int(tkSelection) << "Fast";
    QTest::newRow("combo item starting with a digit") << "CBMode1" << -1 << "";
    QTest::newRow("combo item after it") << "CBMode2" << int(tkSelection) << "Slow";
    QTest::newRow("grid column") << "DBListName" << int(tkColumn) << "Star";
    QTest::newRow("tab page") << "TabGeneral" << int(tkPanel) << "General";
    QTest::newRow("label on a tab page") << "LabOnPage" << int(tkLabel) << "On the page";
    QTest::newRow("menu, ampersand removed") << "FileMenu" << int(tkMenu) << "File";
    QTest::newRow("menu item") << "OpenItem" << int(tkMenu) << "Open...";
    QTest::newRow("menu item hint") << "OpenItemHint" << int(tkHint) << "Open an image";
    QTest::newRow("submenu after a separator") << "RecentMenu" << int(tkMenu) << "Recent";
    QTest::newRow("submenu item") << "ClearItem" << int(tkMenu) << "Clear";
    QTest::newRow("top-level item with a Tag") << "DebugItem" << -1 << "";
    QTest::newRow("popup menu item") << "CopyItem" << int(tkMenu) << "Copy";
    QTest::newRow("message") << "NoCCD" << int(tkMessage) << "Camera not found";
    QTest::newRow("message caption") << "NoCCDCapt" << int(tkMessage) << "Error";
    QTest::newRow("status text") << "Ready" << int(tkStatusBar) << "Ready to solve <Count>";
    QTest::newRow("no caption, no caption row") << "ReadyCapt" << -1 << "";
}

// Each data row builds a fresh fixture and window; showing the window is what fills the
// translation table that Translator() exposes.
void TestFormBase::collectsTheWindowsTexts()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(QString, text);
    TTranslationFixture f;
    TDialogForm form(*f.settings);
    form.show();
    TTranslationTable& table = form.Translator()->Translation();
    const int row = table.Find(key);
    if (kind < 0) {
        QCOMPARE(row, -1);
        return;
    }
    QVERIFY(row >= 0);
    // Besides the kind, its display name (DesType, from TextKindName) and the default text must
    // match.
    QCOMPARE(table.Row(row).Type, kind);
    QCOMPARE(table.Row(row).DesType, TextKindName(kind));
    QCOMPARE(table.Row(row).DefaultText, text);
    // Rows are numbered in the order they were added (rows without a text leave gaps):
    // the caption first, the run-time texts last, each message's caption right after it.
    if (row > 0)
        QVERIFY(table.Row(row).Order > table.Row(row - 1).Order);
    // Checked on every data row: the caption is the first row, AskSyncCapt the last, and each
    // message caption follows its message directly, so NoCCDCapt.Order equals NoCCD.Order + 1.
    QCOMPARE(table.Row(0).Control, QStringLiteral("Caption"));
    QCOMPARE(table.Row(table.Count() - 1).Control, QStringLiteral("AskSyncCapt"));
    QCOMPARE(table.Row(table.Find("NoCCDCapt")).Order, table.Row(table.Find("NoCCD")).Order + 1);
}

// key, stored Italian text (null: none stored), what the window shows in Italian.
void TestFormBase::languageFromTheDatabaseChangesTheWindow_data()
{
    // A null stored text (QString()) means nothing is stored for the key. "   " is stored but
    // counts as blank, so the default text stays.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("caption") << "Caption" << "Finestra di prova" << "Finestra di prova";
    QTest::newRow("label") << "LabName" << "Nome" << "Nome";
    QTest::newRow("label with a Tag") << "LabData" << "Dati" << "12:00";
    QTest::newRow("blank translation") << "LabBlank" << "   " << "Exposure";
    QTest::newRow("read-only edit") << "ReadOnlyEdit" << "Pronto" << "Pronto";
    QTest::newRow("read-only edit with a digit") << "NumberEdit" << "Quarantadue" << "42 px";
    QTest::newRow("editable edit") << "EditableEdit" << "scritto" << "typed";
    QTest::newRow("memo") << "InfoMemo" << "Alcune note" << "Alcune note";
    QTest::newRow("button") << "OkButton" << "Va bene" << "Va bene";
    QTest::newRow("hint") << "OkButtonHint" << "Chiudi la finestra" << "Chiudi la finestra";
    QTest::newRow("check box") << "CBAuto" << "Automatico" << "Automatico";
    QTest::newRow("group box") << "PanOptions" << "Opzioni" << "Opzioni";
    QTest::newRow("combo item") << "CBMode0" << "Veloce" << "Veloce";
    QTest::newRow("combo item with a digit") << "CBMode1" << "Binning 2x2" << "2x2 binning";
    QTest::newRow("combo item not stored") << "CBMode2" << QString() << "Slow";
    QTest::newRow("grid column") << "DBListName" << "Stella" << "Stella";
    QTest::newRow("tab page") << "TabGeneral" << "Generale" << "Generale";
    QTest::newRow("label on a tab page") << "LabOnPage" << "Sulla pagina" << "Sulla pagina";
    QTest::newRow("menu") << "FileMenu" << "Archivio" << "Archivio";
    QTest::newRow("menu item") << "OpenItem" << "Apri..." << "Apri...";
    QTest::newRow("menu hint") << "OpenItemHint" << "Apri un'immagine" << "Apri un'immagine";
    QTest::newRow("submenu item") << "ClearItem" << "Svuota" << "Svuota";
    QTest::newRow("menu item with a Tag") << "DebugItem" << "Debug!" << "Debug";
    QTest::newRow("popup item") << "CopyItem" << "Copia" << "Copia";
}

void TestFormBase::languageFromTheDatabaseChangesTheWindow()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TTranslationFixture f;
    // Only a non-null value is written, under this window's name and Italian.
    if (!stored.isNull())
        QVERIFY(f.Store("DemoForm", Italian, key, stored));
    // Texts of other windows and languages are never taken.
    QVERIFY(f.Store("OtherForm", Italian, "CBMode2", "Lento (altra)"));
    QVERIFY(f.Store("DemoForm", German, "CBMode2", "Langsam"));
    // Set before the window is built and shown, so the first show already uses Italian.
    f.settings->LanguageId = Italian;

    TDialogForm form(*f.settings);
    form.show();
    QCOMPARE(Shown(form, key), shown);
}

void TestFormBase::runTimeTextsAndMessages()
{
    // The scripted box records every message shown while it lives and answers from Answers.
    TScriptedMessageBox box;
    TTranslationFixture f;
    QVERIFY(f.Store("DemoForm", Italian, "NoCCD", "Camera non trovata"));
    // Stored with a lower-case "<count>". Filling "Count" is still expected to give "Pronto per
    // 3", so placeholders are expected to match regardless of case.
    QVERIFY(f.Store("DemoForm", Italian, "Ready", "Pronto per <count>"));
    // A blank caption translation; the second message below shows it is treated as missing.
    QVERIFY(f.Store("DemoForm", Italian, "AskSyncCapt", "   "));
    f.settings->LanguageId = Italian;
    TDialogForm form(*f.settings);
    form.show();

    QCOMPARE(FillPlaceholder(form.GetDynText("Ready"), "Count", "3"), QStringLiteral("Pronto per 3"));
    QCOMPARE(form.GetDynText("AskSync"), QStringLiteral("Synchronise the mount?"));  // fallback
    // An unregistered key gives a null QString and not the key itself.
    QCOMPARE(form.GetDynText("Unknown"), QString());

    // Only one answer is scripted: the first message gets Yes. The second, with the answers used
    // up, is expected to return MsgResult::OK.
    box.Answers = {MsgResult::Yes};
    QCOMPARE(form.ShowDynMessage("NoCCD", MsgFlags::IconError), MsgResult::Yes);
    QCOMPARE(form.ShowDynMessage("AskSync", MsgFlags::IconQuestion | MsgFlags::YesNo), MsgResult::OK);
    QCOMPARE(box.Messages.size(), 2);
    // The text is translated, the caption is not: the default caption shows.
    QCOMPARE(box.Messages[0].Text, QStringLiteral("Camera non trovata"));
    QCOMPARE(box.Messages[0].Caption, QStringLiteral("Error"));
    // The flags reach the box unchanged.
    QCOMPARE(box.Messages[0].Flags, MsgFlags::IconError);
    // A blank caption translation counts as missing.
    QCOMPARE(box.Messages[1].Caption, QStringLiteral("Question"));
}

void TestFormBase::defaultLanguageNeverReadsTheStore()
{
    TScriptedMessageBox box;
    TTranslationFixture f;
    // With LanguageId 1033, texts stored under that id must be ignored: both the run-time text and
    // the message keep their design text and caption.
    QVERIFY(f.Store("DemoForm", 1033, "NoCCD", "Stored English text"));
    QVERIFY(f.Store("DemoForm", 1033, "NoCCDCapt", "Stored caption"));
    f.settings->LanguageId = 1033;
    TDialogForm form(*f.settings);
    form.show();
    QCOMPARE(form.GetDynText("NoCCD"), QStringLiteral("Camera not found"));
    form.ShowDynMessage("NoCCD", MsgFlags::IconError);
    QCOMPARE(box.Messages.first().Text, QStringLiteral("Camera not found"));
    QCOMPARE(box.Messages.first().Caption, QStringLiteral("Error"));
}

void TestFormBase::mainWindowKeepsItsCaption()
{
    TTranslationFixture f;
    // Both texts are stored for a window named "MainDemoForm". Its caption is expected to be
    // neither collected nor translated, while LabName still is. The window is a QDialog, so the
    // name alone decides this.
    QVERIFY(f.Store("MainDemoForm", Italian, "Caption", "Finestra principale"));
    QVERIFY(f.Store("MainDemoForm", Italian, "LabName", "Nome"));
    f.settings->LanguageId = Italian;
    TDialogForm form(*f.settings, "MainDemoForm");
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Demo window"));
    QCOMPARE(form.Translator()->Translation().Find("Caption"), -1);
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Nome"));
}

void TestFormBase::servesMainWindowsDialogsAndWidgets_data()
{
    // Each row builds the demo window over a different Qt base.
    QTest::addColumn<QString>("base");
    QTest::newRow("QMainWindow") << "QMainWindow";
    QTest::newRow("QDialog") << "QDialog";
    QTest::newRow("QWidget") << "QWidget";
}

void TestFormBase::servesMainWindowsDialogsAndWidgets()
{
    QFETCH(QString, base);
    TTranslationFixture f;
    QVERIFY(f.Store("DemoForm", Italian, "LabName", "Nome"));
    QVERIFY(f.Store("DemoForm", Italian, "OpenItem", "Apri..."));
    QVERIFY(f.Store("DemoForm", Italian, "FileMenu", "Archivio"));
    QVERIFY(f.Store("DemoForm", Italian, "Ready", "Pronto"));
    f.settings->LanguageId = Italian;

    // The unique_ptr owns whichever window is made and deletes it when the test ends. Duties()
    // lives on the typed TDemoForm, so each branch captures its own typed pointer in duties.
    std::unique_ptr<QWidget> window;
    std::function<TFormDuties&()> duties;
    if (base == u"QMainWindow") {
        auto* w = new TDemoForm<QMainWindow>(*f.settings);
        duties = [w]() -> TFormDuties& { return w->Duties(); };
        window.reset(w);
    } else if (base == u"QDialog") {
        auto* w = new TDemoForm<QDialog>(*f.settings);
        duties = [w]() -> TFormDuties& { return w->Duties(); };
        window.reset(w);
    } else {
        auto* w = new TDemoForm<QWidget>(*f.settings);
        duties = [w]() -> TFormDuties& { return w->Duties(); };
        window.reset(w);
    }
    window->show();
    QCOMPARE(Shown(*window, "LabName"), QStringLiteral("Nome"));
    QCOMPARE(Shown(*window, "OpenItem"), QStringLiteral("Apri..."));
    QCOMPARE(Shown(*window, "FileMenu"), QStringLiteral("Archivio"));

    // No status bar exists until the first status text is set; SetStatusText then creates it and
    // shows it.
    QVERIFY(!window->findChild<QStatusBar*>());
    // LookupText("Ready") gives the stored Italian "Pronto", which the bar then shows.
    duties().SetStatusText(duties().Translator()->LookupText("Ready"));
    QStatusBar* bar = window->findChild<QStatusBar*>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(duties().StatusText(), QStringLiteral("Pronto"));
    // The bar sits at the bottom of the window, below every control.
    auto* grid = window->findChild<QTableView*>("DBList");
    // QTRY_VERIFY waits for the layout to settle. The bar's top must lie at or below the grid's
    // bottom edge.
    QTRY_VERIFY(bar->mapTo(window.get(), QPoint(0, 0)).y()
                >= grid->mapTo(window.get(), QPoint(0, grid->height())).y());
    // The bar's bottom edge must be within 12 pixels of the window's bottom.
    QVERIFY(window->height() - bar->mapTo(window.get(), QPoint(0, bar->height())).y() <= 12);
    // Calling it again with a bar already present must not add a second one.
    duties().CreateStatusBar();  // already there: nothing new
    QCOMPARE(window->findChildren<QStatusBar*>().size(), 1);
    // A status line is no design text: a later collection leaves it out.
    duties().Translator()->CollectTexts();
    QCOMPARE(duties().Translator()->Translation().Find("StatusPanel0"), -1);
    duties().ClearStatusText();
    QCOMPARE(duties().StatusText(), QString());

    // Moved and then closed: closing drops the translator and is expected to write the position
    // under Coords/Demo_*.
    window->move(40, 50);
    window->close();
    QVERIFY(!duties().Translator());
    const QSettings coords(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
    QCOMPARE(coords.value("Coords/Demo_Left").toInt(), window->x());
    QCOMPARE(coords.value("Coords/Demo_Top").toInt(), window->y());
}

void TestFormBase::translateButtonShownToTranslators_data()
{
    // A TrLangId of 0 means the user is not a translator; hidden mirrors the TranslateButtonHidden
    // setting.
    QTest::addColumn<int>("trLangId");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("visible");
    QTest::newRow("not a translator") << 0 << false << false;
    QTest::newRow("translator") << Italian << false << true;
    QTest::newRow("translator who hid it") << Italian << true << false;
}

void TestFormBase::translateButtonShownToTranslators()
{
    QFETCH(int, trLangId);
    QFETCH(bool, hidden);
    QFETCH(bool, visible);
    TTranslationFixture f;
    f.settings->TrLangId = trLangId;
    f.settings->TranslateButtonHidden = hidden;
    TDialogForm form(*f.settings);
    form.show();
    QCOMPARE(form.TranslateButton()->isVisible(), visible);
    // Visible or not, the button keeps a fixed 23 x 22 place in the top-left corner.
    QCOMPARE(form.TranslateButton()->geometry(), QRect(0, 0, 23, 22));
    // Shown, it covers nothing of the window: no caption, no first row.
    form.layout()->activate();
    // Checks that no visible child widget of the form overlaps the button. Skipped are the button
    // and whatever it contains, hidden widgets, other windows such as the popup menu, and the menu
    // bar and its children.
    for (QWidget* child : form.findChildren<QWidget*>()) {
        // (A menu bar the layout holds lies above its margins: not covered by this check.)
        if (child == form.TranslateButton() || !child->isVisible() || child->isWindow()
            || form.TranslateButton()->isAncestorOf(child) || child->inherits("QMenuBar")
            || (child->parentWidget() && child->parentWidget()->inherits("QMenuBar")))
            continue;
        // The child's rectangle in the form's coordinates, to compare with the button's geometry,
        // which is in the same coordinates.
        const QRect at(child->mapTo(&form, QPoint(0, 0)), child->size());
        QVERIFY2(!visible || !at.intersects(form.TranslateButton()->geometry()),
                 qPrintable(child->objectName() + " lies under the translate button"));
    }
    // It is no text of the window.
    QCOMPARE(form.Translator()->Translation().Find("TranslateButton"), -1);
}

void TestFormBase::editorCancelLeavesTheStoredTexts()
{
    TTranslationFixture f;
    QVERIFY(f.Store("DemoForm", Italian, "LabName", "Nome"));
    f.settings->LanguageId = Italian;
    // Shown and translated language are both Italian, so the editor starts with the stored "Nome".
    f.settings->TrLangId = Italian;
    TDialogForm form(*f.settings);
    form.show();

    bool editorSeen = false;
    // Set up before the click, because the click blocks in the modal editor until the callback
    // closes it.
    WhenEditorOpens([&](TTranslateForm& editor) {
        editorSeen = true;
        TypeTranslation(editor, "LabName", "Cognome");
        TypeTranslation(editor, "OkButton", "Chiudi");
        ClickEditorButton(editor, "CancelButton");
    });
    QTest::mouseClick(form.TranslateButton(), Qt::LeftButton);
    QVERIFY(editorSeen);

    // Texts() returns the stored key-to-text map for a window and language. After Cancel it still
    // holds only the one original entry.
    QCOMPARE(f.Texts("DemoForm", Italian), (QMap<QString, QString>{{"LabName", "Nome"}}));
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Nome"));
    QCOMPARE(Shown(form, "OkButton"), QStringLiteral("OK"));
    TTranslationTable& table = form.Translator()->Translation();
    // The in-memory row must also return to "Nome", and OkButton's typed "Chiudi" must leave no
    // LanguageText.
    const TTranslationRow& name = table.Row(table.Find("LabName"));
    QCOMPARE(name.DefaultText, QStringLiteral("Name"));
    QCOMPARE(name.LanguageText, QStringLiteral("Nome"));
    QCOMPARE(table.Row(table.Find("OkButton")).LanguageText, QString());
    // Whatever filter the editor had on, none may remain once it has closed.
    QVERIFY(!table.FilteredModel().Filtering());
}

void TestFormBase::editorOkStoresTheTexts()
{
    TTranslationFixture f;
    QVERIFY(f.Store("DemoForm", Italian, "LabName", "Nome"));
    // A German text for the same key must survive an Italian save untouched.
    QVERIFY(f.Store("DemoForm", German, "LabName", "Name (de)"));
    f.settings->LanguageId = Italian;
    f.settings->TrLangId = Italian;
    TDialogForm form(*f.settings);
    form.show();

    WhenEditorOpens([&](TTranslateForm& editor) {
        TypeTranslation(editor, "LabName", "Cognome");
        // Run-time texts are edited in the same grid as design texts.
        TypeTranslation(editor, "NoCCD", "Nessuna camera");
        // CBMessage turns on a filter that hides LabName's row, yet OK is still expected to save
        // the hidden edit as well.
        ClickEditorButton(editor, "CBMessage");  // a filter on: the save still takes every row
        ClickEditorButton(editor, "OkButton");
    });
    QTest::mouseClick(form.TranslateButton(), Qt::LeftButton);

    QCOMPARE(f.Texts("DemoForm", Italian),
             (QMap<QString, QString>{{"LabName", "Cognome"}, {"NoCCD", "Nessuna camera"}}));
    QCOMPARE(f.Texts("DemoForm", German), (QMap<QString, QString>{{"LabName", "Name (de)"}}));
    // After OK the window shows the new text at once, and the run-time text follows too.
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Cognome"));
    QCOMPARE(form.GetDynText("NoCCD"), QStringLiteral("Nessuna camera"));
}

void TestFormBase::translatingAnotherLanguageThanShown()
{
    TTranslationFixture f;
    QVERIFY(f.Store("DemoForm", Italian, "LabName", "Nome"));
    QVERIFY(f.Store("DemoForm", Italian, "OkButton", "Va bene"));
    f.settings->LanguageId = Italian;
    // Shows Italian while translating German; the editor must work on German texts only.
    f.settings->TrLangId = German;
    TDialogForm form(*f.settings);
    form.show();
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Nome"));

    QString offered = QStringLiteral("<editor not seen>");
    WhenEditorOpens([&](TTranslateForm& editor) {
        // Read while the editor is open: LabName must have no German text, even though its Italian
        // "Nome" is on screen.
        TTranslationTable& table = form.Translator()->Translation();
        offered = table.Row(table.Find("LabName")).LanguageText;
        TypeTranslation(editor, "OkButton", "Schließen");
        ClickEditorButton(editor, "OkButton");
    });
    QTest::mouseClick(form.TranslateButton(), Qt::LeftButton);

    // The Italian texts were never offered, nor stored, as German ones.
    QCOMPARE(offered, QString());
    QCOMPARE(f.Texts("DemoForm", German), (QMap<QString, QString>{{"OkButton", "Schließen"}}));
    // The two Italian texts are still stored, unchanged in number.
    QCOMPARE(f.Texts("DemoForm", Italian).size(), 2);
}

void TestFormBase::everyShowStartsAgain()
{
    TTranslationFixture f;
    f.settings->LanguageId = Italian;
    TDialogForm form(*f.settings);
    form.show();
    const int rows = form.Translator()->Translation().Count();
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Name"));
    // Closing drops the translator; the next show builds the whole table again.
    form.close();
    QVERIFY(!form.Translator());

    // A translation stored meanwhile shows at the next show; the run-time texts are
    // registered once per show.
    QVERIFY(f.Store("DemoForm", Italian, "LabName", "Nome"));
    form.show();
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Nome"));
    // Two shows mean two registrations. The row count must match the first show and the run-time
    // texts must number 3, so nothing is added twice.
    QCOMPARE(form.registrations, 2);
    QCOMPARE(form.Translator()->Translation().Count(), rows);
    QCOMPARE(form.Translator()->DynTexts().size(), 3);
    QString design;
    // With true as the second argument the test expects the design text "Name", even though the
    // window shows "Nome".
    QVERIFY(form.Translator()->FindText("LabName", true, design));
    QCOMPARE(design, QStringLiteral("Name"));
}

void TestFormBase::placementIsRestoredAndClamped()
{
    TTranslationFixture f;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    {
        QSettings coords(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
        coords.setValue("Coords/Demo_Top", -40);
        coords.setValue("Coords/Demo_Left", screen.width() + 300);
        coords.setValue("Coords/Demo_Width", 440);
        coords.setValue("Coords/Demo_Height", 600);
        coords.setValue("Coords/Fixed_Top", 30);
        coords.setValue("Coords/Fixed_Left", 20);
        coords.setValue("Coords/Fixed_Width", 999);
        coords.setValue("Coords/Fixed_Height", 999);
    }
    TDialogForm form(*f.settings);
    form.show();
    // Clamped with the design size, then given the stored size.
    QCOMPARE(form.y(), 1);
    QCOMPARE(form.x(), screen.width() - 420);
    QCOMPARE(form.size(), QSize(440, 600));
    // Resized before closing, so the close should store 450 x 610.
    form.resize(450, 610);
    form.close();

    // A window of fixed size keeps it, and never stores one.
    TDialogForm fixed(*f.settings, "FixedForm");
    // A fixed size must win over the stored 999 x 999, while the stored position 20, 30 still
    // applies.
    fixed.setFixedSize(300, 200);
    fixed.show();
    QCOMPARE(fixed.pos(), QPoint(20, 30));
    QCOMPARE(fixed.size(), QSize(300, 200));
    fixed.close();

    const QSettings coords(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
    QCOMPARE(coords.value("Coords/Demo_Width").toInt(), 450);
    QCOMPARE(coords.value("Coords/Demo_Height").toInt(), 610);
    // The fixed window must not write its size, so 999 stays.
    QCOMPARE(coords.value("Coords/Fixed_Width").toInt(), 999);
}

void TestFormBase::unreadableTextsAreReported()
{
    TScriptedMessageBox box;
    // Built without any database. The window must still show its design texts and report one error
    // naming the database file.
    TTranslationFixture f(false);  // no database at all
    TDialogForm form(*f.settings);
    form.show();
    QVERIFY(form.isVisible());
    QCOMPARE(Shown(form, "LabName"), QStringLiteral("Name"));
    // QTRY_COMPARE waits, since the error may arrive only after show() has returned.
    QTRY_COMPARE(box.Messages.size(), 1);
    QVERIFY2(box.Messages.first().Text.contains("ReduzEdevod.db"),
             qPrintable(box.Messages.first().Text));
    QCOMPARE(box.Messages.first().Flags, MsgFlags::IconError);
}

void TestFormBase::longKeysAreRefused()
{
    TTranslationFixture f;
    // 40 characters is the longest allowed key; 41 characters must be refused.
    const QString name40 = QString(40, u'L');
    const QString name41 = QString(41, u'M');
    QVERIFY(f.Store("DemoForm", Italian, name40, "quaranta"));
    QVERIFY(f.Store("DemoForm", Italian, name41, "quarantuno"));
    // Its first 40 characters are stored too. The refused label must keep "forty-one" rather than
    // take this text, so a long key is not cut to fit.
    QVERIFY(f.Store("DemoForm", Italian, name41.left(40), "troncato"));
    f.settings->LanguageId = Italian;
    TDialogForm form(*f.settings);
    auto* fits = new QLabel("forty", &form);
    fits->setObjectName(name40);
    auto* tooLong = new QLabel("forty-one", &form);
    tooLong->setObjectName(name41);
    // The warning is expected during show(), so it must be announced before show() is called.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too long.*" + name41));
    form.show();
    QCOMPARE(fits->text(), QStringLiteral("quaranta"));
    QCOMPARE(tooLong->text(), QStringLiteral("forty-one"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    // A run-time key longer than 40 characters is refused with a warning, and AddDynText returns
    // false.
    QVERIFY(!form.AddDynText(tkText, QString(41, u'D'), QString(), "text"));
    // The caption's key (key + "Capt") must fit too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    // 37 characters plus "Capt" make 41, too long for the caption's key; 36 plus "Capt" make
    // exactly 40, which is accepted.
    QVERIFY(!form.AddDynText(tkMessage, QString(37, u'D'), "Caption", "text"));
    QVERIFY(form.AddDynText(tkMessage, QString(36, u'D'), "Caption", "text"));
}

void TestFormBase::screenshotFromTheTopRightCorner()
{
    TTranslationFixture f;
    TDialogForm form(*f.settings);
    form.show();
    // Waits until the window is exposed, so the clicks reach it and it can be captured.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString shot = f.settings->DataFolder + "/Screenshots/Demo.jpg";
    // A plain click 5 pixels in from the top-right corner, and a Shift-click in the middle of the
    // top edge, must each leave no file. Only a Shift-click in the corner writes
    // Screenshots/Demo.jpg in the data folder.
    QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(form.width() - 5, 5));
    QVERIFY(!QFileInfo::exists(shot));
    QTest::mouseClick(&form, Qt::LeftButton, Qt::ShiftModifier, QPoint(form.width() / 2, 5));
    QVERIFY(!QFileInfo::exists(shot));
    QTest::mouseClick(&form, Qt::LeftButton, Qt::ShiftModifier, QPoint(form.width() - 5, 5));
    QVERIFY(QFileInfo(shot).size() > 0);
    QImage image(shot);
    // The saved picture must be exactly the window's size.
    QCOMPARE(image.size(), form.size());
}

// Creates the application object and runs every private slot of TestFormBase in turn.
QTEST_MAIN(TestFormBase)
#include "tst_formbase.moc"
