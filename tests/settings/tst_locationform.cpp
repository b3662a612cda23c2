// The site dialog offscreen: latitude and longitude shown as hemisphere, degrees, minutes
// and seconds, read back on OK, refused when a field is not a number, read from a mount
// (an Alpaca test server), and the clock's offset from UTC.
#include "TranslationFixture.h"

#include "../devices/AlpacaTestServer.h"

#include "devices/Mount.h"
#include "ui/settings/LocationSettingsForm.h"
#include "settings/LocationText.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QtTest>

// Each test builds its own fixture, store and form, so nothing carries over from one test or data
// row to the next.
class TestLocationForm : public QObject {
    Q_OBJECT

    static QStringList Shown(QWidget& w, const QStringList& names)
    {
        // Reads the current text of each named combo box in the order given. Every name must exist
        // on the form, because the findChild result is used without a check.
        QStringList texts;
        for (const QString& name : names)
            texts << w.findChild<QComboBox*>(name)->currentText();
        return texts;
    }
    static void Type(QWidget& w, const QStringList& names, const QStringList& texts)
    {
        // Texts are matched to names by position, so texts needs at least as many entries as
        // names. Editable boxes get the text as if typed. The others are set through findText,
        // which gives -1 for a text no item has; index -1 leaves the box with nothing selected,
        // which is how an empty hemisphere is entered.
        for (int i = 0; i < names.size(); ++i) {
            auto* box = w.findChild<QComboBox*>(names[i]);
            if (box->isEditable())
                box->setEditText(texts[i]);
            else
                box->setCurrentIndex(box->findText(texts[i]));
        }
    }
    // The order is hemisphere, then degrees, minutes and seconds, and the expected lists in the
    // data rows follow the same order.
    const QStringList latFields{"CBLatNS", "CBLatDeg", "CBLatMin", "CBLatSec"};
    const QStringList lonFields{"CBLonEW", "CBLonDeg", "CBLonMin", "CBLonSec"};

private slots:
    void showsTheSite_data();
    void showsTheSite();
    void okReadsTheFields_data();
    void okReadsTheFields();
    void typedNumbersAreTakenAsTyped();
    void utcOffsetText_data();
    void utcOffsetText();
    void clockShowsZoneAndDaylight_data();
    void clockShowsZoneAndDaylight();
    void siteFromTheMount_data();
    void siteFromTheMount();
};

void TestLocationForm::showsTheSite_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QStringList>("lat");
    QTest::addColumn<QStringList>("lon");
    // 45.5 = 45 deg 30' and 7.25 = 7 deg 15'. Longitude degrees show three digits and latitude
    // degrees two, and a negative longitude shows as W.
    QTest::newRow("N 45 30 00, W 007 15 00") << 45.5 << -7.25
        << QStringList{"N", "45", "30", "00"} << QStringList{"W", "007", "15", "00"};
    // 33.868 deg = 33 deg 52' 04.8": rounded to the second shown.
    QTest::newRow("south and east") << -33.868 << 151.25
        << QStringList{"S", "33", "52", "05"} << QStringList{"E", "151", "15", "00"};
    // -0.5 is still south even though its whole degrees are 0, so the hemisphere comes from the
    // sign of the value, not from the degrees.
    QTest::newRow("just south of the equator") << -0.5 << 0.25
        << QStringList{"S", "00", "30", "00"} << QStringList{"E", "000", "15", "00"};
    // Only the latitude of exactly 0 is expected to blank its four fields; the longitude of 12.5
    // beside it still shows as E 012 30 00.
    QTest::newRow("latitude 0 leaves its fields empty") << 0.0 << 12.5
        << QStringList{"", "", "", ""} << QStringList{"E", "012", "30", "00"};
}

void TestLocationForm::showsTheSite()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QStringList, lat);
    QFETCH(QStringList, lon);
    TTranslationFixture f;
    // Both values are set before the store and the form exist, so they are in place whenever the
    // form reads them.
    f.settings->Latitude = latitude;
    f.settings->Longitude = longitude;
    TSettingsStore store(*f.settings);
    TLocationSettingsForm form(nullptr, store);
    form.show();
    QCOMPARE(Shown(form, latFields), lat);
    QCOMPARE(Shown(form, lonFields), lon);
    // The latitude degrees list has 90 items, yet 90 can still be typed, as the pole row of
    // okReadsTheFields shows. The longitude list holds at least 180 items, and item 179 reads 179.
    QCOMPARE(form.findChild<QComboBox*>("CBLatDeg")->count(), 90);
    QCOMPARE(form.findChild<QComboBox*>("CBLonDeg")->itemText(179), QString("179"));
}

void TestLocationForm::okReadsTheFields_data()
{
    QTest::addColumn<QStringList>("lat");
    QTest::addColumn<QStringList>("lon");
    QTest::addColumn<QString>("refusal");  // "" = accepted
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    // S 12 30 36 = -(12 + 30/60 + 36/3600) = -12.51, and W 120 = -120.0. Minutes and seconds typed
    // as a single 0 are accepted.
    QTest::newRow("typed") << QStringList{"S", "12", "30", "36"} << QStringList{"W", "120", "0", "0"}
                           << "" << -12.51 << -120.0;
    // With no hemisphere chosen, both values come out positive: 10 + 0 = 10.0 and 5 + 30/60 = 5.5.
    QTest::newRow("no hemisphere counts as N and E")
        << QStringList{"", "10", "00", "00"} << QStringList{"", "5", "30", "00"} << "" << 10.0 << 5.5;
    // The limits themselves are accepted: 90 S gives -90 and 180 E gives 180.
    QTest::newRow("the pole itself") << QStringList{"S", "90", "0", "0"} << QStringList{"E", "180", "0", "0"}
                                     << "" << -90.0 << 180.0;
    // Each refusal names the field, what was typed and why.
    const QStringList east{"E", "7", "0", "0"};
    const QStringList north{"N", "45", "0", "0"};
    // Refused rows put 0.0 in the last two columns, which okReadsTheFields does not compare
    // against; for those rows it checks that both settings stay at 0.
    QTest::newRow("an empty field") << QStringList{"N", "45", "", "00"} << east
                                    << "Latitude: no minutes typed." << 0.0 << 0.0;
    QTest::newRow("not a number") << QStringList{"N", "4x", "0", "0"} << east
                                  << "Latitude: \"4x\" is not a whole number of degrees." << 0.0 << 0.0;
    QTest::newRow("beyond the pole") << QStringList{"N", "95", "0", "0"} << east
                                     << "Latitude: 95 degrees is above 90." << 0.0 << 0.0;
    // 90 0 30 is 90 + 30/3600 = 90.0083 degrees. Each field is in range on its own, but together
    // they pass the pole.
    QTest::newRow("past the pole by seconds") << QStringList{"S", "90", "0", "30"} << east
                                              << "Latitude: 90 0 30 is beyond 90 degrees." << 0.0 << 0.0;
    QTest::newRow("minutes past 59") << QStringList{"N", "45", "75", "0"} << east
                                     << "Latitude: 75 minutes is above 59." << 0.0 << 0.0;
    QTest::newRow("beyond the date line") << north << QStringList{"W", "181", "0", "0"}
                                          << "Longitude: 181 degrees is above 180." << 0.0 << 0.0;
    QTest::newRow("longitude seconds past 59") << north << QStringList{"E", "7", "0", "60"}
                                               << "Longitude: 60 seconds is above 59." << 0.0 << 0.0;
    // A minus sign is refused rather than taken to mean the other hemisphere.
    QTest::newRow("a negative number") << north << QStringList{"E", "-7", "0", "0"}
                                       << "Longitude: -7 degrees is below 0." << 0.0 << 0.0;
}

void TestLocationForm::okReadsTheFields()
{
    QFETCH(QStringList, lat);
    QFETCH(QStringList, lon);
    QFETCH(QString, refusal);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    TTranslationFixture f;
    // Made before the form, so every message box the form shows lands in boxes.Messages, where the
    // refusal rows read it.
    TScriptedMessageBox boxes;
    f.settings->Latitude = 0;  // fields start empty
    f.settings->Longitude = 0;
    TSettingsStore store(*f.settings);
    TLocationSettingsForm form(nullptr, store);
    form.show();
    Type(form, latFields, lat);
    Type(form, lonFields, lon);
    // OK either accepts, closing the form and writing both settings, or refuses with exactly one
    // error box, leaving the form open and both settings at 0.
    form.findChild<QPushButton*>("OkButton")->click();
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.Messages.size(), 1);
        QCOMPARE(boxes.Messages[0].Text, refusal);
        QCOMPARE(boxes.Messages[0].Caption, QString("Error"));
        QCOMPARE(boxes.Messages[0].Flags, 16);
        QVERIFY(form.isVisible());
        QCOMPARE(f.settings->Latitude, 0.0);
        QCOMPARE(f.settings->Longitude, 0.0);
        return;
    }
    QVERIFY(boxes.Messages.isEmpty());
    QVERIFY(!form.isVisible());
    // Compared within 1e-9 because minutes and seconds turn into fractions such as 36/3600 that a
    // double does not hold exactly.
    QVERIFY(std::abs(f.settings->Latitude - latitude) < 1e-9);
    QVERIFY(std::abs(f.settings->Longitude - longitude) < 1e-9);
}

// Typed key by key as a user does: "10" stays 10 degrees, not the list's "100", "5" stays
// 5 minutes, not "50".
void TestLocationForm::typedNumbersAreTakenAsTyped()
{
    TTranslationFixture f;
    TScriptedMessageBox boxes;
    f.settings->Latitude = 0;
    f.settings->Longitude = 0;
    TSettingsStore store(*f.settings);
    TLocationSettingsForm form(nullptr, store);
    form.show();
    // Waits until the window is exposed, so that setFocus and the key clicks below act on a window
    // that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Types the text key by key into the box's line edit, presses Tab to leave it, and returns
    // what the box shows afterwards. A completion from the item list would show up here as a
    // longer text.
    const auto type = [&form](const char* name, const QString& text) {
        QComboBox* box = form.findChild<QComboBox*>(name);
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        return box->currentText();
    };
    QCOMPARE(type("CBLatDeg", "4"), QString("4"));
    QCOMPARE(type("CBLatMin", "5"), QString("5"));
    QCOMPARE(type("CBLatSec", "1"), QString("1"));
    // 10 is also how 100 to 109 in the longitude list begin, so this row catches a typed value
    // that gets replaced by a list item.
    QCOMPARE(type("CBLonDeg", "10"), QString("10"));
    QCOMPARE(type("CBLonMin", "5"), QString("5"));
    QCOMPARE(type("CBLonSec", "0"), QString("0"));
    // The hemispheres were never set and start empty, with both settings at 0, so both values come
    // out positive.
    form.findChild<QPushButton*>("OkButton")->click();
    QVERIFY(boxes.Messages.isEmpty());
    // 4 + 5/60 + 1/3600 = 4.083611, and 10 + 5/60 = 10.083333.
    QVERIFY(std::abs(f.settings->Latitude - (4 + 5 / 60.0 + 1 / 3600.0)) < 1e-9);
    QVERIFY(std::abs(f.settings->Longitude - (10 + 5 / 60.0)) < 1e-9);
}

void TestLocationForm::utcOffsetText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTC-5") << -5 * 3600 << "-05";
    QTest::newRow("UTC+1") << 3600 << "+01";
    // 5 * 3600 + 1800 = 19800 s. The half hour is dropped, which gives +05.
    QTest::newRow("UTC+5:30") << 5 * 3600 + 1800 << "+05";
    // Zero is shown with a plus sign.
    QTest::newRow("UTC") << 0 << "+00";
    // -34200 s gives -09, not -10, so negative offsets are also cut toward zero.
    QTest::newRow("UTC-9:30") << -(9 * 3600 + 1800) << "-09";
    QTest::newRow("UTC+14") << 14 * 3600 << "+14";
}

void TestLocationForm::utcOffsetText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(UtcOffsetText(seconds), text);
}

void TestLocationForm::clockShowsZoneAndDaylight_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<bool>("daylight");
    // Each row fixes noon UTC on one date, so the offset and daylight saving depend only on the
    // zone's rules for that date, not on the machine's own clock or zone.
    QTest::newRow("Rome in winter") << "Europe/Rome" << QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) << "+01" << false;
    QTest::newRow("Rome in summer") << "Europe/Rome" << QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC) << "+02" << true;
    QTest::newRow("New York in winter") << "America/New_York" << QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) << "-05" << false;
    // Kolkata is +5:30 and has no daylight saving; the field shows +05, as in utcOffsetText.
    QTest::newRow("Kolkata") << "Asia/Kolkata" << QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC) << "+05" << false;
}

void TestLocationForm::clockShowsZoneAndDaylight()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, utc);
    QFETCH(QString, offset);
    QFETCH(bool, daylight);
    // The zone is looked up by its id. Without the system time zone data the id is invalid, and
    // the test fails with a hint instead of comparing against a wrong offset.
    const QTimeZone tz(zone.toLatin1());
    if (!tz.isValid())
        QFAIL("time zone data is missing (package tzdata; scripts/install-deps.sh)");
    TTranslationFixture f;
    TSettingsStore store(*f.settings);
    TLocationSettingsForm form(nullptr, store);
    // The form's clock is replaced: Now returns the fixed UTC instant converted to the row's zone.
    // The offset field, the daylight box and the clock text are checked against it.
    form.Now = [utc, tz] { return utc.toTimeZone(tz); };
    form.show();
    QCOMPARE(form.findChild<QLineEdit*>("TimeZoneEdit")->text(), offset);
    QCOMPARE(form.findChild<QCheckBox*>("CBDaylight")->isChecked(), daylight);
    // Only checked for being non-empty, because the clock's format is not fixed here.
    QVERIFY(!form.findChild<QLineEdit*>("ClockEdit")->text().isEmpty());
}

void TestLocationForm::siteFromTheMount_data()
{
    QTest::addColumn<QString>("mount");     // "server": the Alpaca test server's telescope
    QTest::addColumn<bool>("siteFails");
    QTest::addColumn<bool>("read");
    // When the read succeeds, the mount's site replaces the shown fields; in the other rows the
    // fields keep the settings' 10 and 20.
    QTest::newRow("read") << "server" << false << true;
    QTest::newRow("no mount set") << "" << false << false;
    // Only the latitude request fails. The form must then leave both coordinates as they were and
    // show no error box.
    QTest::newRow("site not reported") << "server" << true << false;
}

void TestLocationForm::siteFromTheMount()
{
    QFETCH(QString, mount);
    QFETCH(bool, siteFails);
    QFETCH(bool, read);
    TTranslationFixture f;
    TScriptedMessageBox boxes;
    TAlpacaTestServer alpaca;  // site 45.5, -7.25
    // The fault is registered before the form asks, so the form's site latitude request meets this
    // error.
    if (siteFails)
        alpaca.Faults["telescope/0/sitelatitude"] = {0x400, "Not implemented"};
    // An empty Mount setting means no mount; otherwise the setting names the test server's
    // telescope.
    f.settings->Mount = mount.isEmpty() ? QString() : alpaca.TelescopeId();
    // 10 and 20 differ from the server's 45.5 and -7.25, so the shown fields tell which source was
    // used.
    f.settings->Latitude = 10;
    f.settings->Longitude = 20;
    TMount telescope(*f.settings);
    // Mount errors go to message boxes, which boxes records, so the check below that none were
    // shown also covers the failed read.
    ShowErrorsInBoxes(telescope);
    TSettingsStore store(*f.settings);
    TLocationSettingsForm form(nullptr, store, &telescope);
    form.show();
    // The spy is made before the click so that a signal sent during the click is not missed. It is
    // only waited on when a mount is set.
    QSignalSpy finished(&form, &TLocationSettingsForm::mountReadFinished);
    form.findChild<QPushButton*>("MountButton")->click();
    if (!mount.isEmpty())
        QVERIFY(finished.wait(10000));
    if (read) {
        QCOMPARE(Shown(form, latFields), QStringList({"N", "45", "30", "00"}));
        QCOMPARE(Shown(form, lonFields), QStringList({"W", "007", "15", "00"}));
    } else {
        // 10 N shows as N 10 00 00 and 20 E as E 020 00 00.
        QCOMPARE(Shown(form, latFields), QStringList({"N", "10", "00", "00"}));
        QCOMPARE(Shown(form, lonFields), QStringList({"E", "020", "00", "00"}));
    }
    QVERIFY(boxes.Messages.isEmpty());
    // The server sees a site latitude request exactly when a mount is set, including in the
    // failing row.
    QCOMPARE(alpaca.Requests("GET", "sitelatitude").isEmpty(), mount.isEmpty());
    // Cancel keeps the settings as they were, whatever the mount said.
    form.findChild<QPushButton*>("CancelButton")->click();
    QCOMPARE(f.settings->Latitude, 10.0);
    QCOMPARE(f.settings->Longitude, 20.0);
}

QTEST_MAIN(TestLocationForm)
#include "tst_locationform.moc"
