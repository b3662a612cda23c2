// Window positions and sizes in Coords.conf: keys, centring, and which windows keep a size.
#include "TestSupport.h"

#include "settings/ProgramSettings.h"
#include "settings/WindowPlacement.h"

#include <QSettings>
#include <QTest>

namespace {

// Keys in the Coords group are sorted, so the comparisons do not depend on the order the store
// keeps them in.
QStringList coordKeys()
{
    QSettings store(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Coords"));
    QStringList keys = store.childKeys();
    keys.sort();
    return keys;
}

// The odd height 301 makes the centring rely on integer division.
TWindowPlacement window(const QString& name, bool dialog = false, bool main = false)
{
    TWindowPlacement w;
    w.ComponentName = name;
    w.Width = 400;
    w.Height = 301;
    w.ScreenWidth = 1920;
    w.ScreenHeight = 1080;
    w.DialogStyle = dialog;
    w.MainWindow = main;
    return w;
}

}  // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void key_data();
    void key();
    void centredWhenNothingStored();
    void sizeableWindowKeepsPositionAndSize();
    void dialogNeverStoresOrRestoresSize();
    void mainWindowRestoresOnlyPosition();
    void unreadableValueKeepsPosition();
};

// The key is the name with an exact, case-sensitive trailing "Form" removed; "Form" elsewhere in
// the name is kept.
void TestWindowPlacement::key_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("AboutForm") << "AboutForm" << "About";
    QTest::newRow("main window") << "MainORVSForm" << "MainORVS";
    QTest::newRow("Form compared exactly") << "SettingsFORM" << "SettingsFORM";
    QTest::newRow("no Form suffix") << "ImgView" << "ImgView";
    QTest::newRow("Form inside the name") << "FormatForm" << "Format";
}

void TestWindowPlacement::key()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(WindowPlacementKey(name), key);
}

// Top = 540 - 150 = 390, since 301/2 truncates to 150, and Left = 960 - 200 = 760. A SavedWidth
// and SavedHeight of 0 mean there is no stored size.
void TestWindowPlacement::centredWhenNothingStored()
{
    TTestHome home;
    TWindowPlacement w = window("AboutForm");
    RestoreWindowPlacement(w);
    QCOMPARE(w.Top, 1080 / 2 - 301 / 2);  // 390
    QCOMPARE(w.Left, 1920 / 2 - 400 / 2);  // 760
    QCOMPARE(w.SavedWidth, 0);
    QCOMPARE(w.SavedHeight, 0);
}

void TestWindowPlacement::sizeableWindowKeepsPositionAndSize()
{
    TTestHome home;
    TWindowPlacement w = window("BatchForm");
    w.Top = 12;
    // A negative position is stored and restored as it is.
    w.Left = -30;  // on a screen left of the primary one
    w.Width = 640;
    w.Height = 480;
    SaveWindowPlacement(w);
    QCOMPARE(coordKeys(),
             QStringList({"Batch_Height", "Batch_Left", "Batch_Top", "Batch_Width"}));

    TWindowPlacement r = window("BatchForm");
    RestoreWindowPlacement(r);
    QCOMPARE(r.Top, 12);
    QCOMPARE(r.Left, -30);
    QCOMPARE(r.SavedWidth, 640);
    QCOMPARE(r.SavedHeight, 480);
    // Restore leaves Width untouched and reports the stored size only through SavedWidth and
    // SavedHeight.
    QCOMPARE(r.Width, 400);  // the window layer applies the saved size
}

void TestWindowPlacement::dialogNeverStoresOrRestoresSize()
{
    TTestHome home;
    TWindowPlacement d = window("AboutForm", true);
    d.Top = 100;
    d.Left = 200;
    SaveWindowPlacement(d);
    // A dialog writes only its Top and Left keys.
    QCOMPARE(coordKeys(), QStringList({"About_Left", "About_Top"}));

    // A size left by an earlier, sizeable version of the window is not applied to a dialog.
    TWindowPlacement sizeable = window("AboutForm");
    sizeable.Top = 100;
    sizeable.Left = 200;
    // This save writes Width and Height keys under the same prefix, which the dialog restore below
    // must ignore.
    SaveWindowPlacement(sizeable);
    TWindowPlacement r = window("AboutForm", true);
    RestoreWindowPlacement(r);
    QCOMPARE(r.Top, 100);
    QCOMPARE(r.Left, 200);
    QCOMPARE(r.SavedWidth, 0);
    QCOMPARE(r.SavedHeight, 0);
}

void TestWindowPlacement::mainWindowRestoresOnlyPosition()
{
    TTestHome home;
    TWindowPlacement m = window("MainORVSForm", false, true);
    m.Top = 5;
    m.Left = 6;
    m.Width = 1200;
    m.Height = 800;
    SaveWindowPlacement(m);
    // The main window stores all four keys, yet the restore below returns no size.
    QCOMPARE(coordKeys(), QStringList({"MainORVS_Height", "MainORVS_Left", "MainORVS_Top",
                                       "MainORVS_Width"}));
    TWindowPlacement r = window("MainORVSForm", false, true);
    RestoreWindowPlacement(r);
    QCOMPARE(r.Top, 5);
    QCOMPARE(r.Left, 6);
    QCOMPARE(r.SavedWidth, 0);
    QCOMPARE(r.SavedHeight, 0);
}

void TestWindowPlacement::unreadableValueKeepsPosition()
{
    TTestHome home;
    {
        QSettings store(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
        store.setValue("Coords/Site_Top", "high");
        store.setValue("Coords/Site_Left", 44);
    }
    TWindowPlacement w = window("SiteForm");
    w.Top = 77;
    // Top holds text that does not read as a number, so w.Top keeps 77, while the readable Left of
    // 44 is still applied: each value is checked on its own.
    RestoreWindowPlacement(w);
    QCOMPARE(w.Top, 77);
    QCOMPARE(w.Left, 44);
}

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_WindowPlacement.moc"
