// The mount and the camera against a local Alpaca server: the messages and disconnect rules
// of the device operations, time-outs, dropped connections, images written as FITS, filter
// wheels, discovery.
#include "AlpacaTestServer.h"
#include "ApparentReference.h"
#include "MeeusPrecession.h"
#include "TestSupport.h"

#include "devices/AlpacaDriver.h"
#include "devices/Camera.h"
#include "devices/DeviceListing.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"
#include "fits/Fits.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Records how an asynchronous device operation ended. Done is set only when the callback runs, so
// a test can poll it with QTRY_VERIFY. The callback captures this, so the Outcome must outlive the
// operation; each test keeps it on the stack and waits for Done before leaving the scope.
struct Outcome {
    bool Done = false;
    bool Ok = false;
    std::function<void(bool)> Callback()
    {
        return [this](bool ok) {
            Done = true;
            Ok = ok;
        };
    }
};

// Counts the drivers a device object creates, while creating the real ones.
struct CountingFactory {
    // The counter is behind a shared_ptr so that every lambda made here, and every copy a device
    // object keeps in its Factory, increments the same int. The test then reads *factory.Count
    // after the device has built its drivers.
    std::shared_ptr<int> Count = std::make_shared<int>(0);
    TMountDriverFactory MakeMount() const
    {
        auto count = Count;
        return [count](const QString& id) {
            ++*count;
            return CreateMountDriver(id);
        };
    }
    TCameraDriverFactory MakeCamera() const
    {
        auto count = Count;
        return [count](const QString& id) {
            ++*count;
            return CreateCameraDriver(id);
        };
    }
};

// The test's own limit for each wait, in milliseconds. serverThatStopsAnswering also derives its
// server delay from it (4 × 15 000 = 60 000 ms).
constexpr int kWait = 15000;

// The value text of a FITS header key (first 36 header records).
QString headerValue(const QString& path, const char* key)
{
    // Returns an empty string when the file cannot be opened or the key is not among the 36 cards
    // of the first block.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One FITS block is 2880 bytes, that is 36 cards of 80 bytes. Keys written after the first
    // block are not found.
    const QByteArray header = file.read(2880);
    for (int i = 0; i + 80 <= header.size(); i += 80) {
        const QByteArray card = header.mid(i, 80);
        // A card matches when its first 8 columns, trimmed, equal the key and columns 9–10 are "=
        // ". The value is the text after column 10 up to the first '/', trimmed; "XBINNING=
        // 2 / bin" gives "2".
        if (card.left(8).trimmed() == key && card.mid(8, 2) == "= ")
            return QString::fromLatin1(card.mid(10).split('/').first()).trimmed();
    }
    return {};
}
}  // namespace

class TestAlpacaDevices : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function, so every test gets a fresh home, settings,
    // server and message-box script. The mount and camera settings are pointed at the identifiers
    // of this test server.
    void init()
    {
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        server_ = std::make_unique<TAlpacaTestServer>();
        boxes_ = std::make_unique<TScriptedMessageBox>();
        settings_->Mount = server_->TelescopeId();
        settings_->AscomCamera = server_->CameraId();
        settings_->CameraType = 2;
    }
    void cleanup()
    {
        // Objects are released in the reverse order of their creation in init.
        boxes_.reset();
        server_.reset();
        settings_.reset();
        home_.reset();
    }

    // Every Connect re-asserts Connected; tracking is asked for once per driver, since the
    // program must not change what the mount does each time it looks at it.
    void connectReassertsConnectedAndAsksTrackingOnce()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        // Two rounds on the same TMount. The PUT count for connected grows with the round (1, then
        // 2), while the PUT count for tracking stays at 1.
        for (int round = 1; round <= 2; ++round) {
            Outcome o;
            mount.Connect(o.Callback());
            // The callback must not run synchronously inside Connect. It runs only from the event
            // loop that QTRY_VERIFY spins.
            QVERIFY(!o.Done);  // never inside the call
            QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
            QVERIFY(o.Ok);
            QCOMPARE(server_->Requests("PUT", "connected").size(), round);
            QCOMPARE(server_->Requests("PUT", "tracking").size(), 1);
        }
        QVERIFY(mount.IsConnected());
        QVERIFY(server_->Tracking);
        // Every request names this client and a transaction that was not used before.
        QSet<QString> transactions;
        // Every request the server logged must carry TAlpacaDriver::ClientId() and a non-empty
        // ClientTransactionID that is unique within the log.
        for (const auto& r : server_->Log) {
            QCOMPARE(r.Params.value("ClientID").toUInt(), TAlpacaDriver::ClientId());
            const QString t = r.Params.value("ClientTransactionID");
            QVERIFY(!t.isEmpty() && !transactions.contains(t));
            transactions.insert(t);
        }
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void trackingThatFailsStillConnects()
    {
        // An Alpaca error on the tracking member must neither fail the connection nor show a box.
        server_->Faults["telescope/0/tracking"] = {0x40C, "Tracking not available"};
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        Outcome o;
        mount.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        QVERIFY(mount.IsConnected());
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void connectFailures_data()
    {
        // An empty mountId keeps the server's own identifier from init. The fault column chooses
        // an Alpaca error ("error"), an HTTP status ("http") or none. The expected message is
        // checked by its start, where "\r" separates the operation from the reason, and by a part
        // of the reason.
        QTest::addColumn<QString>("mountId");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<QString>("expectedPart");
        QTest::newRow("bad identifier") << "telescope 0" << ""
            << "Cannot use the INDI or Alpaca mount telescope 0\r" << "not a device identifier";
        QTest::newRow("no server") << "alpaca://127.0.0.1:1/telescope/0" << ""
            << "Error connecting the INDI or Alpaca mount alpaca://127.0.0.1:1/telescope/0\r" << "could not be reached";
        QTest::newRow("device error") << "" << "error"
            << "Error connecting the INDI or Alpaca mount " << "Mount is parked (Alpaca error 0x40B)";
        QTest::newRow("http error") << "" << "http"
            << "Error connecting the INDI or Alpaca mount " << "Device busy (HTTP 500)";
    }
    void connectFailures()
    {
        QFETCH(QString, mountId);
        QFETCH(QString, fault);
        QFETCH(QString, expectedStart);
        QFETCH(QString, expectedPart);
        if (!mountId.isEmpty())
            settings_->Mount = mountId;
        if (fault == "error")
            server_->Faults["telescope/0/connected"] = {0x40B, "Mount is parked"};
        if (fault == "http")
            server_->Faults["telescope/0/connected"] = {0, {}, 500, "Device busy"};
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        Outcome o;
        mount.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(!mount.IsConnected());
        // Exactly one box for a failed connect, with the "Telescope" caption and the error icon.
        QCOMPARE(boxes_->Messages.size(), 1);
        QVERIFY2(boxes_->Messages[0].Text.startsWith(expectedStart), qPrintable(boxes_->Messages[0].Text));
        QVERIFY2(boxes_->Messages[0].Text.contains(expectedPart), qPrintable(boxes_->Messages[0].Text));
        QCOMPARE(boxes_->Messages[0].Caption, QString("Telescope"));
        QCOMPARE(boxes_->Messages[0].Flags, MsgFlags::IconError);
    }

    void readPositionAndReconnectAfterFailure()
    {
        CountingFactory factory;
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        // Swapped in before the first operation, so every driver this mount creates is counted.
        mount.Factory = factory.MakeMount();
        server_->RaHours = 2.5;
        server_->Dec = -5.25;
        // Makes the first rightascension read fail. The second ReadPosition below succeeds, which
        // shows that this fault no longer holds by then.
        server_->Faults["telescope/0/rightascension"] = {0x407, "Mount not responding", 0, {}, 0, false, 1};
        Outcome first;
        mount.ReadPosition(first.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(first.Done, kWait);
        QVERIFY(!first.Ok);
        // A failed read leaves the mount disconnected. The next operation must therefore build a
        // new driver, which is why the count goes from 1 to 2.
        QVERIFY(!mount.IsConnected());
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text,
                 QString("Error getting equatorial coordinates of the mount\r"
                         "Mount not responding (Alpaca error 0x407)"));
        QCOMPARE(*factory.Count, 1);

        Outcome second;
        mount.ReadPosition(second.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(second.Done, kWait);
        QVERIFY(second.Ok);
        QCOMPARE(*factory.Count, 2);  // a fresh driver
        // The server keeps RA in hours and the mount reports degrees: 2.5 h × 15 = 37.5°.
        QCOMPARE(mount.RA, 37.5);
        QCOMPARE(mount.Dec, -5.25);
    }

    // A server that answers late, or drops the connection, ends in the operation's message.
    // The late answer comes four times later than the test waits (60 s against 15 s), and
    // the call's own time-out is 0.5 s: a call that waited for the server instead of its
    // time-out would still be running when the test gives up, however loaded the machine.
    void serverThatStopsAnswering_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slow") << false << "did not answer within 0.5 s";
        QTest::newRow("dropped") << true << "could not be reached";
    }
    void serverThatStopsAnswering()
    {
        QFETCH(bool, drop);
        QFETCH(QString, expected);
        TAlpacaTestServer::Fault fault;
        // The server delays its answer to 60 000 ms. For the "dropped" row it also drops the
        // connection.
        fault.DelayMs = 4 * kWait;
        fault.Drop = drop;
        server_->Faults["telescope/0/declination"] = fault;
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        // The per-call time-out is 500 ms, which is what produces "did not answer within 0.5 s" in
        // the "slow" row.
        mount.Timeouts.CallMs = 500;
        Outcome o;
        mount.ReadPosition(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QCOMPARE(boxes_->Messages.size(), 1);
        QVERIFY2(boxes_->Messages[0].Text.startsWith("Error getting equatorial coordinates"),
                 qPrintable(boxes_->Messages[0].Text));
        QVERIFY2(boxes_->Messages[0].Text.contains(expected), qPrintable(boxes_->Messages[0].Text));
        // Both a time-out and a dropped connection leave the mount disconnected.
        QVERIFY(!mount.IsConnected());
    }

    // 0 h and the equator are places like any other: such a target reaches the mount. Only
    // a target that is no number is refused, before anything is sent.
    void slewTargetOnZero_data()
    {
        // sent tells whether a slewtocoordinatesasync request is expected. NaN and infinity must
        // be refused before anything reaches the mount.
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ra 0") << 0.0 << 10.0 << true;
        QTest::newRow("dec 0") << 30.0 << 0.0 << true;
        QTest::newRow("both 0") << 0.0 << 0.0 << true;
        QTest::newRow("ra not a number") << std::nan("") << 10.0 << false;
        QTest::newRow("dec infinite") << 30.0 << HUGE_VAL << false;
    }
    void slewTargetOnZero()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(bool, sent);
        // SlewMs 0 makes the server finish at once, and SettleMs 0 removes the settling wait, so
        // each row ends quickly.
        server_->SlewMs = 0;
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        mount.SettleMs = 0;
        Outcome o;
        mount.SlewTo(ra, dec, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QCOMPARE(o.Ok, sent);
        // The mount connects before it checks the target, so even a refused target has sent one
        // connected PUT.
        QCOMPARE(server_->Requests("PUT", "connected").size(), 1);  // connected first
        const auto slews = server_->Requests("PUT", "slewtocoordinatesasync");
        QCOMPARE(slews.size(), sent ? 1 : 0);
        if (sent) {
            QVERIFY(boxes_->Messages.isEmpty());
            // RA goes out in hours: 30° / 15 = 2 h, and 0° stays 0 h.
            QCOMPARE(slews[0].Params.value("RightAscension").toDouble(), ra / 15);
            QCOMPARE(slews[0].Params.value("Declination").toDouble(), dec);
            return;
        }
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text, QString("Target RA and/or Dec is not a number."));
        QCOMPARE(boxes_->Messages[0].Caption, QString("Slewing telescope"));
        // A refused target is reported with its own caption and, unlike a device error, leaves the
        // mount connected.
        QVERIFY(mount.IsConnected());
    }

    void slewWaitsForTheMountAndSettles()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        // Settling (300 ms) and the server's slew time (400 ms) are both non-zero, so the test can
        // see both phases apart.
        mount.SettleMs = 300;
        server_->SlewMs = 400;
        Outcome o;
        mount.SlewTo(150.0, 22.5, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(mount.IsSlewing(), kWait);
        // Waits until the server has both taken a target and stopped slewing. The moment taken
        // next is the start of settling.
        QTRY_VERIFY_WITH_TIMEOUT(!server_->Slewing && server_->TargetRa > 0, kWait);
        const qint64 stopped = server_->Now();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        // Requires at least 250 ms between the slew's end and the callback, slightly under
        // SettleMs = 300.
        QVERIFY(server_->Now() - stopped >= 250);  // the settling time
        const auto slews = server_->Requests("PUT", "slewtocoordinatesasync");
        QCOMPARE(slews.size(), 1);
        // 150° / 15 = 10 h.
        QCOMPARE(slews[0].Params.value("RightAscension").toDouble(), 10.0);  // hours
        QCOMPARE(slews[0].Params.value("Declination").toDouble(), 22.5);
        // At least two reads of slewing show that the mount polled the state until the slew ended,
        // rather than reading it only once.
        QVERIFY(server_->Requests("GET", "slewing").size() >= 2);  // watched until it ended
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void abortDuringSlewCallsAbortSlew()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        mount.SettleMs = 1000;
        // A 60 s slew is still running when Stop is called. The 300 ms wait below lets polling get
        // under way first.
        server_->SlewMs = 60000;
        Outcome o;
        mount.SlewTo(150.0, 22.5, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(server_->Slewing, kWait);
        QTest::qWait(300);
        // Marks where the log stood at the stop. Only requests from here on are counted.
        const qsizetype before = server_->Log.size();
        mount.Stop();
        const qint64 asked = server_->Now();
        QTRY_VERIFY_WITH_TIMEOUT(!server_->Requests("PUT", "abortslew").isEmpty(), kWait);
        // The abort goes out at the next poll tick: between the stop and AbortSlew the mount
        // reads Slewing at most twice (a poll already on its way, then the stop's own check),
        // however slowly the machine runs. A stop that waited on the slew would poll on.
        int slewingReads = 0;
        // Counts the slewing reads from the stop mark up to the first abortslew request.
        for (qsizetype i = before; i < server_->Log.size() && !server_->Log[i].Path.endsWith("/abortslew"); ++i)
            slewingReads += server_->Log[i].Path.endsWith("/slewing") ? 1 : 0;
        QVERIFY2(slewingReads <= 2, qPrintable(QString::number(slewingReads)));
        // With SettleMs 1000 the callback is still pending right after the abort went out.
        QVERIFY(!o.Done);  // the settling second
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        // The callback came at least the full 1000 ms settling time after the stop. The operation
        // ends with Ok false because it was aborted.
        QVERIFY(server_->Now() - asked >= 1000);
        QVERIFY(!server_->Slewing);
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void abortThatFailsIsASlewError()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        server_->SlewMs = 60000;
        Outcome o;
        mount.SlewTo(150.0, 22.5, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(server_->Slewing, kWait);
        // The fault is set only once the slew is running, so it hits the abort request alone.
        server_->Faults["telescope/0/abortslew"] = {0x40B, "Motor stalled"};
        mount.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        // A failing abort is sent twice in all, and its error is then reported as a slew error
        // that disconnects the mount.
        QCOMPARE(server_->Requests("PUT", "abortslew").size(), 2);  // tried once more
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text,
                 QString("Error slewing telescope\rMotor stalled (Alpaca error 0x40B)"));
        QVERIFY(!mount.IsConnected());
    }

    void slewAndSyncErrors_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");
        // Each row faults one member. The "slewing" row makes the polling fail rather than the
        // start of the slew, and still gives the slew message.
        QTest::newRow("slew") << "slewtocoordinatesasync" << "Error slewing telescope\rBelow horizon (Alpaca error 0x401)";
        QTest::newRow("slewing") << "slewing" << "Error slewing telescope\rBelow horizon (Alpaca error 0x401)";
        QTest::newRow("sync") << "synctocoordinates" << "Error setting RA/Dec mount coordinates\rBelow horizon (Alpaca error 0x401)";
    }
    void slewAndSyncErrors()
    {
        QFETCH(QString, member);
        QFETCH(QString, expected);
        server_->Faults["telescope/0/" + member] = {0x401, "Below horizon"};
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        mount.SettleMs = 0;
        Outcome o;
        // The sync row goes through SyncTo and the other rows through SlewTo. All three failures
        // share the "Telescope" caption and disconnect the mount.
        if (member == "synctocoordinates")
            mount.SyncTo(150.0, 22.5, o.Callback());
        else
            mount.SlewTo(150.0, 22.5, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(!mount.IsConnected());
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text, expected);
        QCOMPARE(boxes_->Messages[0].Caption, QString("Telescope"));
    }

    void syncSendsHours()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        Outcome o;
        // 37.5° is sent as 2.5 h. Reading it back gives 37.5° again.
        mount.SyncTo(37.5, -5.25, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        QCOMPARE(server_->RaHours, 2.5);
        QCOMPARE(server_->Dec, -5.25);
        Outcome read;
        mount.ReadPosition(read.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(read.Done, kWait);
        QCOMPARE(mount.RA, 37.5);
    }

    // The mount is sent positions in its own system and its positions come back in the
    // program's (CoordType); a telescope that names no system gets them as they are. A
    // mean-place system (J2000, J2050) gets the precessed position, from Meeus's
    // trigonometric precession; a Topocentric one the apparent place of the moment
    // (nutation and aberration too), from Astropy.
    void syncInTheMountsEpoch_data()
    {
        // -1 makes the server name no EquatorialSystem at all. The rows use 0 to 3 for the other
        // cases.
        QTest::addColumn<int>("system");     // the telescope's EquatorialSystem, -1 none
        QTest::addColumn<int>("coordType");  // the program's epoch
        QTest::addColumn<double>("fromEpoch");
        // toEpoch 0 asks for the apparent place at the moment of the sync. Otherwise the expected
        // position is the mean place precessed from fromEpoch to toEpoch. When the two epochs are
        // equal, the position is expected unchanged.
        QTest::addColumn<double>("toEpoch");  // 0: the apparent place of now
        // JNow rows take the program's epoch as the current Julian epoch from the clock.
        const double now = Meeus::EpochNow();
        QTest::newRow("J2000 to a mount of today") << 1 << 1 << 2000.0 << 0.0;
        QTest::newRow("J2000 to a J2000 mount") << 2 << 1 << 2000.0 << 2000.0;
        QTest::newRow("JNow to a J2000 mount") << 2 << 2 << now << 2000.0;
        QTest::newRow("JNow to a mount of today") << 1 << 2 << now << 0.0;
        QTest::newRow("J2000 to a J2050 mount") << 3 << 1 << 2000.0 << 2050.0;
        QTest::newRow("no epoch named") << -1 << 1 << 2000.0 << 2000.0;
        QTest::newRow("epoch other") << 0 << 1 << 2000.0 << 2000.0;
    }
    void syncInTheMountsEpoch()
    {
        QFETCH(int, system);
        QFETCH(int, coordType);
        QFETCH(double, fromEpoch);
        QFETCH(double, toEpoch);
        server_->EquatorialSystem = system;
        settings_->CoordType = coordType;
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        Outcome o;
        // Taken just before the sync, so the expected apparent place is computed for the moment
        // the position was sent.
        const QDateTime when = QDateTime::currentDateTimeUtc();
        mount.SyncTo(84.0, -5.0, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        double ra = 84.0, dec = -5.0;
        // Within half an arc second of Meeus's precession; within one of Astropy's apparent
        // place (the program's nutation series is the short one).
        double tolerance = 0.5;
        if (toEpoch == 0) {
            // For an apparent place the start is first brought to J2000 by Meeus. Apparent::Of
            // then gives the place for that moment, and the tolerance widens to 1″.
            Meeus::Precess(fromEpoch, 2000.0, ra, dec);
            QString error;
            const QList<QPointF> seen = Apparent::Of({{ra, dec}}, when, &error);
            QVERIFY2(!seen.isEmpty(), qPrintable(error));
            ra = seen[0].x();
            dec = seen[0].y();
            tolerance = 1.0;
        } else if (fromEpoch != toEpoch) {
            Meeus::Precess(fromEpoch, toEpoch, ra, dec);
        }
        // The RA difference is turned from hours into degrees (× 15), then into arc seconds, and
        // is scaled by cos(dec) so that it measures distance on the sky.
        QVERIFY2(std::fabs(server_->RaHours * 15 - ra) * 3600 * std::cos(dec * M_PI / 180) < tolerance,
                 qPrintable(QString("sent %1 h, expected %2 h").arg(server_->RaHours, 0, 'f', 8).arg(ra / 15, 0, 'f', 8)));
        QVERIFY2(std::fabs(server_->Dec - dec) * 3600 < tolerance,
                 qPrintable(QString("sent %1, expected %2").arg(server_->Dec, 0, 'f', 8).arg(dec, 0, 'f', 8)));
        // Read back: the program's epoch again.
        Outcome read;
        mount.ReadPosition(read.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(read.Done, kWait);
        QVERIFY(read.Ok);
        // The read-back position must again be in the program's epoch, within 0.1″ of the 84°, −5°
        // that were sent.
        QVERIFY2(std::fabs(mount.RA - 84.0) * 3600 < 0.1, qPrintable(QString::number(mount.RA, 'f', 8)));
        QVERIFY(std::fabs(mount.Dec + 5.0) * 3600 < 0.1);
        QVERIFY(boxes_->Messages.isEmpty());
        settings_->CoordType = 1;
    }

    void readSiteIsQuiet()
    {
        TMount mount(*settings_);
        ShowErrorsInBoxes(mount);
        bool done = false, ok = false;
        // Both start at 1, so the zeros checked after the failing read prove the callback
        // overwrote them.
        double lat = 1, lon = 1;
        mount.ReadSite([&](bool k, double a, double b) { done = true; ok = k; lat = a; lon = b; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
        QVERIFY(ok);
        QCOMPARE(lat, 45.5);
        QCOMPARE(lon, -7.25);

        // A failing longitude makes ReadSite fail with 0, 0. It shows no box and keeps the
        // connection.
        server_->Faults["telescope/0/sitelongitude"] = {0x400, "No site"};
        done = false;
        mount.ReadSite([&](bool k, double a, double b) { done = true; ok = k; lat = a; lon = b; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
        QVERIFY(!ok);
        QCOMPARE(lat, 0.0);
        QCOMPARE(lon, 0.0);
        QVERIFY(boxes_->Messages.isEmpty());
        QVERIFY(mount.IsConnected());  // the connection stays
    }

    void cameraImageHasTheFrameSize_data()
    {
        QTest::addColumn<int>("binning");
        QTest::addColumn<int>("subframe");
        // The full unbinned frame is 64 × 48. Subframe 2 is full, 1 half and 0 quarter, centred on
        // the binned sensor. Quarter at bin 1: 16 × 12 at ((64−16)/2, (48−12)/2) = (24, 18). Half
        // at bin 2: 32 × 24 binned gives 16 × 12 at (8, 6).
        QTest::addColumn<QList<int>>("frame");  // NumX, NumY, StartX, StartY sent
        QTest::newRow("bin 2 full") << 2 << 2 << QList<int>{32, 24, 0, 0};
        QTest::newRow("bin 1 full") << 1 << 2 << QList<int>{64, 48, 0, 0};
        QTest::newRow("bin 1 quarter") << 1 << 0 << QList<int>{16, 12, 24, 18};
        QTest::newRow("bin 2 half") << 2 << 1 << QList<int>{16, 12, 8, 6};
    }
    void cameraImageHasTheFrameSize()
    {
        QFETCH(int, binning);
        QFETCH(int, subframe);
        QFETCH(QList<int>, frame);
        settings_->Binning = binning;
        settings_->SubframeIndex = subframe;
        settings_->Seconds = 1;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fit");
        Outcome o;
        camera.GetImage(path, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY2(o.Ok, qPrintable(boxes_->Messages.isEmpty() ? QString() : boxes_->Messages[0].Text));
        QCOMPARE(server_->BinX, binning);
        QCOMPARE(server_->BinY, binning);
        // The frame the server was told must match the row exactly. The FITS image must have the
        // same width and height and one word per pixel.
        QCOMPARE((QList<int>{server_->NumX, server_->NumY, server_->StartX, server_->StartY}), frame);
        TFits fits;
        QVERIFY(fits.OpenImage(path));
        QCOMPARE(int(fits.ImageWidth), frame[0]);
        QCOMPARE(int(fits.ImageHeight), frame[1]);
        const std::vector<quint16> words = fits.ReadImageWords();
        QCOMPARE(int(words.size()), frame[0] * frame[1]);
        fits.CloseFile();
        QCOMPARE(headerValue(path, "XBINNING").toInt(), binning);
        // The pixel size in the header grows with binning: 5.2 at bin 1, 10.4 at bin 2.
        QCOMPARE(headerValue(path, "XPIXSZ").toDouble(), 5.2 * binning);
        QCOMPARE(headerValue(path, "EXPTIME").toDouble(), 1.0);
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void imageValuesKeepTheirPlaces()
    {
        settings_->Binning = 1;
        // Full frame at bin 1, so the image is 64 pixels wide, as the script below assumes.
        settings_->SubframeIndex = 2;
        settings_->Seconds = 1;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fit");
        Outcome o;
        camera.GetImage(path, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        // Pixel (x, y) of the camera is 1000 + x + 100 y; FITS row y + 1, column x + 1.
        QProcess list;
        // Reads the file's stored words directly rather than through TFits. It finds the END card,
        // starts the data at the next 2880-byte boundary, and takes big-endian 16-bit values at
        // index y × 64 + x.
        list.start("python3", {"-c",
            "import sys,struct\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "i=0\n"
            "while not d[i:i+80].startswith(b'END'): i+=80\n"
            "s=(i//2880+1)*2880\n"
            "w=64\n"
            "def px(x,y): return struct.unpack('>h',d[s+2*(y*w+x):s+2*(y*w+x)+2])[0]\n"
            "print(px(0,0),px(5,0),px(0,3),px(63,47))\n", path});
        // Needs python3 on the path and allows it 10 s.
        QVERIFY(list.waitForFinished(10000));
        // The last value follows from 1000 + x + 100 y: 1000 + 63 + 4700 = 5763.
        QCOMPARE(QString::fromLatin1(list.readAllStandardOutput()).trimmed(),
                 QString("1000 1005 1300 5763"));
    }

    void abortedExposureLeavesNoFile()
    {
        // A 30 s exposure is still running when Stop comes.
        settings_->Seconds = 30;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fit");
        Outcome o;
        camera.GetImage(path, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(server_->Exposing, kWait);
        QVERIFY(camera.IsExposing());
        camera.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        // Stop sends exactly one abortexposure. It writes no file and, being an abort, shows no
        // box.
        QCOMPARE(server_->Requests("PUT", "abortexposure").size(), 1);
        QVERIFY(!server_->Exposing);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(boxes_->Messages.isEmpty());  // an abort is no error
        QVERIFY(!camera.IsExposing());
    }

    void secondImageReusesTheDriver()
    {
        CountingFactory factory;
        settings_->Seconds = 1;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        camera.Factory = factory.MakeCamera();
        for (int round = 0; round < 2; ++round) {
            Outcome o;
            // An empty path means the image is taken but not saved. The check below shows that in
            // this case imagearray is never fetched.
            camera.GetImage(QString(), o.Callback());  // no path: taken, not saved
            QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
            QVERIFY(o.Ok);
        }
        // Two images cost one driver and one connected PUT but two exposures.
        QCOMPARE(*factory.Count, 1);
        QCOMPARE(server_->Requests("PUT", "connected").size(), 1);
        QCOMPARE(server_->Requests("PUT", "startexposure").size(), 2);
        QVERIFY(server_->Requests("GET", "imagearray").isEmpty());
    }

    void exposureErrorsAreShown()
    {
        server_->Faults["camera/0/startexposure"] = {0x402, "Shutter jammed"};
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        Outcome o;
        camera.GetImage(dir.filePath("frame.fit"), o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QCOMPARE(boxes_->Messages.size(), 1);
        // Exposure errors carry the "Error" caption and the warning icon, unlike the mount's error
        // boxes. No file is left behind.
        QCOMPARE(boxes_->Messages[0].Text, QString("Shutter jammed (Alpaca error 0x402)"));
        QCOMPARE(boxes_->Messages[0].Caption, QString("Error"));
        QCOMPARE(boxes_->Messages[0].Flags, MsgFlags::IconWarning);
        QVERIFY(!QFileInfo::exists(dir.filePath("frame.fit")));
    }

    void cameraConnectErrors()
    {
        server_->Faults["camera/0/connected"] = {0x407, "Camera unplugged"};
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        Outcome o;
        camera.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(!camera.IsConnected());
        QCOMPARE(boxes_->Messages.size(), 1);
        // The camera's connect message puts a colon before the "\r", unlike the mount's.
        QCOMPARE(boxes_->Messages[0].Text, QString("Error connecting the INDI or Alpaca camera:\r"
                                                   "Camera unplugged (Alpaca error 0x407)"));
    }

    void filterWheelFillsFiltersAndTurns()
    {
        // Selects wheel position 1. The one position PUT below must carry "1".
        settings_->FilterIndex = 1;
        settings_->Seconds = 1;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        Outcome o;
        camera.GetImage(QString(), o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        // The third slot's name starts with "Filter": the list stops before it.
        QCOMPARE(settings_->Filters, (QStringList{"Red", "Green"}));
        const auto moves = server_->Requests("PUT", "position");
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves[0].Params.value("Position"), QString("1"));
        // The exposure started only after the wheel had arrived.
        QVERIFY(server_->Requests("PUT", "startexposure")[0].AtMs >= server_->FilterArrivesAt);
    }

    void noFilterWheelEmptiesFilters()
    {
        // Without a wheel, the filter list is emptied on connect, replacing "Old", and FilterError
        // stays empty.
        server_->HasFilterWheel = false;
        settings_->Filters = {"Old"};
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        Outcome o;
        camera.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        QVERIFY(settings_->Filters.isEmpty());
        QVERIFY(camera.FilterError.isEmpty());
    }

    void discoveryFindsTheServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("telescope") << int(TDeviceKind::Telescope) << "telescope" << "Test Telescope";
        QTest::newRow("camera") << int(TDeviceKind::Camera) << "camera" << "Test Camera";
    }
    void discoveryFindsTheServer()
    {
        QFETCH(int, kind);
        QFETCH(QString, type);
        QFETCH(QString, name);
        TAlpacaDiscovery discovery;
        // Discovery uses the test server's discovery port and sends only to localhost, waiting 500
        // ms for answers.
        discovery.DiscoveryPort = server_->DiscoveryPort();
        discovery.Targets = {QHostAddress::LocalHost};  // a test sends nothing off this machine
        discovery.WaitMs = 500;
        QSignalSpy spy(&discovery, &TAlpacaDiscovery::finished);
        discovery.Start(TDeviceKind(kind));
        QVERIFY(spy.wait(kWait));
        // The first argument of finished is the list of devices found. The second is text that is
        // shown here only when the check fails.
        const auto devices = spy[0][0].value<QList<TDeviceChoice>>();
        const TDeviceChoice expected{
            QString("alpaca://127.0.0.1:%1/%2/0").arg(server_->Port()).arg(type),
            QString("%1 (Alpaca, 127.0.0.1:%2)").arg(name).arg(server_->Port())};
        QVERIFY2(devices.contains(expected), qPrintable(spy[0][1].toString()));
        QCOMPARE(devices.size(), 1);
        QCOMPARE(discovery.SentTo, QList<QHostAddress>{QHostAddress::LocalHost});
    }

    // The addresses the setting AlpacaDiscovery names.
    void discoveryAddressesOfTheSetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QStringList>("bad");
        // Empty text gives no addresses, which the row's name calls every network.
        QTest::newRow("empty: every network") << "" << QStringList() << QStringList();
        QTest::newRow("loopback") << "127.0.0.1" << QStringList{"127.0.0.1"} << QStringList();
        QTest::newRow("two networks") << "192.168.1.255, 10.0.0.255" << QStringList{"192.168.1.255", "10.0.0.255"}
                                      << QStringList();
        // Blanks, commas and semicolons all separate addresses. A repeated address is kept once,
        // at its first place.
        QTest::newRow("blanks, repeat") << " 10.0.0.255  10.0.0.255;127.0.0.1 " << QStringList{"10.0.0.255", "127.0.0.1"}
                                        << QStringList();
        // Host names and out-of-range numbers go to the refused list, in their order in the text.
        // The valid ones are still returned.
        QTest::newRow("a name and a bad number") << "observatory.local,300.1.1.1,127.0.0.1" << QStringList{"127.0.0.1"}
                                                 << QStringList{"observatory.local", "300.1.1.1"};
    }
    void discoveryAddressesOfTheSetting()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, targets);
        QFETCH(QStringList, bad);
        QStringList refused;
        QStringList got;
        for (const QHostAddress& a : AlpacaDiscoveryTargets(text, &refused))
            got << a.toString();
        QCOMPARE(got, targets);
        QCOMPARE(refused, bad);
    }

    void chooserAnswerFillsTheSettingsPair_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedDescription");
        QTest::newRow("chosen") << "indi://h:7624/Scope" << "Scope (INDI, h:7624)" << "Scope (INDI, h:7624)";
        // A cancelled choice has an empty identifier. It clears the mount and also clears the
        // description, even though the choice carried "Scope".
        QTest::newRow("cancelled") << "" << "Scope" << "";
    }
    void chooserAnswerFillsTheSettingsPair()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, description);
        QFETCH(QString, expectedDescription);
        settings_->Mount = "alpaca://old:1/telescope/0";
        settings_->MountDescription = "Old";
        // The pair is written into the two settings passed by reference. The old values set above
        // show that both are replaced.
        ApplyDeviceChoice({identifier, description}, settings_->Mount, settings_->MountDescription);
        QCOMPARE(settings_->Mount, identifier);
        QCOMPARE(settings_->MountDescription, expectedDescription);
    }

private:
    // Held by unique_ptr so that init and cleanup can rebuild every fixture for each test
    // function.
    std::unique_ptr<TTestHome> home_;
    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TAlpacaTestServer> server_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

// Runs the tests with a QCoreApplication and no GUI; the event loop drives the asynchronous
// callbacks.
QTEST_GUILESS_MAIN(TestAlpacaDevices)
#include "tst_alpacadevices.moc"
