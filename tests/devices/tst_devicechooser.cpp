// The device chooser offscreen, against a real indiserver with Debian's simulators and a
// local Alpaca server found by discovery on 127.0.0.1: what it lists, what it returns, the
// INDI address it remembers, a typed identifier, and a cancel that empties the choice.
#include "AlpacaTestServer.h"
#include "IndiTestRig.h"
#include "ModalScript.h"
#include "TranslationFixture.h"

#include "ui/devices/DeviceChooserForm.h"
#include "devices/DeviceId.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

// Every test builds a TTranslationFixture, points its settings at the rig or at a closed port,
// wraps them in a TSettingsStore and opens a TDeviceChooserForm on them. Tests that search wait on
// searchFinished before they read the list. The INDI rig and the Alpaca test server start once in
// initTestCase and are shared by every test.
class TestDeviceChooser : public QObject {
    Q_OBJECT

    TDeviceChooserOptions Options() const
    {
        TDeviceChooserOptions o;
        // This needs alpaca_, so Options may be called only after initTestCase has made the
        // server.
        o.AlpacaDiscoveryPort = alpaca_->DiscoveryPort();
        o.AlpacaTargets = {QHostAddress::LocalHost};
        return o;
    }
    static QStringList Listed(QWidget& w, int column)
    {
        QStringList texts;
        auto* list = w.findChild<QTreeWidget*>("DeviceList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    static int ClosedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private slots:
    void initTestCase()
    {
        // Only the telescope and CCD simulators run, so each kind has exactly one INDI device and
        // no filter wheel shows in the list.
        QVERIFY2(rig_.Start({"indi_simulator_telescope", "indi_simulator_ccd"}), qPrintable(rig_.Error));
        alpaca_ = std::make_unique<TAlpacaTestServer>();
    }
    void cleanupTestCase()
    {
        rig_.Stop();
        // Fails if any simulator or indiserver process outlives Stop.
        QVERIFY(!rig_.AnyRunning());
    }

    // The kind travels as an int and is cast back to TDeviceKind. The indi column is the INDI
    // device name that rig_.Id turns into an identifier, and alpacaName is the name the Alpaca
    // server reports.
    void listsBothKindsOfServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("indi");
        QTest::addColumn<QString>("alpacaName");
        QTest::newRow("telescopes") << int(TDeviceKind::Telescope) << "Telescope Simulator" << "Test Telescope";
        QTest::newRow("cameras") << int(TDeviceKind::Camera) << "CCD Simulator" << "Test Camera";
    }
    void listsBothKindsOfServer()
    {
        QFETCH(int, kind);
        QFETCH(QString, indi);
        QFETCH(QString, alpacaName);
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        f.settings->IndiHost = "127.0.0.1";
        f.settings->IndiPort = rig_.Port();
        // The Alpaca device of the same kind is passed in as the current device, so the check of
        // the preselected row below expects it.
        const QString alpacaId = kind == int(TDeviceKind::Telescope) ? alpaca_->TelescopeId() : alpaca_->CameraId();
        TSettingsStore store(*f.settings);
        TDeviceChooserForm chooser(nullptr, store, TDeviceKind(kind), alpacaId, Options());
        // The spy exists before show() so that a searchFinished emitted once the window opens is
        // still caught.
        QSignalSpy finished(&chooser, &TDeviceChooserForm::searchFinished);
        chooser.show();
        QCOMPARE(chooser.windowTitle(), kind == int(TDeviceKind::Telescope) ? QString("Choose the telescope mount")
                                                                            : QString("Choose the camera"));
        // Twenty seconds covers both the INDI listing and the Alpaca discovery.
        QVERIFY(finished.wait(20000));
        const QStringList ids = Listed(chooser, 1);
        QVERIFY2(ids.contains(rig_.Id(indi)), qPrintable(ids.join(", ")));
        QVERIFY2(ids.contains(alpacaId), qPrintable(ids.join(", ")));
        QCOMPARE(ids.size(), 2);  // nothing of the other kind, no filter wheel
        // An Alpaca row is described as "name (Alpaca, host:port)" with the server's HTTP port,
        // not its discovery port.
        QVERIFY(Listed(chooser, 0).contains(QString("%1 (Alpaca, 127.0.0.1:%2)").arg(alpacaName).arg(alpaca_->Port())));
        // The current device is preselected.
        QCOMPARE(chooser.findChild<QTreeWidget*>("DeviceList")->currentItem()->text(1), alpacaId);
        QCOMPARE(chooser.findChild<QLabel*>("LabStatus")->text(), QString("Devices found: 2"));
        // Picking the INDI device and OK returns it with its description.
        auto* list = chooser.findChild<QTreeWidget*>("DeviceList");
        // indexOf returns a qsizetype that topLevelItem does not take, hence the cast. The index
        // is valid because Listed reads the rows in tree order.
        list->setCurrentItem(list->topLevelItem(int(ids.indexOf(rig_.Id(indi)))));
        // Selecting a row copies its identifier into IdentifierEdit, and OK returns what that
        // field holds.
        QCOMPARE(chooser.findChild<QLineEdit*>("IdentifierEdit")->text(), rig_.Id(indi));
        chooser.findChild<QPushButton*>("OkButton")->click();
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        const TDeviceChoice expected{rig_.Id(indi), QString("%1 (INDI, 127.0.0.1:%2)").arg(indi).arg(rig_.Port())};
        QCOMPARE(chooser.Choice(), expected);
        // A successful search and choice raise no message box at all.
        QVERIFY(boxes.Messages.isEmpty());
    }

    // The setting AlpacaDiscovery names where the discovery asks: only there, and the
    // server there is found.
    void discoveryAddressesFromTheSettings()
    {
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        f.settings->IndiHost = "127.0.0.1";
        // INDI is refused, so any device listed can only come from Alpaca discovery.
        f.settings->IndiPort = ClosedPort();
        f.settings->AlpacaDiscovery = "127.0.0.1";
        TDeviceChooserOptions options = Options();
        // With no explicit targets the form has to take the discovery addresses from the
        // AlpacaDiscovery setting.
        options.AlpacaTargets.clear();
        TSettingsStore store(*f.settings);
        TDeviceChooserForm chooser(nullptr, store, TDeviceKind::Telescope, QString(), options);
        QSignalSpy finished(&chooser, &TDeviceChooserForm::searchFinished);
        chooser.show();
        QVERIFY(finished.wait(20000));
        // AlpacaSentTo records every address the discovery asked, and it must be exactly
        // 127.0.0.1.
        QCOMPARE(chooser.AlpacaSentTo(), QList<QHostAddress>{QHostAddress::LocalHost});
        QCOMPARE(Listed(chooser, 1), QStringList{alpaca_->TelescopeId()});
    }

    // The INDI server is typed in the window; the address is remembered for the next time.
    void searchAnotherServer()
    {
        TTranslationFixture f;
        f.settings->IndiHost = "127.0.0.1";
        // With INDI refused and Alpaca off, the first search is bound to find nothing.
        f.settings->IndiPort = ClosedPort();
        TDeviceChooserOptions options = Options();
        options.SearchAlpaca = false;
        TSettingsStore store(*f.settings);
        TDeviceChooserForm chooser(nullptr, store, TDeviceKind::Telescope, QString(), options);
        QSignalSpy finished(&chooser, &TDeviceChooserForm::searchFinished);
        chooser.show();
        QVERIFY(finished.wait(20000));
        QVERIFY(Listed(chooser, 1).isEmpty());
        const QString status = chooser.findChild<QLabel*>("LabStatus")->text();
        // The status names the unreachable host:port, so the user can see which server failed.
        QVERIFY2(status.contains(QString("127.0.0.1:%1").arg(f.settings->IndiPort)), qPrintable(status));
        QVERIFY(!chooser.findChild<QPushButton*>("OkButton")->isEnabled());  // nothing chosen
        // A new port followed by Search runs a second search. Once it finds devices, the host and
        // port are stored in the settings, as the last two checks show.
        chooser.findChild<QLineEdit*>("IndiPortEdit")->setText(QString::number(rig_.Port()));
        chooser.findChild<QPushButton*>("SearchButton")->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(Listed(chooser, 1), QStringList{rig_.Id("Telescope Simulator")});
        QCOMPARE(f.settings->IndiPort, rig_.Port());
        QCOMPARE(f.settings->IndiHost, QString("127.0.0.1"));
    }

    void mountChooserOutcome_data()
    {
        // The action decides how the modal chooser is closed. The last two columns are the Mount
        // and MountDescription expected afterwards.
        QTest::addColumn<QString>("action");  // "cancel", "escape", "typed", "listed"
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("description");
        // Closing without a choice clears the old mount and its description instead of keeping
        // them.
        QTest::newRow("cancel empties both") << "cancel" << "" << "";
        QTest::newRow("escape empties both") << "escape" << "" << "";
        // An identifier typed by hand is stored as it is, with an empty description.
        QTest::newRow("typed identifier") << "typed" << "alpaca://192.0.2.7:11111/telescope/1" << "";
        // The placeholders "server" and "%1" stand for the Alpaca telescope's identifier and port,
        // and are replaced at the start of the test.
        QTest::newRow("listed device") << "listed" << "server" << "Test Telescope (Alpaca, 127.0.0.1:%1)";
    }
    void mountChooserOutcome()
    {
        QFETCH(QString, action);
        QFETCH(QString, mount);
        QFETCH(QString, description);
        if (mount == "server")
            mount = alpaca_->TelescopeId();
        if (description.contains("%1"))
            description = description.arg(alpaca_->Port());
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        f.settings->IndiPort = ClosedPort();
        // An old mount and description are set so that the test can tell a replaced value from an
        // untouched one.
        f.settings->Mount = "indi://127.0.0.1:7624/Old Mount";
        f.settings->MountDescription = "Old Mount";
        TModalScript script;
        // The script runs on the modal window that ChooseMountDriver opens and receives that
        // window as w.
        script.Then([action, this](QWidget* w) {
            auto* chooser = qobject_cast<TDeviceChooserForm*>(w);
            QVERIFY(chooser);
            if (action == "cancel") {
                TModalScript::Click("CancelButton")(w);
            } else if (action == "escape") {
                // The Escape key is queued on a zero timer, so it reaches the dialog after this
                // callback has returned.
                QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
            } else if (action == "typed") {
                w->findChild<QLineEdit*>("IdentifierEdit")->setText("alpaca://192.0.2.7:11111/telescope/1");
                TModalScript::Click("OkButton")(w);
            } else {
                // The list fills only after the search, so the choice is made from searchFinished.
                // The handler selects the row holding the Alpaca telescope and then presses OK.
                QObject::connect(chooser, &TDeviceChooserForm::searchFinished, chooser, [chooser, this] {
                    auto* list = chooser->findChild<QTreeWidget*>("DeviceList");
                    for (int i = 0; i < list->topLevelItemCount(); ++i)
                        if (list->topLevelItem(i)->text(1) == alpaca_->TelescopeId())
                            list->setCurrentItem(list->topLevelItem(i));
                    chooser->findChild<QPushButton*>("OkButton")->click();
                });
            }
        });
        TSettingsStore store(*f.settings);
        // This opens the chooser modally and writes its result into Mount and MountDescription
        // through the store.
        ChooseMountDriver(store, nullptr, Options());
        // Seen names each window the script handled, so this proves that exactly one chooser
        // opened.
        QCOMPARE(script.Seen, QStringList{"DeviceChooserForm"});
        QCOMPARE(f.settings->Mount, mount);
        QCOMPARE(f.settings->MountDescription, description);
        QVERIFY(boxes.Messages.isEmpty());
    }

    // An identifier that ParseDeviceId rejects keeps the dialog open, raises one message box and
    // leaves the choice empty.
    void typedIdentifierIsChecked()
    {
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        f.settings->IndiPort = ClosedPort();
        TDeviceChooserOptions options = Options();
        options.SearchAlpaca = false;
        TSettingsStore store(*f.settings);
        TDeviceChooserForm chooser(nullptr, store, TDeviceKind::Camera, QString(), options);
        chooser.show();
        chooser.findChild<QLineEdit*>("IdentifierEdit")->setText("my camera");
        chooser.findChild<QPushButton*>("OkButton")->click();
        QVERIFY(chooser.isVisible());
        QCOMPARE(boxes.Messages.size(), 1);
        // The message starts with the typed text and "is not a device identifier." followed by
        // "\r". The next checks require it to end with the parser's own error text.
        QVERIFY2(boxes.Messages[0].Text.startsWith("my camera is not a device identifier.\r"),
                 qPrintable(boxes.Messages[0].Text));
        const TExpected<TDeviceId> parsed = ParseDeviceId("my camera");
        QVERIFY(parsed.Failed());
        QVERIFY(boxes.Messages[0].Text.endsWith(parsed.Error()));
        QVERIFY(chooser.Choice().Identifier.isEmpty());
    }

private:
    // The rig runs for the whole test case.
    TIndiTestRig rig_;
    // The server is made in initTestCase, which every test and Options rely on.
    std::unique_ptr<TAlpacaTestServer> alpaca_;
};

// QTEST_MAIN is used rather than the GUI-less form because the chooser is a widget window.
QTEST_MAIN(TestDeviceChooser)
#include "tst_devicechooser.moc"
