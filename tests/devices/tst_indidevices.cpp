// The mount and the camera against a real indiserver with Debian's simulators: listing,
// sync, slew and abort, site, frames written as the camera's FITS file, filters, aborted
// exposures, and a simulated frame of the real sky that the solver solves.
#include "ApparentReference.h"
#include "IndiTestRig.h"
#include "MeeusPrecession.h"
#include "TestSupport.h"

#include "astro/CoordConverter.h"
#include "devices/Camera.h"
#include "devices/CaptureSolveJob.h"
#include "devices/DeviceDriver.h"
#include "devices/DeviceListing.h"
#include "devices/Mount.h"
#include "settings/ProgramSettings.h"
#include "fits/Fits.h"
#include "solver/WcsReader.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Records the result of the bool callbacks that TMount and TCamera take; Done tells a call still
// pending apart from a failure. The callback captures this, so the Outcome has to outlive the
// operation, which the tests ensure by waiting for Done.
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
// One minute for each device operation; the solve test waits longer on its own.
constexpr int kWait = 60000;

// Reads a FITS header keyword without a FITS library. The header is made of 80-byte cards in
// 2880-byte blocks, and the first three blocks, 108 cards, are scanned. A card matches when its
// first 8 columns, trimmed, equal key and columns 9-10 are "= ". The text after that, cut at the
// first '/' and trimmed, is returned, so string values keep their quotes and padding, as in "'Blue
// '". An unreadable file or a missing key gives an empty string.
QString headerValue(const QString& path, const char* key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(2880 * 3);
    for (int i = 0; i + 80 <= header.size(); i += 80) {
        const QByteArray card = header.mid(i, 80);
        if (card.left(8).trimmed() == key && card.mid(8, 2) == "= ")
            return QString::fromLatin1(card.mid(10).split('/').first()).trimmed();
    }
    return {};
}

// RA difference in degrees, the short way round.
double raDistance(double a, double b)
{
    // For example a=359 and b=1: |358| mod 360 is 358, which is over 180, so the result is
    // 360-358=2.
    double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}
}  // namespace

// initTestCase starts the rig and connects one TMount, mount_, which every test shares. init puts
// binning, subframe, exposure and filter back to their defaults and makes a fresh message-box
// recorder before each test. Tests that change CoordType set it back to 1 before they check
// anything.
class TestIndiDevices : public QObject {
    Q_OBJECT

    // A solve by solve-field itself, reported as the solve job reports it: the centre in
    // J2000, or in the current epoch for CoordType 2. The J2000 centre of the WCS is kept
    // in *wcsCentre.
    static TSolveFunction SolveField(const QString& workDir, int coordType, QPointF* wcsCentre)
    {
        // The near hint is ignored. The returned function starts solve-field in the background and
        // reports through done when the process ends; the empty TSolveStop it returns means
        // nothing is offered to stop it.
        return [workDir, coordType, wcsCentre](const QString& image, const std::optional<TNearHint>&,
                                               std::function<void(const TSolverOutput&)> done) -> TSolveStop {
            // The process has no parent and deletes itself through deleteLater in its finished
            // handler.
            auto* solve = new QProcess;
            QObject::connect(solve, &QProcess::finished, solve, [solve, workDir, image, done, coordType, wcsCentre] {
                solve->deleteLater();
                TSolverOutput out;
                out.FileName = image;
                out.Status = SolveStatus::NotSolved;
                out.CoordType = coordType;
                // Because of -D, solve-field writes <image base name>.wcs into workDir, and only a
                // solve produces that file. If it is missing, the result stays NotSolved with no
                // coordinates.
                QFile wcsFile(workDir + "/" + QFileInfo(image).completeBaseName() + ".wcs");
                if (wcsFile.open(QIODevice::ReadOnly)) {
                    const TWcsValues wcs = ParseWcsRecords(ReadWcsRecords(wcsFile), 1);
                    *wcsCentre = {wcs.RightAscension, wcs.Declination};
                    out.RightAscension = wcs.RightAscension;
                    out.Declination = wcs.Declination;
                    out.Status = SolveStatus::Solved;
                    if (coordType == 2)
                        TCoordConverter().J2000ToJNow(wcs.RightAscension, wcs.Declination,
                                                      out.RightAscension, out.Declination);
                }
                done(out);
            });
            // The scale range of 6-8.5 arcsec per pixel and a 120-second CPU limit keep the solve
            // short. --crpix-center puts the WCS reference pixel at the image centre, so the .wcs
            // coordinates are the centre.
            solve->start("solve-field", {"--overwrite", "--no-plots", "--crpix-center", "-D", workDir,
                                         "--scale-units", "arcsecperpix", "--scale-low", "6",
                                         "--scale-high", "8.5", "--cpulimit", "120", image});
            return {};
        };
    }

    // The telescope's own coordinates (EQUATORIAL_EOD_COORD), read by a driver of its own.
    bool RawPosition(double& ra, double& dec)
    {
        // A driver of its own bypasses TMount's epoch handling and returns the simulator's
        // EQUATORIAL_EOD_COORD as they are.
        TExpected<std::unique_ptr<TMountDriver>> made = CreateMountDriver(rig_.Id("Telescope Simulator"));
        if (made.Failed())
            return false;
        std::unique_ptr<TMountDriver> raw = std::move(made).Value();
        bool ok = true;
        using Read = TDeviceReply* (TMountDriver::*)();
        // Each pair joins a read method with its output, so one loop reads RA into ra and Dec into
        // dec; the first failure or timeout stops the loop.
        for (auto [read, out] : {std::pair<Read, double*>{&TMountDriver::ReadRightAscension, &ra},
                                 {&TMountDriver::ReadDeclination, &dec}}) {
            TDeviceReply* r = (raw.get()->*read)();
            QSignalSpy spy(r, &TDeviceReply::finished);
            if (!spy.wait(kWait) || r->Failed()) {
                ok = false;
                break;
            }
            *out = r->Value().toDouble();
            r->deleteLater();
        }
        // The driver gives RA in hours, and this turns it into degrees, for example 5.6 h into 84
        // degrees.
        ra *= 15;
        return ok;
    }

    // Hands an Outcome's callback to an asynchronous operation and spins the event loop until it
    // is called. It returns false on a failure or after kWait without an answer.
    bool Run(std::function<void(std::function<void(bool)>)> operation)
    {
        Outcome o;
        operation(o.Callback());
        if (!QTest::qWaitFor([&] { return o.Done; }, kWait))
            return false;
        return o.Ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(rig_.Start(), qPrintable(rig_.Error));
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        settings_->Mount = rig_.Id("Telescope Simulator");
        settings_->AscomCamera = rig_.Id("CCD Simulator");
        settings_->CameraType = 2;
        mount_ = std::make_unique<TMount>(*settings_);
        ShowErrorsInBoxes(*mount_);
        // A settle time of zero keeps slews and syncs from adding a wait afterwards.
        mount_->SettleMs = 0;
        // The mount connects once here, and all later tests reuse this connection.
        QVERIFY(Run([&](auto done) { mount_->Connect(done); }));
        // A short focal length gives the simulated camera a field of about 1 x 1 degree,
        // wide enough for the Tycho-2 stars the solver matches.
        QVERIFY(rig_.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                             "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH="
                             "80;300;80;300"));
    }
    void cleanupTestCase()
    {
        // The mount is released before the server stops, while its connection still has a peer.
        mount_.reset();
        rig_.Stop();
        QVERIFY(!rig_.AnyRunning());
    }
    void init()
    {
        boxes_ = std::make_unique<TScriptedMessageBox>();
        settings_->Binning = 1;
        // Subframe 2 is the full frame, as the cameraFrames rows show.
        settings_->SubframeIndex = 2;
        settings_->Seconds = 1;
        settings_->FilterIndex = 0;
    }
    void cleanup()
    {
        // A leftover message is logged for diagnosis, and tests that expect messages clear them
        // first.
        if (boxes_ && !boxes_->Messages.isEmpty())
            qWarning() << "messages:" << boxes_->Messages[0].Text;
        boxes_.reset();
    }

    void listsTheServersDevices_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("other");
        QTest::newRow("telescopes") << int(TDeviceKind::Telescope) << "Telescope Simulator" << "CCD Simulator";
        QTest::newRow("cameras") << int(TDeviceKind::Camera) << "CCD Simulator" << "Telescope Simulator";
    }
    void listsTheServersDevices()
    {
        QFETCH(int, kind);
        QFETCH(QString, device);
        QFETCH(QString, other);
        TIndiDeviceList list;
        QSignalSpy spy(&list, &TIndiDeviceList::finished);
        list.Start("127.0.0.1", rig_.Port(), TDeviceKind(kind));
        QVERIFY(spy.wait(kWait));
        // finished carries the device list and an error text, which must be empty after a
        // successful listing.
        QCOMPARE(spy[0][1].toString(), QString());
        const auto devices = spy[0][0].value<QList<TDeviceChoice>>();
        const TDeviceChoice expected{rig_.Id(device),
                                     QString("%1 (INDI, 127.0.0.1:%2)").arg(device).arg(rig_.Port())};
        QVERIFY(devices.contains(expected));
        // Neither the other kind's device nor the filter simulator may appear in the list.
        for (const TDeviceChoice& d : devices)
            QVERIFY(d.Identifier != rig_.Id(other) && d.Identifier != rig_.Id("Filter Simulator"));
    }

    void listingAServerThatIsNotThere()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const int port = closed.serverPort();
        closed.close();
        TIndiDeviceList list;
        QSignalSpy spy(&list, &TIndiDeviceList::finished);
        list.Start("127.0.0.1", port, TDeviceKind::Telescope);
        QVERIFY(spy.wait(kWait));
        QVERIFY(spy[0][0].value<QList<TDeviceChoice>>().isEmpty());
        QVERIFY(spy[0][1].toString().contains(QString("127.0.0.1:%1").arg(port)));
    }

    void syncSlewAndRead()
    {
        QVERIFY(Run([&](auto done) { mount_->SyncTo(84.0, -5.0, done); }));
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        QVERIFY2(raDistance(mount_->RA, 84.0) < 0.01, qPrintable(QString::number(mount_->RA)));
        QVERIFY(std::abs(mount_->Dec + 5.0) < 0.01);

        QVERIFY(Run([&](auto done) { mount_->SlewTo(86.0, -3.0, done); }));
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        // The tolerance after a slew is five times wider than after a sync, since the slew only
        // stops near its target.
        QVERIFY2(raDistance(mount_->RA, 86.0) < 0.05, qPrintable(QString::number(mount_->RA)));
        QVERIFY2(std::abs(mount_->Dec + 3.0) < 0.05, qPrintable(QString::number(mount_->Dec)));
        QVERIFY(boxes_->Messages.isEmpty());
    }

    // INDI's EQUATORIAL_EOD_COORD are apparent places of the moment. A sync at the
    // program's position (J2000, the default, or JNow: the mean place of the date) leaves
    // the telescope reporting the apparent place Astropy computes for the same J2000
    // position, within 6" (precession alone leaves 15-30"), and TMount reads the program's
    // position back.
    void syncLeavesTheApparentPlace_data()
    {
        QTest::addColumn<int>("coordType");
        QTest::addColumn<double>("ra");  // J2000
        QTest::addColumn<double>("dec");
        QTest::newRow("J2000 (default), Orion") << 1 << 84.0 << -5.0;
        QTest::newRow("J2000 (default), near the pole") << 1 << 37.95 << 80.0;
        QTest::newRow("J2000 (default), on 0 h and the equator") << 1 << 0.0 << 0.0;
        QTest::newRow("J2000 (default), far south") << 1 << 250.0 << -70.0;
        QTest::newRow("JNow, Orion") << 2 << 84.0 << -5.0;
        QTest::newRow("JNow, near the pole") << 2 << 37.95 << 80.0;
    }
    void syncLeavesTheApparentPlace()
    {
        QFETCH(int, coordType);
        QFETCH(double, ra);
        QFETCH(double, dec);
        // For a JNow row the J2000 position is precessed to today, as the program does, before it
        // is sent; ra and dec stay J2000 for the Astropy reference.
        double sentRa = ra, sentDec = dec;
        if (coordType == 2)  // the program's JNow: the J2000 position precessed to today
            Meeus::Precess(2000.0, Meeus::EpochNow(), sentRa, sentDec);
        settings_->CoordType = coordType;
        // The moment is taken before the sync, and the apparent place is computed for that moment.
        const QDateTime when = QDateTime::currentDateTimeUtc();
        const bool synced = Run([&](auto done) { mount_->SyncTo(sentRa, sentDec, done); });
        // CoordType is restored before the check, because a failing QVERIFY returns and would
        // leave JNow set for later tests.
        settings_->CoordType = 1;
        QVERIFY(synced);
        QString error;
        const QList<QPointF> apparent = Apparent::Of({{ra, dec}}, when, &error);
        QVERIFY2(!apparent.isEmpty(), qPrintable(error));
        double mountRa = 0, mountDec = 0;
        QVERIFY(RawPosition(mountRa, mountDec));
        const double off = TestData::SeparationArcsec(mountRa, mountDec, apparent[0].x(), apparent[0].y());
        double precessedRa = ra, precessedDec = dec;
        // The precessed mean place is used only in the log line, to show how much nutation and
        // aberration add.
        Meeus::Precess(2000.0, Meeus::EpochNow(), precessedRa, precessedDec);
        qInfo("mount %.6f %.6f, apparent place %.6f %.6f: %.2f\" apart (%.2f\" from the mean place of the date)",
              mountRa, mountDec, apparent[0].x(), apparent[0].y(), off,
              TestData::SeparationArcsec(mountRa, mountDec, precessedRa, precessedDec));
        QVERIFY2(off < 6, qPrintable(QString("%1\" from the apparent place").arg(off, 0, 'f', 2)));
        settings_->CoordType = coordType;
        const bool read = Run([&](auto done) { mount_->ReadPosition(done); });
        settings_->CoordType = 1;
        QVERIFY(read);
        // The simulator moves on by a few arc seconds of R.A. between two reads.
        QVERIFY2(TestData::SeparationArcsec(mount_->RA, mount_->Dec, sentRa, sentDec) < 6,
                 qPrintable(QString("%1 %2").arg(mount_->RA, 0, 'f', 6).arg(mount_->Dec, 0, 'f', 6)));
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void abortStopsASlew()
    {
        QVERIFY(Run([&](auto done) { mount_->SyncTo(84.0, -5.0, done); }));
        Outcome o;
        mount_->SlewTo(200.0, 60.0, o.Callback());
        // The wait for slewing and the extra 700 ms make sure the mount has left its start before
        // Stop; the slew's callback must then report failure.
        QTRY_VERIFY_WITH_TIMEOUT(mount_->IsSlewing(), kWait);
        QTest::qWait(700);
        mount_->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        // Two readings 1.5 s apart must agree within 0.05 degrees, which shows the mount stopped
        // rather than still moving.
        const double ra = mount_->RA, dec = mount_->Dec;
        QTest::qWait(1500);
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        // Stopped on the way: away from the target and no longer moving.
        QVERIFY(raDistance(mount_->RA, 200.0) > 5 || std::abs(mount_->Dec - 60.0) > 5);
        QVERIFY2(std::abs(mount_->Dec - dec) < 0.05, qPrintable(QString("%1 %2").arg(dec).arg(mount_->Dec)));
        QVERIFY(raDistance(mount_->RA, ra) < 0.05);
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void siteFromTheMount()
    {
        // INDI longitude runs 0..360 east, so 352.75 is 7.25 degrees west; the site is read back
        // below as -7.25.
        QVERIFY(rig_.SetProp("Telescope Simulator.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45.5;352.75;0"));
        bool done = false, ok = false;
        double lat = 0, lon = 0;
        // The read is repeated until the latitude shows, because the simulator may publish the new
        // site a little after SetProp.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            done = false;
            mount_->ReadSite([&](bool k, double a, double b) { done = true; ok = k; lat = a; lon = b; });
            return QTest::qWaitFor([&] { return done; }, kWait) && ok && std::abs(lat - 45.5) < 1e-6;
        }()), kWait);
        QVERIFY(std::abs(lon + 7.25) < 1e-6);  // east-positive, -180 .. 180
    }

    void cameraFrames_data()
    {
        QTest::addColumn<int>("binning");
        QTest::addColumn<int>("subframe");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("bin 1 full") << 1 << 2 << 1280 << 1024;
        QTest::newRow("bin 2 full") << 2 << 2 << 640 << 512;
        // Subframe 0 is a quarter of each side: 640x512 binned by 2 gives 160x128. Subframe 1
        // halves each side, giving 640x512 at binning 1.
        QTest::newRow("bin 2 quarter") << 2 << 0 << 160 << 128;
        QTest::newRow("bin 1 half") << 1 << 1 << 640 << 512;
    }
    void cameraFrames()
    {
        QFETCH(int, binning);
        QFETCH(int, subframe);
        QFETCH(int, width);
        QFETCH(int, height);
        settings_->Binning = binning;
        settings_->SubframeIndex = subframe;
        // The filter names are cleared so the check below shows that GetImage reads them from the
        // wheel into the settings.
        settings_->Filters.clear();
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fits");
        QVERIFY(Run([&](auto done) { camera.GetImage(path, done); }));
        TFits fits;
        QVERIFY(fits.OpenImage(path));
        QCOMPARE(int(fits.ImageWidth), width);
        QCOMPARE(int(fits.ImageHeight), height);
        QCOMPARE(headerValue(path, "XBINNING").toInt(), binning);
        QCOMPARE(settings_->Filters, (QStringList{"Red", "Green", "Blue", "H_Alpha", "SII", "OIII",
                                                  "LPR", "Luminance"}));
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void filterChoiceReachesTheWheel()
    {
        // Index 2 is the third name in the wheel's list, "Blue". FITS stores the value quoted and
        // padded to 8 characters.
        settings_->FilterIndex = 2;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fits");
        QVERIFY(Run([&](auto done) { camera.GetImage(path, done); }));
        QCOMPARE(headerValue(path, "FILTER"), QString("'Blue    '"));
    }

    void abortedExposureLeavesNoFile()
    {
        settings_->Seconds = 10;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.fits");
        Outcome o;
        camera.GetImage(path, o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(camera.IsExposing(), kWait);
        QTest::qWait(1000);
        camera.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        // A short wait lets any late file write show before the check that no file exists.
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(boxes_->Messages.isEmpty());
        // The camera is free again: the next exposure works.
        settings_->Seconds = 1;
        QVERIFY(Run([&](auto done) { camera.GetImage(path, done); }));
        QVERIFY(QFileInfo::exists(path));
    }

    // The camera of a server whose mount is connected takes no connection of its own: the
    // server sees no new client, and the camera works over the mount's connection.
    void cameraSharesTheMountsConnection()
    {
        // Counts the server's "new arrival" log lines, one for each client connection, and returns
        // -1 if the log cannot be read.
        auto clients = [this] {
            QFile log(rig_.Folder() + "/server.log");
            return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("new arrival")) : -1;
        };
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        const int before = clients();
        QVERIFY(before >= 1);
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir dir;
        QVERIFY(Run([&](auto done) { camera.GetImage(dir.filePath("shared.fits"), done); }));
        // More than one 2880-byte block shows that pixel data followed the header.
        QVERIFY(QFileInfo(dir.filePath("shared.fits")).size() > 2880);
        QCOMPARE(clients(), before);
        // The mount still answers over it.
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
    }

    void secondImageReusesTheDriver()
    {
        auto count = std::make_shared<int>(0);
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        // The counting factory shows that the second GetImage reuses the first driver instead of
        // creating a new one.
        camera.Factory = [count](const QString& id) {
            ++*count;
            return CreateCameraDriver(id);
        };
        QTemporaryDir dir;
        QVERIFY(Run([&](auto done) { camera.GetImage(dir.filePath("a.fits"), done); }));
        QVERIFY(Run([&](auto done) { camera.GetImage(dir.filePath("b.fits"), done); }));
        QCOMPARE(*count, 1);
        QVERIFY(QFileInfo::exists(dir.filePath("b.fits")));
    }

    // "Click, Solve & Sync" (and "/solve", which runs the same job) with the epoch as the
    // user chose it: the camera looks half a degree north of where the mount says it points;
    // the frame of the real sky is solved by solve-field, and the sync leaves the mount's
    // own coordinates (apparent places of the moment) within 6" of where the image really
    // points: the apparent place of the solver's J2000 centre, by Astropy.
    void clickSolveAndSyncCorrectsAnOffset_data()
    {
        QTest::addColumn<int>("coordType");
        QTest::newRow("J2000 (default)") << 1;
        QTest::newRow("JNow") << 2;
    }
    void clickSolveAndSyncCorrectsAnOffset()
    {
        QFETCH(int, coordType);
        QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(),
                 "solve-field is not installed (Debian package astrometry.net)");
        settings_->CoordType = coordType;
        QVERIFY(QDir().mkpath(QFileInfo(settings_->TempFitsFile).path()));
        // The simulator's offset of 30 moves the camera's view half a degree north of the mount's
        // position. It is set back to 0 right after the job, before any check can return.
        QVERIFY(rig_.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=30"));
        QVERIFY(Run([&](auto done) { mount_->SyncTo(84.0, -5.0, done); }));
        // Binning 2 makes the frame smaller, so the transfer and the solve are faster.
        settings_->Binning = 2;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QTemporaryDir work;
        QPointF wcsCentre;
        TCaptureSolveJob job(*settings_, camera, *mount_, SolveField(work.path(), coordType, &wcsCentre));
        QSignalSpy finished(&job, &TCaptureSolveJob::finished);
        job.Start(true);
        // Five minutes covers the exposure, the transfer, solve-field's 120 s CPU limit and the
        // sync.
        QVERIFY(finished.wait(300000));
        QVERIFY(rig_.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=0"));
        settings_->CoordType = 1;
        QCOMPARE(finished[0][0].value<TCaptureSolveJob::Outcome>(), TCaptureSolveJob::Outcome::Synced);
        const TSolverOutput& solved = job.Result();
        qInfo("solved %.4f %.4f (CoordType %d); exposure and transfer %lld ms, solve %lld ms, sync %lld ms",
              solved.RightAscension, solved.Declination, coordType, job.CaptureMs, job.SolveMs, job.SyncMs);
        // The mount was synced to (84, -5) in the program's epoch; the camera looks 30' north.
        QVERIFY2(raDistance(solved.RightAscension, 84.0) < 0.05, qPrintable(QString::number(solved.RightAscension)));
        // Synced to Dec -5 and looking 30 arcmin north, the image centre is at -5 + 0.5 = -4.5.
        QVERIFY2(std::abs(solved.Declination - (-4.5)) < 0.05, qPrintable(QString::number(solved.Declination)));

        // Where the image points, as the mount's coordinates mean it: the apparent place of
        // the solver's J2000 centre, by Astropy.
        QString error;
        // wcsCentre holds the solver's J2000 centre whatever the epoch, so Astropy gets the same
        // input in both rows.
        const QList<QPointF> apparent = Apparent::Of({wcsCentre}, QDateTime::currentDateTimeUtc(), &error);
        QVERIFY2(!apparent.isEmpty(), qPrintable(error));
        const double trueRa = apparent[0].x(), trueDec = apparent[0].y();
        double mountRa = 0, mountDec = 0;
        QVERIFY(RawPosition(mountRa, mountDec));
        const double off = TestData::SeparationArcsec(mountRa, mountDec, trueRa, trueDec);
        QVERIFY2(off < 6, qPrintable(QString("the mount reports %1 %2, the image points at %3 %4 (today): %5\" apart")
                                          .arg(mountRa, 0, 'f', 4).arg(mountDec, 0, 'f', 4)
                                          .arg(trueRa, 0, 'f', 4).arg(trueDec, 0, 'f', 4).arg(off, 0, 'f', 1)));
        // Read through TMount, the position is in the program's epoch again.
        settings_->CoordType = coordType;
        QVERIFY(Run([&](auto done) { mount_->ReadPosition(done); }));
        settings_->CoordType = 1;
        // The sync moved the mount onto the solved position, so reading it back in the program's
        // epoch gives the solver's result.
        QVERIFY(raDistance(mount_->RA, solved.RightAscension) < 0.01);
        QVERIFY(std::abs(mount_->Dec - solved.Declination) < 0.01);
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void clickSolveWithoutACamera()
    {
        TProgramSettings settings;
        settings.CameraType = 2;
        settings.AscomCamera = rig_.Id("No Such Camera");
        TCamera camera(settings);
        ShowErrorsInBoxes(camera);
        // A short connect timeout makes the missing device fail fast.
        camera.Timeouts.ConnectMs = 1500;
        bool solverRan = false;
        TCaptureSolveJob job(settings, camera, *mount_,
                             [&](const QString&, const std::optional<TNearHint>&,
                                 std::function<void(const TSolverOutput&)>) -> TSolveStop {
                                 solverRan = true;
                                 return {};
                             });
        QSignalSpy finished(&job, &TCaptureSolveJob::finished);
        job.Start(true);
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished[0][0].value<TCaptureSolveJob::Outcome>(),
                 TCaptureSolveJob::Outcome::CameraFailed);
        // A failed capture ends the job with CameraFailed before the solver is called.
        QVERIFY(!solverRan);
        QCOMPARE(boxes_->Messages.size(), 1);
        QVERIFY(boxes_->Messages[0].Text.startsWith("Error connecting the INDI or Alpaca camera:\r"));
        // The expected message is removed so that cleanup logs nothing.
        boxes_->Messages.clear();
    }

    void deviceThatIsNotOnTheServer()
    {
        TProgramSettings settings;
        settings.Mount = rig_.Id("No Such Mount");
        TMount mount(settings);
        ShowErrorsInBoxes(mount);
        // The connect timeout is shortened, and the error must name the absent device.
        mount.Timeouts.ConnectMs = 1500;
        Outcome o;
        mount.ReadPosition(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QCOMPARE(boxes_->Messages.size(), 1);
        QVERIFY2(boxes_->Messages[0].Text.contains("has no device \"No Such Mount\""),
                 qPrintable(boxes_->Messages[0].Text));
        boxes_->Messages.clear();
    }

private:
    TIndiTestRig rig_;
    std::unique_ptr<TTestHome> home_;
    std::unique_ptr<TProgramSettings> settings_;
    // The mount is shared by all tests and must be destroyed before rig_ stops.
    std::unique_ptr<TMount> mount_;
    // It is recreated in init for each test, and cleanup logs and drops it.
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestIndiDevices)
#include "tst_indidevices.moc"
