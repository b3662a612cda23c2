// The settings store: a change is in the file at once, another writer's change is read
// back and said by name, and a write that changes nothing says nothing.
#include "TestSupport.h"

#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using TEdit = std::function<void(TProgramSettings&)>;

// The text the settings file holds for a name, read without the program's own reader.
QString storedText(const QString& name)
{
    QSettings file(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Settings"));
    const QVariant value = file.value(name);
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QStringLiteral(", ")) : value.toString();
}

// Writes values into the settings file as another process would (QSettings, like
// "orvane /sfset").
void writeFromOutside(const QList<QPair<QString, QString>>& values)
{
    const QString path = TProgramSettings::SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Settings"));
    for (const auto& [name, value] : values)
        file.setValue(name, value);
    file.endGroup();
    file.sync();
}

QStringList keysOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).toStringList();
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void changeIsInTheFileAtOnce_data();
    void changeIsInTheFileAtOnce();
    void outsideWriteIsReadAndSaid_data();
    void outsideWriteIsReadAndSaid();
    void writeThatChangesNothingSaysNothing();
};

void TestSettingsStore::changeIsInTheFileAtOnce_data()
{
    QTest::addColumn<TEdit>("edit");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");  // as the file holds it
    QTest::newRow("whole number") << TEdit([](TProgramSettings& s) { s.FocalLength = 1418; })
                                  << "FocalLength" << "1418";
    QTest::newRow("real") << TEdit([](TProgramSettings& s) { s.PixelSize = 3.76; }) << "PixelSize" << "3.76";
    QTest::newRow("switch") << TEdit([](TProgramSettings& s) { s.AutoSyncMount = true; }) << "AutoSyncMount"
                            << "1";
    QTest::newRow("text") << TEdit([](TProgramSettings& s) { s.IndiHost = QStringLiteral("127.0.0.1"); })
                          << "IndiHost" << "127.0.0.1";
}

void TestSettingsStore::changeIsInTheFileAtOnce()
{
    QFETCH(TEdit, edit);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    TTestHome home;
    TSettingsStore store;
    QSignalSpy changed(&store, &TSettingsStore::changed);

    QVERIFY(store.Change(edit));

    // In the file now, while the store is still open: read by QSettings and by a new store.
    QCOMPARE(storedText(key), stored);
    TSettingsStore fresh;
    QCOMPARE(fresh.Values().PersistedValues().value(key).toString(), stored);
    // The first write puts every setting into the file, but only the edited one changed.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(keysOf(changed, 0), QStringList({key}));
}

void TestSettingsStore::outsideWriteIsReadAndSaid_data()
{
    QTest::addColumn<bool>("secondStore");
    QTest::newRow("another store") << true;
    QTest::newRow("QSettings") << false;
}

void TestSettingsStore::outsideWriteIsReadAndSaid()
{
    QFETCH(bool, secondStore);
    TTestHome home;
    {
        TSettingsStore first;  // a file written once, as a set-up program leaves it
        QVERIFY(first.Change([](TProgramSettings& s) { s.FocalLength = 800; }));
    }
    TSettingsStore store;
    QCOMPARE(store.Values().FocalLength, 800);
    QSignalSpy changed(&store, &TSettingsStore::changed);

    if (secondStore) {
        TSettingsStore other;
        QVERIFY(other.Change([](TProgramSettings& s) {
            s.FocalLength = 1418;
            s.Latitude = 45.5;
        }));
    } else {
        writeFromOutside({{"FocalLength", "1418"}, {"Latitude", "45.5"}});
    }

    // Seen through the file watch, without being asked.
    QVERIFY(changed.wait(20000));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(keysOf(changed, 0), QStringList({"FocalLength", "Latitude"}));
    QCOMPARE(store.Values().FocalLength, 1418);
    QCOMPARE(store.Values().Latitude, 45.5);
}

void TestSettingsStore::writeThatChangesNothingSaysNothing()
{
    TTestHome home;
    TSettingsStore store;
    QVERIFY(store.Change([](TProgramSettings& s) { s.FocalLength = 1418; }));
    QSignalSpy changed(&store, &TSettingsStore::changed);

    // This process: the same value again, and a save with nothing changed.
    QVERIFY(store.Change([](TProgramSettings& s) { s.FocalLength = 1418; }));
    QVERIFY(store.Save());
    QCOMPARE(changed.size(), 0);

    // Another process rewrites the file with the same values (and one the program does not
    // know): read again, nothing said.
    writeFromOutside({{"FocalLength", "1418"}, {"NotASetting", "1"}});
    QCOMPARE(storedText(QStringLiteral("NotASetting")), QStringLiteral("1"));
    store.Refresh();
    QCOMPARE(changed.size(), 0);

    // The same reading says a real change: the silence above was not a store that reads
    // nothing.
    writeFromOutside({{"Seconds", "30"}});
    store.Refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(keysOf(changed, 0), QStringList({"Seconds"}));
    QCOMPARE(store.Values().Seconds, 30);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_SettingsStore.moc"
