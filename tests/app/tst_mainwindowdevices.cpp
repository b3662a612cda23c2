// The main window with a camera and a mount: a real indiserver with Debian's telescope and
// CCD simulators (the CCD photographs the real sky from the Tycho-2 stars), the real solver.
// The connection boxes, the status panels, the near-solve question, "Click, Solve & Sync"
// and the "/solve" command line; and the "/solve" checks that need no device at all.
#include "../devices/IndiTestRig.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "ui/app/MainORVSForm.h"
#include "ui/app/NearSolveForm.h"
#include "ui/app/AboutForm.h"
#include "devices/Mount.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
        s.SaveToRegistry();
        QString error;
        QVERIFY2(InstallSolverPackage(s, error), qPrintable(error));
        QVERIFY(MigrateOldSolverIndexes(s) > 0);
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
        if (QStandardPaths::findExecutable("solve-field").isEmpty())
            QSKIP("solve-field is not installed");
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
        TMainORVSForm w;
        QSignalSpy started(&w, &TMainORVSForm::StartUpFinished);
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
        QSignalSpy ended(&w, &TMainORVSForm::SolveFlowEnded);
        w.findChild<QPushButton*>("ClickAndPlateButton")->click();
        QCOMPARE(text(w, "PanProgress"), QString("Getting image..."));
        QCOMPARE(text(w, "StopButton"), QString("Abort"));
        QCOMPARE(text(w, "FileEdit"), QString("<temporary file>"));
        QVERIFY(ended.wait(300000));
        QVERIFY(asked);
        const TSolverOutput solved = ended.first().first().value<TSolverOutput>();
        QCOMPARE(solved.Status, 1);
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
        TMainORVSForm w;
        QSignalSpy started(&w, &TMainORVSForm::StartUpFinished);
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
        QVERIFY(pointWithOffset(mount));
        mount.Disconnect();
        TMainORVSForm w({"/solve"});
        QSignalSpy ended(&w, &TMainORVSForm::SolveFlowEnded);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !box.Messages.isEmpty(), 240000);
        for (const auto& m : box.Messages)
            qWarning() << m.Text;
        QVERIFY(!ended.isEmpty());
        QCOMPARE(w.CommandMode(), 1);
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, 1);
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
        QTest::newRow("no camera") << 0 << true << true << "Camera not configured.\rCheck ORVS 'Settings' menu.";
        QTest::newRow("no mount") << 2 << false << true << "Mount not configured.\rCheck ORVS 'Settings' menu.";
        QTest::newRow("no file chosen") << 2 << true << false
                                        << "'Click & Plate solve' button disabled.\rCheck ORVS 'Settings' menu.";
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
            s.SaveToRegistry();
        }
        int dialogs = 0;
        TMainORVSForm w({"/solve"});
        w.SettingsDialog = [&](QWidget*, TProgramSettings&, TCamera&, TMount&, bool) {
            ++dialogs;
            return false;
        };
        QSignalSpy started(&w, &TMainORVSForm::StartUpFinished);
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
    void modalWindowDuringCapture()
    {
        TTestHome home;
        TScriptedMessageBox box;
        writeSettings(true, home.Path() + "/earlier.fits");
        {
            TProgramSettings s;
            s.Seconds = 3;  // time to open the window before the image is there
            s.AutoSyncMount = true;
            s.SaveToRegistry();
        }
        TMainORVSForm w;
        QSignalSpy started(&w, &TMainORVSForm::StartUpFinished);
        w.show();
        QVERIFY(started.wait(60000));
        QVERIFY(pointWithOffset(w.Mount()));
        QSignalSpy captured(&w, &TMainORVSForm::CaptureFlowEnded);
        QSignalSpy ended(&w, &TMainORVSForm::SolveFlowEnded);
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
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, 1);
        QVERIFY(!w.CurrentCaptureFlow());
        QVERIFY(w.findChild<QPushButton*>("ClickAndPlateButton")->isEnabled());
        QVERIFY(w.MenuItem("SettingsMenu")->isEnabled());
    }
};

QTEST_MAIN(TestMainWindowDevices)
#include "tst_mainwindowdevices.moc"
