// The mount keypad offscreen against a local Alpaca mount: the new position taken from a
// solved image or from the mount, the check made when a field is left, sync and slew to
// typed coordinates (with abort), and what it refuses.
#include "AlpacaTestServer.h"
#include "TranslationFixture.h"

#include "devices/Mount.h"
#include "ui/devices/MountPadForm.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
const QStringList kNewFields{"CBRaHour", "CBRaMin", "CBRaSec", "CBDecSign", "CBDecDeg", "CBDecMin", "CBDecSec"};
const QStringList kShownFields{"RaHourEdit", "RaMinEdit", "RaSecEdit", "DecNSEdit", "DecDegEdit", "DecMinEdit", "DecSecEdit"};
}  // namespace

class TestMountPadForm : public QObject {
    Q_OBJECT

    struct Rig {
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        TAlpacaTestServer alpaca;
        TSolverOutput result;
        TProgramSettings& s = *f.settings;
        TMount mount{s};
        TNearHint nextHint;  // the session's, in the program
        TMountPadForm pad{nullptr, result, s, mount, nextHint};
        Rig()
        {
            ShowErrorsInBoxes(mount);
            s.Mount = alpaca.TelescopeId();
            mount.SettleMs = 0;
        }
        bool Connect()
        {
            bool done = false, ok = false;
            mount.Connect([&](bool r) { done = true; ok = r; });
            return QTest::qWaitFor([&] { return done; }, 10000) && ok;
        }
        QStringList Texts(const QStringList& names)
        {
            QStringList texts;
            for (const QString& n : names) {
                if (auto* box = pad.findChild<QComboBox*>(n))
                    texts << box->currentText();
                else
                    texts << pad.findChild<QLineEdit*>(n)->text();
            }
            return texts;
        }
        void Type(const QStringList& texts)
        {
            for (int i = 0; i < kNewFields.size(); ++i) {
                auto* box = pad.findChild<QComboBox*>(kNewFields[i]);
                if (box->isEditable())
                    box->setEditText(texts[i]);
                else
                    box->setCurrentIndex(box->findText(texts[i]));
            }
        }
        QPushButton* Button(const char* name) { return pad.findChild<QPushButton*>(name); }
    };

private slots:
    void solvedImageFillsTheNewPosition_data();
    void solvedImageFillsTheNewPosition();
    void leavingAFieldChecksIt_data();
    void leavingAFieldChecksIt();
    void showsTheMountAndKeepsItWhenDisconnected();
    void disconnectWhileReadingIsNoError();
    void syncToTypedPosition();
    void slewToTypedPositionAndAbort();
    void refusals_data();
    void refusals();
    void targetOnZeroIsSlewed_data();
    void targetOnZeroIsSlewed();
};

void TestMountPadForm::solvedImageFillsTheNewPosition_data()
{
    QTest::addColumn<double>("ra");
    QTest::addColumn<double>("dec");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("02 30 00 S 05 15 00") << 37.5 << -5.25 << QStringList{"02", "30", "00", "S", "05", "15", "00"};
    QTest::newRow("between -1 and 0 degrees") << 150.0 << -0.5 << QStringList{"10", "00", "00", "S", "00", "30", "00"};
    QTest::newRow("north") << 350.25 << 41.75 << QStringList{"23", "21", "00", "N", "41", "45", "00"};
}

void TestMountPadForm::solvedImageFillsTheNewPosition()
{
    QFETCH(double, ra);
    QFETCH(double, dec);
    QFETCH(QStringList, shown);
    Rig r;
    r.s.Mount.clear();  // no mount: only the solved image speaks
    r.result.Status = SolveStatus::Solved;
    r.result.RightAscension = ra;
    r.result.Declination = dec;
    r.pad.show();
    QCOMPARE(r.pad.IdleTimerInterval(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(r.Texts(kNewFields), shown, 2000);
    // Fields the user has started to fill are left alone.
    r.pad.findChild<QComboBox*>("CBRaMin")->setEditText("07");
    r.result.RightAscension = 0.0;
    QTest::qWait(300);
    QCOMPARE(r.pad.findChild<QComboBox*>("CBRaMin")->currentText(), QString("07"));
}

void TestMountPadForm::leavingAFieldChecksIt_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("7 in the minutes stays 7") << "CBRaMin" << "7" << "7";
    QTest::newRow("75 in the minutes is emptied") << "CBRaMin" << "75" << "";
    QTest::newRow("a letter is emptied") << "CBRaMin" << "x" << "";
    QTest::newRow("23 hours stays") << "CBRaHour" << "23" << "23";
    QTest::newRow("24 hours is emptied") << "CBRaHour" << "24" << "";
    QTest::newRow("90 degrees is emptied") << "CBDecDeg" << "90" << "";
    QTest::newRow("59 seconds stays") << "CBDecSec" << "59" << "59";
}

void TestMountPadForm::leavingAFieldChecksIt()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    Rig r;
    r.s.Mount.clear();
    r.pad.show();
    r.pad.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r.pad));
    auto* box = r.pad.findChild<QComboBox*>(field);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    if (typed == "x")
        box->setEditText(typed);  // the key filter would not let a letter through
    else
        QTest::keyClicks(box, typed);
    QCOMPARE(box->currentText(), typed);
    r.Button("SyncButton")->setFocus();  // leaving the field
    QTRY_VERIFY(!box->hasFocus());
    QCOMPARE(box->currentText(), kept);
}

void TestMountPadForm::showsTheMountAndKeepsItWhenDisconnected()
{
    Rig r;
    r.alpaca.RaHours = 5.5;
    r.alpaca.Dec = -20.25;
    QVERIFY(r.Connect());
    r.pad.show();
    const QStringList shown{"05", "30", "00", "S", "20", "15", "00"};
    QTRY_COMPARE_WITH_TIMEOUT(r.Texts(kShownFields), shown, 5000);
    // Empty new-position fields take the mount's position.
    QCOMPARE(r.Texts(kNewFields), shown);
    QTRY_VERIFY_WITH_TIMEOUT(!r.alpaca.Requests("GET", "rightascension").isEmpty(), 2000);
    r.mount.Disconnect();
    r.alpaca.RaHours = 7.0;
    // A read sent just before the disconnect may still reach the server: let it land first.
    QTest::qWait(300);
    const int before = int(r.alpaca.Requests("GET", "rightascension").size());
    QTest::qWait(400);  // four poll periods
    QCOMPARE(r.Texts(kShownFields), shown);
    QCOMPARE(int(r.alpaca.Requests("GET", "rightascension").size()), before);  // not read while disconnected
    QVERIFY2(r.boxes.Messages.isEmpty(), qPrintable(r.boxes.Messages.value(0).Text));
}

// The main window may disconnect the mount while the keypad is asking where it points:
// the read cut short is no device error.
void TestMountPadForm::disconnectWhileReadingIsNoError()
{
    Rig r;
    QVERIFY(r.Connect());
    r.alpaca.Faults["telescope/0/rightascension"] = {0, {}, 0, {}, 1500};
    r.pad.show();
    const int before = int(r.alpaca.Requests("GET", "rightascension").size());
    QTRY_VERIFY_WITH_TIMEOUT(r.alpaca.Requests("GET", "rightascension").size() > before, 3000);
    r.mount.Disconnect();
    QTest::qWait(2000);
    QVERIFY2(r.boxes.Messages.isEmpty(), qPrintable(r.boxes.Messages.value(0).Text));
    QVERIFY(!r.mount.IsConnected());
}

void TestMountPadForm::syncToTypedPosition()
{
    Rig r;
    r.alpaca.RaHours = 5.5;
    r.alpaca.Dec = -20.25;
    QVERIFY(r.Connect());
    r.pad.show();
    // The mount has reported where it pointed before the sync.
    QTRY_COMPARE_WITH_TIMEOUT(r.Texts(kShownFields).first(), QString("05"), 5000);
    r.Type({"02", "30", "00", "S", "05", "15", "00"});
    r.boxes.Answers = {MsgResult::Yes};
    QSignalSpy done(&r.pad, &TMountPadForm::mountCommandFinished);
    double nearRa = -1, nearDec = -1;
    connect(&r.pad, &TMountPadForm::mountCommandFinished, this, [&] {
        nearRa = r.nextHint.RA;
        nearDec = r.nextHint.Dec;
    });
    r.Button("SyncButton")->click();
    QCOMPARE(r.boxes.Messages.value(0).Text, QString("Confirm mount synchronization with new coordinates?"));
    QCOMPARE(r.boxes.Messages.value(0).Flags, 36);
    QVERIFY(done.wait(10000));
    QVERIFY(done[0][0].toBool());
    const auto syncs = r.alpaca.Requests("PUT", "synctocoordinates");
    QCOMPARE(syncs.size(), 1);
    QCOMPARE(syncs[0].Params.value("RightAscension").toDouble(), 2.5);
    QCOMPARE(syncs[0].Params.value("Declination").toDouble(), -5.25);
    // The near-solve hint is the synced target (2h30m = 37.5 degrees), not the position
    // the mount reported before the sync.
    QCOMPARE(nearRa, 37.5);
    QCOMPARE(nearDec, -5.25);
}

void TestMountPadForm::slewToTypedPositionAndAbort()
{
    Rig r;
    r.alpaca.SlewMs = 20000;
    r.pad.show();
    r.Type({"12", "00", "00", "N", "30", "00", "00"});
    r.boxes.Answers = {MsgResult::Yes};
    r.mount.Stop();  // a stop of an earlier slew: the new slew starts afresh
    QSignalSpy done(&r.pad, &TMountPadForm::mountCommandFinished);
    r.Button("SlewButton")->click();
    QCOMPARE(r.boxes.Messages.value(0).Text, QString("Confirm slewing mount to the new coordinates?"));
    QTRY_VERIFY_WITH_TIMEOUT(r.alpaca.Slewing, 5000);
    QVERIFY(r.pad.IsSlewing());
    QVERIFY(r.Button("AbortButton")->isVisible());
    QVERIFY(r.Button("CancelButton")->isHidden());
    QVERIFY(!r.Button("SyncButton")->isEnabled());
    QVERIFY(!r.Button("SlewButton")->isEnabled());
    const auto slews = r.alpaca.Requests("PUT", "slewtocoordinatesasync");
    QCOMPARE(slews.size(), 1);
    QCOMPARE(slews[0].Params.value("RightAscension").toDouble(), 12.0);
    QCOMPARE(slews[0].Params.value("Declination").toDouble(), 30.0);
    // The window stays while the mount moves.
    r.pad.close();
    QVERIFY(r.pad.isVisible());
    const qint64 pressed = r.alpaca.Now();
    r.Button("AbortButton")->click();
    QVERIFY(done.wait(10000));
    QVERIFY(!done[0][0].toBool());
    const auto aborts = r.alpaca.Requests("PUT", "abortslew");
    QCOMPARE(aborts.size(), 1);
    // The abort goes out at once, not after the slew's next polls: at most the stop's own
    // Slewing read and one already on its way come between the press and the abort.
    int slewingReads = 0;
    for (const auto& read : r.alpaca.Requests("GET", "slewing"))
        slewingReads += read.AtMs >= pressed && read.AtMs <= aborts[0].AtMs;
    QVERIFY2(slewingReads <= 2, qPrintable(QString::number(slewingReads)));
    QVERIFY(!r.pad.IsSlewing());
    QVERIFY(r.Button("CancelButton")->isVisible());
    QVERIFY(r.Button("AbortButton")->isHidden());
    QVERIFY(r.Button("SlewButton")->isEnabled());
    r.Button("CancelButton")->click();
    QVERIFY(!r.pad.isVisible());
}

void TestMountPadForm::refusals_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");  // the second message, after the question
    QTest::newRow("answered No") << QStringList{"02", "30", "00", "N", "05", "00", "00"} << int(MsgResult::No) << "";
    // A refusal names the field, what was typed and why.
    QTest::newRow("an empty field") << QStringList{"02", "", "00", "N", "05", "00", "00"} << int(MsgResult::Yes)
                                    << "Target right ascension: no minutes typed.";
    QTest::newRow("24 hours") << QStringList{"24", "00", "00", "N", "05", "00", "00"} << int(MsgResult::Yes)
                              << "Target right ascension: 24 hours is above 23.";
    QTest::newRow("declination above 90") << QStringList{"02", "00", "00", "N", "95", "00", "00"}
                                          << int(MsgResult::Yes) << "Target declination: 95 degrees is above 90.";
    QTest::newRow("past the pole by seconds") << QStringList{"02", "00", "00", "S", "90", "00", "01"}
                                              << int(MsgResult::Yes)
                                              << "Target declination: 90 00 01 is beyond 90 degrees.";
    QTest::newRow("a letter") << QStringList{"02", "00", "00", "N", "05", "x", "00"} << int(MsgResult::Yes)
                              << "Target declination: \"x\" is not a whole number of minutes.";
}

void TestMountPadForm::refusals()
{
    QFETCH(QStringList, typed);
    QFETCH(int, answer);
    QFETCH(QString, message);
    Rig r;
    r.pad.show();
    r.Type(typed);
    r.boxes.Answers = {answer};
    r.Button("SlewButton")->click();
    QTest::qWait(200);  // room for a slew request that must not come
    QCOMPARE(r.boxes.Messages.size(), message.isEmpty() ? 1 : 2);
    if (!message.isEmpty())
        QCOMPARE(r.boxes.Messages[1].Text, message);
    QVERIFY(r.alpaca.Requests("PUT", "slewtocoordinatesasync").isEmpty());
    QVERIFY(r.Button("SlewButton")->isEnabled());
}

// 0 h and the equator are targets like any other: the mount is sent them.
void TestMountPadForm::targetOnZeroIsSlewed_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<double>("hours");
    QTest::addColumn<double>("dec");
    QTest::newRow("RA 0") << QStringList{"00", "00", "00", "N", "05", "00", "00"} << 0.0 << 5.0;
    QTest::newRow("Dec 0") << QStringList{"02", "00", "00", "S", "00", "00", "00"} << 2.0 << 0.0;
}

void TestMountPadForm::targetOnZeroIsSlewed()
{
    QFETCH(QStringList, typed);
    QFETCH(double, hours);
    QFETCH(double, dec);
    Rig r;
    r.alpaca.SlewMs = 0;
    r.pad.show();
    r.Type(typed);
    r.boxes.Answers = {MsgResult::Yes};
    QSignalSpy done(&r.pad, &TMountPadForm::mountCommandFinished);
    r.Button("SlewButton")->click();
    QVERIFY(done.wait(10000));
    QVERIFY(done[0][0].toBool());
    QCOMPARE(r.boxes.Messages.size(), 1);  // the question only
    const auto slews = r.alpaca.Requests("PUT", "slewtocoordinatesasync");
    QCOMPARE(slews.size(), 1);
    QCOMPARE(slews[0].Params.value("RightAscension").toDouble(), hours);
    QCOMPARE(slews[0].Params.value("Declination").toDouble(), dec);
}

QTEST_MAIN(TestMountPadForm)
#include "tst_mountpadform.moc"
