// The typed mount and camera drivers over both protocols: an INDI simulator and the local
// Alpaca server, put in the same state, give the same answers through TMountDriver and
// TCameraDriver, and what a driver writes is what the device then shows (read apart from
// the driver: indi_getprop, the Alpaca server's own state). Each protocol counts in its
// own way (INDI: longitude 0..360 east, filter slots from 1; Alpaca: -180..180, from 0);
// the answers must not.
#include "AlpacaTestServer.h"
#include "IndiTestRig.h"
#include "TestSupport.h"

#include "devices/CameraDriver.h"
#include "devices/MountDriver.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kWait = 20000;

struct TAnswer {
    bool Ok = false;
    QVariant Value;
    QString Error;
};

// Waits for a reply and takes it.
TAnswer Await(TDeviceReply* reply)
{
    QSignalSpy spy(reply, &TDeviceReply::finished);
    TAnswer answer;
    if (!spy.wait(kWait)) {
        answer.Error = QStringLiteral("no answer");
    } else {
        answer.Ok = !reply->Failed();
        answer.Value = reply->Value();
        answer.Error = reply->ErrorText();
    }
    delete reply;
    return answer;
}

// Reads until the answer is expected (the device may show a change a little after the
// write that made it); the last answer.
template <class Read>
TAnswer ReadUntil(Read read, const std::function<bool(const QVariant&)>& expected)
{
    TAnswer answer;
    (void)QTest::qWaitFor([&] {
        answer = Await(read());
        return answer.Ok && expected(answer.Value);
    }, kWait);
    return answer;
}

std::function<bool(const QVariant&)> Near(double want, double tolerance)
{
    return [want, tolerance](const QVariant& v) {
        bool number = false;
        const double got = v.toDouble(&number);
        return number && std::abs(got - want) <= tolerance;
    };
}

std::function<bool(const QVariant&)> Is(const QVariant& want)
{
    return [want](const QVariant& v) { return v == want; };
}

}  // namespace

class TstDeviceDrivers : public QObject {
    Q_OBJECT

    TIndiTestRig rig_;
    std::unique_ptr<TAlpacaTestServer> alpaca_;

    static void protocols()
    {
        QTest::addColumn<bool>("indi");
        QTest::newRow("INDI") << true;
        QTest::newRow("Alpaca") << false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(rig_.Start(), qPrintable(rig_.Error));
        alpaca_ = std::make_unique<TAlpacaTestServer>();
        // Both telescopes name the epoch of the date (ASCOM's 1).
        alpaca_->EquatorialSystem = 1;
        alpaca_->FilterMoveMs = 50;
    }
    void cleanupTestCase()
    {
        rig_.Stop();
        QVERIFY(!rig_.AnyRunning());
    }

    void mountAnswersAlike_data() { protocols(); }
    void mountAnswersAlike()
    {
        QFETCH(bool, indi);
        TExpected<std::unique_ptr<TMountDriver>> made =
            CreateMountDriver(indi ? rig_.Id("Telescope Simulator") : alpaca_->TelescopeId());
        QVERIFY2(made.Ok() && *made, qPrintable(made.Error()));
        std::unique_ptr<TMountDriver> mount = std::move(made).Value();
        TAnswer a = Await(mount->Connect());
        QVERIFY2(a.Ok, qPrintable(a.Error));

        // One site, 45.5 N 7.25 W, as each protocol writes it: INDI east of Greenwich
        // 0..360 (360 - 7.25 = 352.75), Alpaca east-positive.
        if (indi) {
            QVERIFY(rig_.SetProp("Telescope Simulator.GEOGRAPHIC_COORD.LAT;LONG=45.5;352.75"));
        } else {
            alpaca_->SiteLatitude = 45.5;
            alpaca_->SiteLongitude = -7.25;
        }
        a = ReadUntil([&] { return mount->ReadSiteLatitude(); }, Near(45.5, 1e-6));
        QVERIFY2(a.Ok && Near(45.5, 1e-6)(a.Value), qPrintable(a.Value.toString() + a.Error));
        a = ReadUntil([&] { return mount->ReadSiteLongitude(); }, Near(-7.25, 1e-6));
        QVERIFY2(a.Ok && Near(-7.25, 1e-6)(a.Value), qPrintable(a.Value.toString() + a.Error));

        a = Await(mount->ReadEquatorialSystem());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), 1);

        // Tracking on, a sync to 3.25 h +12.5 deg: the mount then points there, still.
        a = Await(mount->SetTracking(true));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = Await(mount->ReadTracking());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toBool(), true);
        a = Await(mount->SyncTo(3.25, 12.5));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = Await(mount->ReadRightAscension());
        QVERIFY2(a.Ok && Near(3.25, 1e-3)(a.Value), qPrintable(a.Value.toString() + a.Error));
        a = Await(mount->ReadDeclination());
        QVERIFY2(a.Ok && Near(12.5, 1e-2)(a.Value), qPrintable(a.Value.toString() + a.Error));
        if (indi) {
            QVERIFY(std::abs(rig_.GetNumber("Telescope Simulator.EQUATORIAL_EOD_COORD.RA") - 3.25) < 1e-3);
        } else {
            QVERIFY(std::abs(alpaca_->RaHours - 3.25) < 1e-9);
            QVERIFY(std::abs(alpaca_->Dec - 12.5) < 1e-9);
        }
        a = Await(mount->ReadSlewing());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toBool(), false);

        a = Await(mount->SetTracking(false));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = ReadUntil([&] { return mount->ReadTracking(); }, Is(false));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toBool(), false);
        if (!indi)
            QCOMPARE(alpaca_->Tracking, false);
    }

    void cameraAnswersAlike_data() { protocols(); }
    void cameraAnswersAlike()
    {
        QFETCH(bool, indi);
        TExpected<std::unique_ptr<TCameraDriver>> made =
            CreateCameraDriver(indi ? rig_.Id("CCD Simulator") : alpaca_->CameraId());
        QVERIFY2(made.Ok() && *made, qPrintable(made.Error()));
        std::unique_ptr<TCameraDriver> camera = std::move(made).Value();
        TAnswer a = Await(camera->Connect());
        QVERIFY2(a.Ok, qPrintable(a.Error));

        // The sensor as the device itself says.
        const int width = indi ? int(rig_.GetNumber("CCD Simulator.CCD_INFO.CCD_MAX_X")) : alpaca_->CameraXSize;
        const int height = indi ? int(rig_.GetNumber("CCD Simulator.CCD_INFO.CCD_MAX_Y")) : alpaca_->CameraYSize;
        QVERIFY(width > 0 && height > 0);
        a = Await(camera->ReadSensorWidth());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), width);
        a = Await(camera->ReadSensorHeight());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), height);

        // Binning written through the driver is the device's.
        a = Await(camera->SetBinX(2));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = ReadUntil([&] { return camera->ReadBinX(); }, Is(2));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), 2);
        QCOMPARE(indi ? int(rig_.GetNumber("CCD Simulator.CCD_BINNING.HOR_BIN")) : alpaca_->BinX, 2);
        QVERIFY(Await(camera->SetBinX(1)).Ok);

        // Idle, exposing, and idle again after an abort: ASCOM's camera states 0 and 2.
        a = Await(camera->ReadCameraState());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), 0);
        a = Await(camera->StartExposure(30, true));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = Await(camera->ReadCameraState());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), 2);
        a = Await(camera->AbortExposure());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        a = Await(camera->ReadCameraState());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toInt(), 0);
        a = Await(camera->ReadImageReady());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toBool(), false);

        // The wheel's third slot: index 2 here, INDI's slot 3, Alpaca's position 2.
        a = Await(camera->ReadHasFilterWheel());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QCOMPARE(a.Value.toBool(), true);
        a = Await(camera->ReadFilterNames());
        QVERIFY2(a.Ok, qPrintable(a.Error));
        QVERIFY(a.Value.toStringList().size() >= 3);
        a = Await(camera->MoveFilter(2));
        QVERIFY2(a.Ok, qPrintable(a.Error));
        // The CCD simulator names itself as its filter wheel (ACTIVE_DEVICES.ACTIVE_FILTER).
        QCOMPARE(indi ? int(rig_.GetNumber("CCD Simulator.FILTER_SLOT.FILTER_SLOT_VALUE"))
                      : alpaca_->FilterPosition,
                 indi ? 3 : 2);
    }
};

QTEST_GUILESS_MAIN(TstDeviceDrivers)
#include "tst_devicedrivers.moc"
