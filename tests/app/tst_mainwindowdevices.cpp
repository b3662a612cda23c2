// The main window with a camera and a mount: a real indiserver with Debian's telescope and
// CCD simulators (the CCD photographs the real sky from the Tycho-2 stars), the real solver.
// The connection boxes, the status panels, the near-solve question, "Click, Solve & Sync"
// and the "/solve" command line; and the "/solve" checks that need no device at all.
#include "SetupCheck.h"
#include "../devices/IndiTestRig.h"
#include "../devices/IndiWatch.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "ui/app/MainWindow.h"
#include "ui/app/NearSolveForm.h"
#include "ui/app/AboutForm.h"
#include "ui/devices/MountPadForm.h"
#include "ui/devices/PointingCheckForm.h"
#include "devices/IndiSession.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QPointer>
#include <QtTest>

#include <cmath>

namespace {

double raDistance(double a, double b)
{
    double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

const QString kScope = "Telescope Simulator";
const QString kEod = "EQUATORIAL_EOD_COORD";

// How far (arc minutes) an INDI position (RA in hours) lies from ra, dec (degrees).
double arcminFrom(const TIndiProperty& p, double ra, double dec)
{
    return TestData::SeparationArcsec(p.Number("RA") * 15, p.Number("DEC"), ra, dec) / 60;
}

// Types a position into the keypad's new-position fields.
void typeOnPad(TMountPadForm& pad, const QStringList& texts)
{
    const QStringList fields{"CBRaHour", "CBRaMin", "CBRaSec", "CBDecSign", "CBDecDeg", "CBDecMin", "CBDecSec"};
    for (int i = 0; i < fields.size(); ++i) {
        auto* box = pad.findChild<QComboBox*>(fields[i]);
        if (box->isEditable())
            box->setEditText(texts[i]);
        else
            box->setCurrentIndex(box->findText(texts[i]));
    }
}

QString text(const QWidget& w, const char* name)
{
    if (auto* l = w.findChild<QLabel*>(QString::fromLatin1(name)))
        return l->text();
    if (auto* e = w.findChild<QLineEdit*>(QString::fromLatin1(name)))
        return e->text();
    if (auto* b = w.findChild<QAbstractButton*>(QString::fromLatin1(name)))
        return b->text();
    return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
}

}  // namespace

class TestMainWindowDevices : public QObject {
    Q_OBJECT

    TIndiTestRig rig_;

    // Settings for the simulators: a 300 mm telescope, the CCD binned 2 x 2, one second.
    void writeSettings(bool withDevices, const QString& lastFile = {})
    {
        TProgramSettings s;
        s.FirstSettingsDone = true;
        s.CameraType = withDevices ? 2 : 0;
        s.AscomCamera = withDevices ? rig_.Id("CCD Simulator") : QString();
        s.Mount = withDevices ? rig_.Id("Telescope Simulator") : QString();
        s.FocalLength = 300;
        s.PixelSize = 5.2;
        s.Binning = 2;
        s.Seconds = 1;
        s.SubframeIndex = 2;
        s.CoordType = 2;  // the mount speaks of today's sky
        if (!lastFile.isEmpty()) {
            // The last file must exist to be remembered.
            QVERIFY(TestData::WriteRandomStarField(lastFile, 64, 64, 3, 1));
            s.LastFileName = lastFile;
        }
        s.SaveToFile();
        const TResult installed = InstallSolverPackage(s);
        QVERIFY2(installed.Ok(), qPrintable(installed.Error()));
        QVERIFY(MigrateOldSolverIndexes(s) > 0);
    }

    bool syncMount(TMount& mount, double ra, double dec)
    {
        bool done = false, ok = false;
        mount.SyncTo(ra, dec, [&](bool r) {
            ok = r;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 30000) && ok;
    }

    // The main window with its mount connected (its read-out running) at 84, -5, and the
    // keypad open (its read-out running too).
    struct Reading {
        TTestHome home;
        TScriptedMessageBox box;
        std::unique_ptr<TMainWindow> w;
        TMountPadForm* pad = nullptr;
    };
    void openWithEveryReadOut(Reading& r)
    {
        writeSettings(true, r.home.Path() + "/earlier.fits");
        r.w = std::make_unique<TMainWindow>();
        QSignalSpy started(r.w.get(), &TMainWindow::startUpFinished);
        r.w->show();
        QVERIFY(started.wait(60000));
        r.w->findChild<QCheckBox*>("CBConnectMount")->click();
        QTRY_VERIFY_WITH_TIMEOUT(r.w->Mount().IsConnected(), 30000);
        QVERIFY(syncMount(r.w->Mount(), 84.0, -5.0));
        QTRY_VERIFY_WITH_TIMEOUT(text(*r.w, "PanSBar0").startsWith("Mount connected:  RA 05:3"), 10000);
        QTRY_VERIFY(r.w->MenuItem("KeypadMenu")->isEnabled());
        r.w->MenuItem("KeypadMenu")->trigger();
        r.pad = r.w->findChild<TMountPadForm*>();
        QVERIFY(r.pad && r.pad->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(r.pad->findChild<QLineEdit*>("RaHourEdit")->text(), QString("05"), 10000);
    }

    // Points the mount at 84, -5 while the camera looks half a degree further north.
    bool pointWithOffset(TMount& mount)
    {
        if (!rig_.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=30"))
            return false;
        bool done = false, ok = false;
        mount.SyncTo(84.0, -5.0, [&](bool r) {
            ok = r;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 30000) && ok;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("solve-field");
        rig_.LogClientMessages = true;
        QVERIFY2(rig_.Start(), qPrintable(rig_.Error));
        QVERIFY(rig_.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                             "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300"));
    }
    void cleanupTestCase()
    {
        rig_.Stop();
        QVERIFY(!rig_.AnyRunning());
    }
    void cleanup()
    {
        EndModalScripts();
        rig_.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=0");
    }

    // The boxes connect the devices, the status bar follows them, the near-solve question
    // comes before the solve, and the sync leaves the mount where the camera points.
    void clickSolveAndSync()
    {
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true, home.Path() + "/earlier.fits");
        TMainWindow w;
        QSignalSpy started(&w, &TMainWindow::startUpFinished);
        w.show();
        QVERIFY(started.wait(60000));
        QCOMPARE(text(w, "ClickAndPlateButton"), QString("Click, Solve && Sync"));
        QTRY_COMPARE(text(w, "CBConnectCamera"), QString("Connect INDI camera"));
        QVERIFY(w.findChild<QCheckBox*>("CBConnectMount")->isEnabled());
        QVERIFY(!w.MenuItem("KeypadMenu")->isEnabled());

        w.findChild<QCheckBox*>("CBConnectMount")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.Mount().IsConnected(), 30000);
        QVERIFY(pointWithOffset(w.Mount()));
        // Seconds are cut, not rounded: 84 degrees may read 05:35:59.
        const QRegularExpression position("^Mount connected:  RA 05:3[56]:\\d\\d - Dec -0[45]:\\d\\d:\\d\\d$");
        QTRY_VERIFY_WITH_TIMEOUT(position.match(text(w, "PanSBar0")).hasMatch(), 10000);
        QVERIFY(w.MenuItem("KeypadMenu")->isEnabled());
        w.findChild<QCheckBox*>("CBConnectCamera")->click();
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "PanSBar1"), QString("INDI camera connected"), 30000);

        bool asked = false;
        whenModal<TNearSolveForm>([&](TNearSolveForm* form) {
            asked = true;
            form->findChild<QPushButton*>("OKButton")->click();  // near, around the mount
        }, 120000);
        QSignalSpy ended(&w, &TMainWindow::solveFlowEnded);
        w.findChild<QPushButton*>("ClickAndPlateButton")->click();
        QCOMPARE(text(w, "PanProgress"), QString("Getting image..."));
        QCOMPARE(text(w, "StopButton"), QString("Abort"));
        QCOMPARE(text(w, "FileEdit"), QString("<temporary file>"));
        QVERIFY(ended.wait(300000));
        QVERIFY(asked);
        const TSolverOutput solved = ended.first().first().value<TSolverOutput>();
        QCOMPARE(solved.Status, SolveStatus::Solved);
        QVERIFY2(raDistance(solved.RightAscension, 84.0) < 0.05, qPrintable(QString::number(solved.RightAscension)));
        QVERIFY2(std::abs(solved.Declination - (-4.5)) < 0.05, qPrintable(QString::number(solved.Declination)));
        QCOMPARE(text(w, "PanEpoch"), QString("JNow"));
        QCOMPARE(text(w, "DecDegEdit"), QString("-04"));

        // No question before the sync of "Click, Solve & Sync"; its end is told.
        QTRY_COMPARE_WITH_TIMEOUT(box.Messages.size(), 1, 30000);
        QCOMPARE(box.Messages.first().Text, QString("Synchronization done!"));
        QCOMPARE(box.Messages.first().Caption, QString("Telescope"));
        bool read = false;
        w.Mount().ReadPosition([&](bool) { read = true; });
        QTRY_VERIFY(read);
        QVERIFY(raDistance(w.Mount().RA, solved.RightAscension) < 0.01);
        QVERIFY(std::abs(w.Mount().Dec - solved.Declination) < 0.01);
        QVERIFY(w.findChild<QPushButton*>("ClickAndPlateButton")->isEnabled());
        QVERIFY(w.isVisible());
    }

    // Devices connected without their boxes (as an exposure or a sync connects them): the
    // boxes show them connected, as the status bar does.
    void boxesFollowConnectedDevices()
    {
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true);
        TMainWindow w;
        QSignalSpy started(&w, &TMainWindow::startUpFinished);
        w.show();
        QVERIFY(started.wait(60000));
        auto* camera = w.findChild<QCheckBox*>("CBConnectCamera");
        auto* mount = w.findChild<QCheckBox*>("CBConnectMount");
        QVERIFY(!camera->isChecked());
        QVERIFY(!mount->isChecked());
        bool cameraDone = false, mountDone = false;
        w.Camera().Connect([&](bool) { cameraDone = true; });
        w.Mount().Connect([&](bool) { mountDone = true; });
        QTRY_VERIFY_WITH_TIMEOUT(cameraDone && mountDone, 30000);
        QVERIFY(w.Camera().IsConnected() && w.Mount().IsConnected());
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "PanSBar1"), QString("INDI camera connected"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(camera->isChecked(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(mount->isChecked(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(text(w, "PanSBar0").startsWith("Mount connected:"), 10000);
        QVERIFY(box.Messages.isEmpty());
        w.close();
    }

    // "/solve": the image is taken, solved and synchronised without a question, and the
    // program closes after the sync.
    void solveCommandLine()
    {
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true, home.Path() + "/earlier.fits");
        TProgramSettings settings;
        TMount mount(settings);
        ShowErrorsInBoxes(mount);
        QVERIFY(pointWithOffset(mount));
        mount.Disconnect();
        TMainWindow w({"/solve"});
        QSignalSpy ended(&w, &TMainWindow::solveFlowEnded);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !box.Messages.isEmpty(), 240000);
        for (const auto& m : box.Messages)
            qWarning() << m.Text;
        QVERIFY(!ended.isEmpty());
        QCOMPARE(w.CommandMode(), 1);
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, SolveStatus::Solved);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
        QCOMPARE(box.Messages.size(), 0);
        bool read = false;
        mount.ReadPosition([&](bool) { read = true; });
        QTRY_VERIFY(read);
        QVERIFY2(std::abs(mount.Dec - (-4.5)) < 0.05, qPrintable(QString::number(mount.Dec)));
    }

    // "/solve" refuses to start without a camera, a mount or a chosen file, and opens the
    // settings dialog instead.
    void solveCommandChecks_data()
    {
        QTest::addColumn<int>("cameraType");
        QTest::addColumn<bool>("mount");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("no camera") << 0 << true << true << "Camera not configured.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("no mount") << 2 << false << true << "Mount not configured.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("no file chosen") << 2 << true << false
                                        << "'Click & Plate solve' button disabled.\rCheck Orvane's 'Settings' menu.";
    }
    void solveCommandChecks()
    {
        QFETCH(int, cameraType);
        QFETCH(bool, mount);
        QFETCH(bool, file);
        QFETCH(QString, message);
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true, file ? home.Path() + "/earlier.fits" : QString());
        {
            TProgramSettings s;
            s.CameraType = cameraType;
            s.Mount = mount ? s.Mount : QString();
            s.SaveToFile();
        }
        int dialogs = 0;
        TMainWindow w({"/solve"});
        w.SettingsDialog = [&](QWidget*, TSettingsStore&, TCamera&, TMount&, bool) {
            ++dialogs;
            return false;
        };
        QSignalSpy started(&w, &TMainWindow::startUpFinished);
        w.show();
        QVERIFY(started.wait(60000));
        QTRY_COMPARE(dialogs, 1);
        QCOMPARE(box.Messages.value(0).Text, message);
        QCOMPARE(box.Messages.value(0).Caption, QString("Error"));
        QCOMPARE(box.Messages.value(0).Flags, 16);
        QCOMPARE(w.CommandMode(), 0);
        QVERIFY(w.isVisible());
    }

    // A modal window open when the exposure ends (About, here) holds nothing up: the image
    // is solved and the mount synchronised while it is open, and the capture ends.
    // Every read-out of the program runs (the main window's status bar, the keypad's ten
    // reads a second): a slew of 37 degrees is taken as ended only once the mount has
    // arrived, tracking is not touched while it moves, the pointing check's exposure starts
    // after its slew has ended, and the keypad's Abort stops the mount on its way.
    void slewsFollowTheMountWhileEveryReadOutRuns()
    {
        Reading r;
        openWithEveryReadOut(r);
        if (QTest::currentTestFailed())
            return;
        TMount& mount = r.w->Mount();
        TIndiWatch watch(rig_.Port(), {kEod, "CCD_EXPOSURE"});
        QVERIFY(watch.WaitFor(kScope, kEod));
        // What the program saw when it took the slew as ended.
        const std::shared_ptr<TIndiSession> session = TIndiSession::Shared("127.0.0.1", rig_.Port());
        const TIndiClient& seen = session->Client();
        std::optional<TIndiProperty> atEnd;
        connect(&mount, &TMount::slewStateChanged, this, [&](TMount::SlewState state) {
            if (state == TMount::SlewState::Settling || state == TMount::SlewState::Idle)
                if (!atEnd && seen.Property(kScope, kEod))
                    atEnd = *seen.Property(kScope, kEod);
        });

        // 1. The keypad's slew from 84, -5 to 7h (105), +25.
        typeOnPad(*r.pad, {"07", "00", "00", "N", "25", "00", "00"});
        r.box.Answers = {MsgResult::Yes};
        const qsizetype commandsBefore = IndiClientCommands(rig_).size();
        const qsizetype changesBefore = watch.Changes.size();
        QSignalSpy padDone(r.pad, &TMountPadForm::mountCommandFinished);
        r.pad->findChild<QPushButton*>("SlewButton")->click();
        QVERIFY(padDone.wait(120000));
        QVERIFY(padDone[0][0].toBool());
        QVERIFY(atEnd);
        QVERIFY(atEnd->State != TIndiState::Busy);
        QVERIFY2(arcminFrom(*atEnd, 105, 25) < 1, qPrintable(QString::number(arcminFrom(*atEnd, 105, 25))));
        // It was a long slew: the mount said Busy far from the target.
        const qsizetype busy = watch.Find(kEod, changesBefore, [](const TIndiWatch::Change& c) {
            return c.State == TIndiState::Busy && TestData::SeparationArcsec(c.Value.Number("RA") * 15,
                                                                             c.Value.Number("DEC"), 105, 25) > 20 * 3600;
        });
        QVERIFY(busy >= 0);
        QVERIFY(!IndiCommandsSince(rig_, commandsBefore).contains(kScope + ".TELESCOPE_TRACK_STATE"));
        QTest::qWait(2000);
        QVERIFY(arcminFrom(*watch.Now(kScope, kEod), 105, 25) < 1);
        QCOMPARE(r.box.Messages.size(), 1);  // the keypad's question, nothing else

        // 2. The pointing check goes to 6h (90), +5, 25 degrees away: its exposure starts
        // once the mount has said the slew ended, where the target is.
        r.w->MenuItem("PointingCheckMenu")->trigger();
        auto* check = r.w->findChild<TPointingCheckForm*>();
        QVERIFY(check);
        check->findChild<QLineEdit*>("TargetRaEdit")->setText("06 00 00");
        check->findChild<QLineEdit*>("TargetDecEdit")->setText("+05 00 00");
        const qsizetype changesAtGo = watch.Changes.size();
        atEnd.reset();
        QSignalSpy checked(check, &TPointingCheckForm::operationFinished);
        bool aborted = false;
        qsizetype commandsAtAbort = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!aborted && text(*check, "LabStatus") == "Solving the image...") {
                aborted = true;
                commandsAtAbort = IndiClientCommands(rig_).size();
                check->findChild<QPushButton*>("AbortButton")->click();
            }
        });
        poll.start(20);
        check->findChild<QPushButton*>("GoButton")->click();
        QVERIFY(checked.wait(300000));
        poll.stop();
        QVERIFY(aborted);
        QCOMPARE(checked[0][0].toBool(), false);
        QVERIFY(atEnd);
        QVERIFY2(arcminFrom(*atEnd, 90, 5) < 1, qPrintable(QString::number(arcminFrom(*atEnd, 90, 5))));
        const qsizetype moving = watch.Find(kEod, changesAtGo, [](const TIndiWatch::Change& c) {
            return c.State == TIndiState::Busy;
        });
        const qsizetype arrived = watch.Find(kEod, moving, [](const TIndiWatch::Change& c) {
            return c.State != TIndiState::Busy;
        });
        const qsizetype exposing = watch.Find("CCD_EXPOSURE", changesAtGo, [](const TIndiWatch::Change& c) {
            return c.State == TIndiState::Busy;
        });
        QVERIFY(moving >= 0 && arrived > moving && exposing >= 0);
        QVERIFY2(exposing > arrived, qPrintable(QString("exposure at change %1, slew ended at %2").arg(exposing).arg(arrived)));
        QVERIFY(arcminFrom(watch.Changes[arrived].Value, 90, 5) < 1);
        // Stopped while solving: nothing more reached the mount, no solver is left.
        QVERIFY(commandsAtAbort >= 0);
        QVERIFY2(IndiCommandsSince(rig_, commandsAtAbort).isEmpty(),
                 qPrintable(IndiCommandsSince(rig_, commandsAtAbort).join(", ")));
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(r.home.Path()), 0, 60000);
        check->close();

        // 3. The keypad's Abort stops a slew back to 84, -5 on its way.
        typeOnPad(*r.pad, {"05", "36", "00", "S", "05", "00", "00"});
        r.box.Answers = {MsgResult::Yes};
        const qsizetype changesAtSlew = watch.Changes.size();
        padDone.clear();
        r.pad->findChild<QPushButton*>("SlewButton")->click();
        QVERIFY(QTest::qWaitFor([&] {
            const TIndiProperty* p = watch.Now(kScope, kEod);
            return watch.Find(kEod, changesAtSlew, [](const TIndiWatch::Change& c) { return c.State == TIndiState::Busy; }) >= 0
                && p && arcminFrom(*p, 90, 5) > 60;
        }, 60000));
        const qsizetype commandsAtPadAbort = IndiClientCommands(rig_).size();
        r.pad->findChild<QPushButton*>("AbortButton")->click();
        QVERIFY(padDone.wait(30000));
        QCOMPARE(padDone[0][0].toBool(), false);
        QVERIFY(!r.pad->IsSlewing());
        QVERIFY(QTest::qWaitFor([&] { return watch.Now(kScope, kEod)->State != TIndiState::Busy; }, 10000));
        const TIndiProperty stopped = *watch.Now(kScope, kEod);
        QTest::qWait(5000);
        const TIndiProperty later = *watch.Now(kScope, kEod);
        QVERIFY2(std::abs(later.Number("DEC") - stopped.Number("DEC")) < 1.0 / 3600,
                 qPrintable(QString("%1 %2").arg(stopped.Number("DEC"), 0, 'f', 6).arg(later.Number("DEC"), 0, 'f', 6)));
        QVERIFY(arcminFrom(later, 84, -5) > 60);  // stopped on its way
        const QStringList sent = IndiCommandsSince(rig_, commandsAtPadAbort);
        QVERIFY2(sent == QStringList{kScope + ".TELESCOPE_ABORT_MOTION"}, qPrintable(sent.join(", ")));
    }

    // File > Exit during a slew: the mount is told to abort before the program goes.
    void closingDuringASlewAbortsIt()
    {
        Reading r;
        openWithEveryReadOut(r);
        if (QTest::currentTestFailed())
            return;
        TIndiWatch watch(rig_.Port(), {kEod});
        QVERIFY(watch.WaitFor(kScope, kEod));
        bool slewDone = false;
        const qsizetype changesAtSlew = watch.Changes.size();
        r.w->Mount().SlewTo(120.0, 30.0, [&](bool) { slewDone = true; });
        QVERIFY(QTest::qWaitFor([&] {
            const TIndiProperty* p = watch.Now(kScope, kEod);
            return watch.Find(kEod, changesAtSlew, [](const TIndiWatch::Change& c) { return c.State == TIndiState::Busy; }) >= 0
                && p && arcminFrom(*p, 84, -5) > 60;
        }, 60000));
        const qsizetype commandsAtExit = IndiClientCommands(rig_).size();
        r.w->MenuItem("ExitMenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!r.w->isVisible(), 30000);
        QVERIFY(slewDone);
        QVERIFY(IndiCommandsSince(rig_, commandsAtExit).contains(kScope + ".TELESCOPE_ABORT_MOTION"));
        QVERIFY(QTest::qWaitFor([&] { return watch.Now(kScope, kEod)->State != TIndiState::Busy; }, 10000));
        const TIndiProperty stopped = *watch.Now(kScope, kEod);
        QTest::qWait(5000);
        const TIndiProperty later = *watch.Now(kScope, kEod);
        QVERIFY(std::abs(later.Number("DEC") - stopped.Number("DEC")) < 1.0 / 3600);
        QVERIFY(arcminFrom(later, 120, 30) > 60);
    }

    void modalWindowDuringCapture()
    {
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true, home.Path() + "/earlier.fits");
        {
            TProgramSettings s;
            s.Seconds = 3;  // time to open the window before the image is there
            s.AutoSyncMount = true;
            s.SaveToFile();
        }
        TMainWindow w;
        QSignalSpy started(&w, &TMainWindow::startUpFinished);
        w.show();
        QVERIFY(started.wait(60000));
        QVERIFY(pointWithOffset(w.Mount()));
        QSignalSpy captured(&w, &TMainWindow::captureFlowEnded);
        QSignalSpy ended(&w, &TMainWindow::solveFlowEnded);
        // The near-solve question, when the mount's position is known, comes before the
        // exposure.
        whenModal<TNearSolveForm>([](TNearSolveForm* form) {
            form->findChild<QPushButton*>("OKButton")->click();
        }, 10000);
        bool endedWhileOpen = false;
        whenModal<TAboutForm>([&](TAboutForm* about) {
            endedWhileOpen = QTest::qWaitFor([&] { return !captured.isEmpty(); }, 240000);
            about->reject();
        }, 30000);
        w.findChild<QPushButton*>("ClickAndPlateButton")->click();
        QVERIFY(w.CurrentCaptureFlow());
        w.MenuItem("AboutMenu")->trigger();
        QVERIFY(endedWhileOpen);
        QCOMPARE(captured.first().first().toInt(), int(TCaptureSolveJob::Outcome::Synced));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, SolveStatus::Solved);
        QVERIFY(!w.CurrentCaptureFlow());
        QVERIFY(w.findChild<QPushButton*>("ClickAndPlateButton")->isEnabled());
        QVERIFY(w.MenuItem("SettingsMenu")->isEnabled());
    }
};

QTEST_MAIN(TestMainWindowDevices)
#include "tst_mainwindowdevices.moc"
