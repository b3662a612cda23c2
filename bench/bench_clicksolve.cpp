// One "Click, Solve & Sync" round against indiserver's telescope and CCD simulators, its
// time split into exposure, transfer, solve and sync, against the solve of the same image
// alone, measured side by side.
//
// The CCD simulator photographs the real sky: the gsc stand-in (tools/gsc) answers its
// star queries from the Tycho-2 index files. Each round is the program's own flow: the
// capture-solve-sync job with the camera, the mount, and the solve queue's solve function
// (the solver package assembled in a private home, solve-field with Debian's index
// files). The baseline solves the image that round took, through the same queue, with the
// solve log ignored. Rounds and baselines alternate.
//
// The camera's driver is watched from the outside (a forwarding driver): when the
// exposure was started, when the camera first reported the image ready (the simulator has
// then drawn the frame and sent it over the socket), and when the FITS file was written.
//
// Goal: the device part of a round (the round minus the solve alone) adds no more than
// the exposure time plus 0.5 s.
//
// usage: bench_clicksolve [rounds [seconds]]      (defaults 5 and 2)
// Needs indiserver with the simulators (indi-bin), solve-field and the Tycho-2 index files;
// finds orvane-gsc beside the build's tools (ORVANE_GSC overrides).
#include "db/Database.h"
#include "db/SolveLog.h"
#include "devices/Camera.h"
#include "devices/CaptureSolveJob.h"
#include "devices/CameraDriver.h"
#include "devices/Mount.h"
#include "devices/QueueSolve.h"
#include "install/SolverPackage.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include "IndiBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using bench::TIndiServer;
using bench::waitFor;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Messages go to the output; a question would mean the run is not what it should be.
class TPrintedMessages : public TMessageBox {
public:
    int Count = 0;
    int Show(const QString& text, const QString& caption, int flags) override
    {
        ++Count;
        std::printf("  message: %s: %s\n", qPrintable(caption), qPrintable(QString(text).replace('\r', ' ')));
        return THeadlessMessageBox::DefaultAnswer(flags);
    }
    void ShowCommand(const QString&) override {}
};

// The camera's driver, watched: when the exposure started, when the image was first
// reported ready and when the image file was written.
class TWatchedDriver : public TCameraDriver {
public:
    explicit TWatchedDriver(std::unique_ptr<TCameraDriver> inner, QElapsedTimer& clock)
        : inner_(std::move(inner)), clock_(clock) {}

    qint64 ExposureStarted = -1, ImageReady = -1, ImageSaved = -1;
    void Reset() { ExposureStarted = ImageReady = ImageSaved = -1; }

    TDeviceReply* StartExposure(double seconds, bool light) override
    {
        TDeviceReply* r = inner_->StartExposure(seconds, light);
        ExposureStarted = clock_.elapsed();
        return r;
    }
    TDeviceReply* ReadImageReady() override
    {
        TDeviceReply* r = inner_->ReadImageReady();
        QObject::connect(r, &TDeviceReply::finished, r, [this, r] {
            if (!r->Failed() && r->Value().toBool() && ImageReady < 0)
                ImageReady = clock_.elapsed();
        });
        return r;
    }
    TDeviceReply* SaveImage(const QString& path) override
    {
        TDeviceReply* r = inner_->SaveImage(path);
        QObject::connect(r, &TDeviceReply::finished, r, [this] { ImageSaved = clock_.elapsed(); });
        return r;
    }

    TDeviceReply* Connect() override { return inner_->Connect(); }
    TDeviceReply* ReadSensorWidth() override { return inner_->ReadSensorWidth(); }
    TDeviceReply* ReadSensorHeight() override { return inner_->ReadSensorHeight(); }
    TDeviceReply* ReadPixelSize() override { return inner_->ReadPixelSize(); }
    TDeviceReply* ReadSensorType() override { return inner_->ReadSensorType(); }
    TDeviceReply* ReadBinX() override { return inner_->ReadBinX(); }
    TDeviceReply* ReadBinY() override { return inner_->ReadBinY(); }
    TDeviceReply* SetBinX(int bin) override { return inner_->SetBinX(bin); }
    TDeviceReply* SetBinY(int bin) override { return inner_->SetBinY(bin); }
    TDeviceReply* SetFrame(const TSubframe& frame) override { return inner_->SetFrame(frame); }
    TDeviceReply* AbortExposure() override { return inner_->AbortExposure(); }
    TDeviceReply* ReadCameraState() override { return inner_->ReadCameraState(); }
    bool DeliversImageFiles() const override { return inner_->DeliversImageFiles(); }
    TDeviceReply* ReadImageArray() override { return inner_->ReadImageArray(); }
    TDeviceReply* ReadHasFilterWheel() override { return inner_->ReadHasFilterWheel(); }
    TDeviceReply* ReadFilterNames() override { return inner_->ReadFilterNames(); }
    TDeviceReply* MoveFilter(int index) override { return inner_->MoveFilter(index); }
    bool LinkLost() const override { return inner_->LinkLost(); }
    void SetTimeouts(const TDeviceTimeouts& timeouts) override { inner_->SetTimeouts(timeouts); }

private:
    std::unique_ptr<TCameraDriver> inner_;
    QElapsedTimer& clock_;
};

// indiserver with the simulators on a free port, in its own process group.

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    const QString gsc = qEnvironmentVariableIsSet("ORVANE_GSC")
        ? qEnvironmentVariable("ORVANE_GSC")
        : QCoreApplication::applicationDirPath() + "/../tools/gsc/orvane-gsc";
    for (const char* tool : {"indiserver", "indi_simulator_ccd", "indi_setprop", "solve-field"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::printf("missing: %s\n", tool);
            return 1;
        }
    if (!QFileInfo(gsc).isExecutable()) {
        std::printf("missing: %s (build the target orvane-gsc, or set ORVANE_GSC)\n", qPrintable(gsc));
        return 1;
    }

    QTemporaryDir home;
    qputenv("ORVANE_HOME", home.path().toLocal8Bit());
    TPrintedMessages messages;
    TProgramSettings s;
    const TResult installed = InstallSolverPackage(s);
    if (installed.Failed() || MigrateOldSolverIndexes(s) <= 0) {
        std::printf("solver package: %s\n", qPrintable(installed.Ok() ? "no index files" : installed.Error()));
        return 1;
    }
    TDatabase(s.DatabasePath()).UpgradeSchema();
    TDatabaseSolveLog log(s.DatabasePath());

    TIndiServer indi;
    QString error;
    if (!indi.Start(gsc, error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    s.FirstSettingsDone = true;
    s.Mount = indi.Id("Telescope Simulator");
    s.AscomCamera = indi.Id("CCD Simulator");
    s.CameraType = 2;
    s.Seconds = seconds;
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.CoordType = 2;
    s.IgnoreSolverLog = true;  // every solve runs the solver, rounds and baselines alike
    QDir().mkpath(QFileInfo(s.TempFitsFile).path());

    QElapsedTimer clock;
    clock.start();
    TMount mount(s);
    TCamera camera(s);
    const auto print = [&messages](const QString& text, const QString& caption, int flags) {
        messages.Show(text, caption, flags);
    };
    QObject::connect(&mount, &TMount::errorReported, &mount, print);
    QObject::connect(&camera, &TCamera::errorReported, &camera, print);
    TWatchedDriver* watched = nullptr;
    camera.Factory = [&](const QString& id) -> TExpected<std::unique_ptr<TCameraDriver>> {
        auto inner = CreateCameraDriver(id);
        if (inner.Failed())
            return inner;
        auto w = std::make_unique<TWatchedDriver>(std::move(inner).Value(), clock);
        watched = w.get();
        return w;
    };
    bool done = false, ok = false;
    mount.Connect([&](bool r) { done = true; ok = r; });
    if (!waitFor([&] { return done; }, 30000) || !ok) {
        std::printf("the mount did not connect\n");
        return 1;
    }
    indi.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;"
                 "GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300");
    done = false;
    mount.SyncTo(84.0, -5.0, [&](bool r) { done = true; ok = r; });
    waitFor([&] { return done; }, 30000);

    TSolveQueue queue(s, &log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    const TSolveFunction solve = SolveThroughQueue(queue, s, options);

    std::printf("### bench_clicksolve: %d rounds, exposure %d s, binning 2 (640 x 512), "
                "Orion near 84, -5; %d cores\n",
                rounds, seconds, QThread::idealThreadCount());
    {
        QFile load("/proc/loadavg");
        if (load.open(QIODevice::ReadOnly))
            std::printf("    load average at the start: %s", load.readAll().constData());
    }
    std::printf("\n  round  whole   setup  exp.+ready  save   solve  sync  | solve alone | device part\n");

    std::vector<double> whole, setup, ready, save, solveMs, sync, alone, device, ownSolve;
    int failures = 0;
    // One untimed round first: connection, first frame, page cache of the index files.
    for (int round = 0; round <= rounds; ++round) {
        const QString keep = QString("%1/round%2.fits").arg(home.path()).arg(round);
        TCaptureSolveJob job(s, camera, mount, solve);
        bool finished = false;
        TCaptureSolveJob::Outcome outcome{};
        QObject::connect(&job, &TCaptureSolveJob::finished, [&](TCaptureSolveJob::Outcome o) {
            finished = true;
            outcome = o;
        });
        if (watched)
            watched->Reset();
        const qint64 start = clock.elapsed();
        job.Start(true);
        if (!waitFor([&] { return finished; }, 900000) || outcome != TCaptureSolveJob::Outcome::Synced) {
            std::printf("  round %d did not sync (outcome %d, solve status %d)\n", round, int(outcome),
                        int(job.Result().Status));
            ++failures;
            continue;
        }
        const qint64 end = clock.elapsed();
        QFile::remove(keep);
        QFile::copy(s.TempFitsFile, keep);

        // The same image solved alone, through the same queue.
        TSolverOutput baseline;
        bool solved = false;
        QElapsedTimer t;
        t.start();
        solve(keep, std::nullopt, [&](const TSolverOutput& o) { baseline = o; solved = true; });
        waitFor([&] { return solved; }, 900000);
        const double aloneMs = double(t.elapsed());
        if (baseline.Status != SolveStatus::Solved) {
            std::printf("  round %d: the solve alone failed (status %d)\n", round, int(baseline.Status));
            ++failures;
            continue;
        }
        if (round == 0) {
            std::printf("  (first round, not counted: %lld ms)\n", end - start);
            continue;
        }
        const double w = double(end - start);
        const double su = watched ? double(watched->ExposureStarted - start) : 0;
        const double rd = watched ? double(watched->ImageReady - watched->ExposureStarted) : 0;
        const double sv = watched ? double(watched->ImageSaved - watched->ImageReady) : 0;
        whole.push_back(w);
        setup.push_back(su);
        ready.push_back(rd);
        save.push_back(sv);
        solveMs.push_back(double(job.SolveMs));
        sync.push_back(double(job.SyncMs));
        alone.push_back(aloneMs);
        device.push_back(w - aloneMs);
        ownSolve.push_back(w - double(job.SolveMs));
        std::printf("  %5d %6.0f %7.0f %10.0f %6.0f %7.0f %5.0f  | %11.0f | %11.0f\n", round, w, su, rd, sv,
                    double(job.SolveMs), double(job.SyncMs), aloneMs, w - aloneMs);
    }
    if (whole.empty()) {
        std::printf("no round completed\n");
        return 1;
    }
    const double exposureMs = seconds * 1000.0;
    std::printf("\n  medians (ms) of %zu rounds:\n", whole.size());
    std::printf("    whole round                          %8.0f\n", median(whole));
    std::printf("    setup before the exposure            %8.0f  (binning, subframe)\n", median(setup));
    std::printf("    exposure until the image is ready    %8.0f  (exposure %0.f + drawing and sending the frame)\n",
                median(ready), exposureMs);
    std::printf("      of which beyond the exposure       %8.0f  (transfer)\n", median(ready) - exposureMs);
    std::printf("    writing the FITS file                %8.0f\n", median(save));
    std::printf("    solve (in the round)                 %8.0f\n", median(solveMs));
    std::printf("    sync                                 %8.0f\n", median(sync));
    std::printf("    the same image solved alone          %8.0f\n", median(alone));
    const double devicePart = median(device);
    const double goal = exposureMs + 500;
    std::printf("\n  device part = round - solve alone: %.0f ms; exposure + 0.5 s = %.0f ms: goal %s\n",
                devicePart, goal, devicePart <= goal ? "met" : "NOT met");
    std::printf("  (the round minus its own solve, which the load moves less: %.0f ms)\n", median(ownSolve));
    std::printf("  whole round / solve alone: %.2f\n", median(whole) / median(alone));
    if (failures || messages.Count)
        return 1;
    return devicePart <= goal ? 0 : 2;
}
