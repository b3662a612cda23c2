// Runs the polar alignment window against indiserver's telescope and CCD simulators (the
// CCD photographs the Tycho-2 sky through the gsc stand-in, with a polar error set in the
// simulator) until the adjustment series shows its first measured image, then captures the
// window from the screen into a PNG.
//
// usage: orvane-alignshot OUT.png
// Needs indiserver (indi-bin), solve-field with the Tycho-2 index files and a display (the
// screenshot script gives it Xvfb).
#include "IndiBench.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/QueueSolve.h"
#include "install/SolverPackage.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"
#include "db/SolveLog.h"
#include "ui/align/AlignForm.h"
#include "ui/view/ImgViewFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {
// Nobody is at the virtual screen: questions are answered Yes, messages go to the output.
class TAnsweringMessages : public TMessageBox {
public:
    int Show(const QString& text, const QString& caption, int flags) override
    {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(caption), qPrintable(text));
        return (flags & 0xF) == MsgFlags::YesNo ? MsgResult::Yes : MsgResult::OK;
    }
    void ShowCommand(const QString&) override {}
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane-alignshot OUT.png\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString gsc = QCoreApplication::applicationDirPath() + "/../gsc/orvane-gsc";
    TAnsweringMessages messages;
    SetMessageBoxHandler(&messages);
    QTemporaryDir home;
    qputenv("ORVANE_HOME", home.path().toLocal8Bit());
    TProgramSettings s;
    const TResult installed = InstallSolverPackage(s);
    if (installed.Failed() || MigrateOldSolverIndexes(s) <= 0) {
        std::fprintf(stderr, "solver package: %s\n", qPrintable(installed.Error()));
        return 1;
    }
    TDatabase(s.DatabasePath()).UpgradeSchema();
    TDatabaseSolveLog log(s.DatabasePath());
    bench::TIndiServer indi;
    QString error;
    if (!indi.Start(gsc, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    s.FirstSettingsDone = true;
    s.Mount = indi.Id("Telescope Simulator");
    s.AscomCamera = indi.Id("CCD Simulator");
    s.CameraType = 2;
    s.Seconds = 5;  // long enough for the field's stars to stand out on screen
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.CoordType = 2;
    s.IgnoreSolverLog = true;
    s.Latitude = 45.0;
    s.Longitude = 10.0;
    s.LastFov = 80;
    s.AlignAutoSolve = true;
    QDir().mkpath(QFileInfo(s.TempFitsFile).path());

    TMount mount(s);
    mount.SettleMs = 200;
    TCamera camera(s);
    // Shown as the main window shows the session's device errors.
    QObject::connect(&mount, &TMount::errorReported, &mount, AppMessageBox);
    QObject::connect(&camera, &TCamera::errorReported, &camera, AppMessageBox);
    bool done = false, ok = false;
    mount.Connect([&](bool r) { done = true; ok = r; });
    if (!bench::waitFor([&] { return done; }, 30000) || !ok)
        return 1;
    indi.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;"
                 "GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300");
    // A polar error the field shows as a shift of about a quarter of a degree.
    indi.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=120;30");
    done = false;
    mount.SyncTo(255.0, 30.0, [&](bool r) { done = true; ok = r; });
    bench::waitFor([&] { return done; }, 30000);

    TSolveQueue queue(s, &log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    TAlignForm::TParts parts;
    parts.Camera = &camera;
    parts.Mount = &mount;
    parts.Solve = SolveThroughQueue(queue, s, options);
    parts.ConfirmSlew = [](const QString&) { return true; };
    parts.PickStar = [](QWidget*, const QList<TStarAlignRow>& stars, const QString&,
                        TStarAlignRow& chosen) {
        for (const TStarAlignRow& r : stars)
            if (r.Name == "Vega")
                chosen = r;
        return !chosen.Name.isEmpty();
    };
    TSettingsStore store(s);
    TAlignForm form(nullptr, store, std::move(parts));
    // A summer evening, when Cygnus and Lyra stand high.
    form.Now = [] { return QDateTime(QDate(2026, 8, 15), QTime(21, 0), Qt::UTC); };
    form.show();
    form.SelectConstellation(1, "Cyg");
    form.SelectConstellation(2, "Lyr");
    form.StartButtonClick();
    if (!bench::waitFor([&] { return form.Flow().Phase() == 4 && !form.Flow().IsBusy(); }, 900000)) {
        std::fprintf(stderr, "no adjustment series:\n%s\n", qPrintable(form.Flow().Log().Text()));
        return 1;
    }
    form.resize(1100, 760);
    bench::waitFor([] { return false; }, 500);
    form.findChild<QCheckBox*>("CBLog")->setChecked(true);
    form.Frame().SetFitToWindow(true);
    bench::waitFor([] { return false; }, 1500);
    // The window as it is drawn on the virtual screen.
    const QPixmap shot = form.grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("polar error %.4f deg; wrote %s\n", form.Flow().LastError.ErrAltAz, qPrintable(out));
    form.close();
    mount.Disconnect();
    return 0;
}
