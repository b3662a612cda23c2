// One round of the polar alignment's adjustment series (the image is ready -> the error is
// on show) against the solve of the same image alone, measured side by side, with
// indiserver's telescope and CCD simulators (the CCD photographs the Tycho-2 sky through the
// gsc stand-in) and solve-field through the solve queue.
//
// The procedure runs phases 1 to 3 once (Cygnus, then Vega), then each round is the
// procedure's own "Get image": exposure, mount position, solve with the hint, measurement.
// The round's part after the exposure (from the image being saved to the error shown) is set
// against the same image solved alone through the same queue with the same hint. Rounds and
// baselines alternate.
//
// Goal: the procedure adds less than 0.5 s to the solve (median of the rounds).
//
// usage: bench_alignround [rounds [seconds]]      (defaults 5 and 1)
#include "align/AlignFlow.h"
#include "db/Database.h"
#include "db/SolveLog.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/QueueSolve.h"
#include "install/SolverPackage.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include "IndiBench.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

using bench::TIndiServer;
using bench::waitFor;

namespace {

// Sorts a copy, so the caller's order is kept; {3,1,2} gives 2 and {4,1,3,2} gives (2+3)/2 = 2.5.
// An empty list gives 0, so the summary still prints when no round was counted.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every message is printed and answered with THeadlessMessageBox::DefaultAnswer for its flags, so
// no question can block the run.
class TPrintedMessages : public TMessageBox {
public:
    int Show(const QString& text, const QString& caption, int flags) override
    {
        std::printf("  message: %s: %s\n", qPrintable(caption), qPrintable(text));
        return THeadlessMessageBox::DefaultAnswer(flags);
    }
    void ShowCommand(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi turns a non-numeric argument into 0, and std::max raises it to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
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
    // Set before any settings object is created; the temporary directory is removed when main
    // returns.
    qputenv("ORVANE_HOME", home.path().toLocal8Bit());
    TPrintedMessages messages;
    TProgramSettings s;
    const TResult installed = InstallSolverPackage(s);
    // Both steps must work: the install must succeed and MigrateOldSolverIndexes must report more
    // than zero, otherwise the message is "no index files".
    if (installed.Failed() || MigrateOldSolverIndexes(s) <= 0) {
        std::printf("solver package: %s\n", qPrintable(installed.Ok() ? "no index files" : installed.Error()));
        return 1;
    }
    TDatabase db(s.DatabasePath());
    db.UpgradeSchema();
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
    s.IgnoreSolverLog = true;
    s.Latitude = 45.0;
    s.Longitude = 10.0;
    s.LastFov = 80;
    // The camera saves each frame to TempFitsFile, so its directory must exist before the first
    // round.
    QDir().mkpath(QFileInfo(s.TempFitsFile).path());

    TMount mount(s);
    mount.SettleMs = 200;
    TCamera camera(s);
    const auto print = [&messages](const QString& text, const QString& caption, int flags) {
        messages.Show(text, caption, flags);
    };
    // The receiver context ties each connection to the lifetime of its device object.
    QObject::connect(&mount, &TMount::errorReported, &mount, print);
    QObject::connect(&camera, &TCamera::errorReported, &camera, print);
    bool done = false, ok = false;
    // The callback only runs while waitFor processes events; 30 s is the limit.
    mount.Connect([&](bool r) { done = true; ok = r; });
    if (!waitFor([&] { return done; }, 30000) || !ok) {
        std::printf("the mount did not connect\n");
        return 1;
    }
    // The simulated telescope gets focal lengths of 300, the same as s.FocalLength; the results of
    // both SetProp calls are not checked.
    indi.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;"
                 "GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300");
    indi.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=120;30");
    done = false;
    // Waits up to 30 s for the sync to RA 255, Dec 30 to answer.
    mount.SyncTo(255.0, 30.0, [&](bool r) { done = true; ok = r; });
    waitFor([&] { return done; }, 30000);

    TSolveQueue queue(s, &log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    // The same solve function serves the procedure (through timedSolve) and the baseline, so both
    // use one queue and the same options.
    const TSolveFunction solve = SolveThroughQueue(queue, s, options);
    // The procedure's solves, timed from the call to the answer: what the round spends
    // outside them (reading the mount, measuring, showing) is the procedure's own.
    QElapsedTimer clock;
    clock.start();
    qint64 solveCalled = -1, solveAnswered = -1;
    std::optional<TNearHint> roundHint;  // the hint of the procedure's last solve
    // Everything is captured by reference, so after a round these variables hold the call time,
    // answer time and hint of its last solve. The inner lambda copies done because the parameter
    // no longer exists when the answer arrives.
    const TSolveFunction timedSolve = [&](const QString& image, const std::optional<TNearHint>& hint,
                                          std::function<void(const TSolverOutput&)> done) {
        solveCalled = clock.elapsed();
        roundHint = hint;
        return solve(image, hint, [&, done](const TSolverOutput& o) {
            solveAnswered = clock.elapsed();
            done(o);
        });
    };
    TAlignFlow flow(s, camera, mount, timedSolve);
    flow.SettleMs = 100;
    TConstellationRow first, second;
    TCoordConverter converter;
    // Picks the Cygnus and Lyra rows by Id from the list built for this latitude, longitude and
    // time; a row left unmatched stays default-constructed.
    for (const TConstellationRow& r : BuildConstellationLists(
             db.ReadStarAlign(), converter, {s.Latitude, s.Longitude, QDateTime::currentDateTime()})) {
        if (r.Id == "Cyg")
            first = r;
        if (r.Id == "Lyr")
            second = r;
    }
    TStarAlignRow vega;
    for (const TStarAlignRow& r : db.ReadStarConst("Lyr"))
        if (r.Name == "Vega")
            vega = r;
    // Queued, so each answer reaches the flow after the emitting call has returned rather than
    // inside its own signal.
    QObject::connect(&flow, &TAlignFlow::slewConfirmationNeeded, &flow,
                     [&] { flow.AnswerSlew(true); }, Qt::QueuedConnection);
    QObject::connect(&flow, &TAlignFlow::starChoiceNeeded, &flow,
                     [&] { flow.ChooseStar(vega); }, Qt::QueuedConnection);
    bool ended = false;
    QObject::connect(&flow, &TAlignFlow::procedureEnded, [&] { ended = true; });
    const qint64 phasesStart = clock.elapsed();
    flow.Start(first, second);
    // Stops when phase 4 is reached or the procedure ends, at most 15 minutes; only phase 4 counts
    // as success.
    if (!waitFor([&] { return flow.Phase() == 4 || ended; }, 900000) || flow.Phase() != 4) {
        std::printf("the procedure did not reach the adjustment series:\n%s\n",
                    qPrintable(flow.Log().Text()));
        return 1;
    }
    // Lets the end of phase 3 finish before the first round is timed.
    waitFor([&] { return !flow.IsBusy(); }, 60000);
    std::printf("### bench_alignround: %d rounds, exposure %d s, binning 2 (640 x 512), Vega; %d cores\n",
                rounds, seconds, QThread::idealThreadCount());
    {
        // The contents of /proc/loadavg already end in a newline, so the format adds none.
        QFile load("/proc/loadavg");
        if (load.open(QIODevice::ReadOnly))
            std::printf("    load average at the start: %s", load.readAll().constData());
    }
    std::printf("    phases 1 to 3: %lld ms\n\n", clock.elapsed() - phasesStart);
    std::printf("  round  whole  image->error  its solve | solve alone | added: vs alone  outside its solve\n");

    // -1 means the event has not happened yet; each round starts by resetting all three.
    qint64 imageAt = -1, errorAt = -1, roundEnd = -1;
    QObject::connect(&flow, &TAlignFlow::imageTaken, [&] { imageAt = clock.elapsed(); });
    // Only status 1 stamps errorAt; any other status leaves it at -1, and the round then counts as
    // a failure.
    QObject::connect(&flow, &TAlignFlow::errorShown, [&](int status) {
        if (status == 1)
            errorAt = clock.elapsed();
    });
    QObject::connect(&flow, &TAlignFlow::roundFinished, [&] { roundEnd = clock.elapsed(); });
    std::vector<double> whole, afterImage, alone, added, own, inRound;
    int failures = 0;
    // rounds + 1 passes: round 0 is measured and checked like the rest but kept out of the
    // medians.
    for (int round = 0; round <= rounds; ++round) {
        imageAt = errorAt = roundEnd = -1;
        const qint64 start = clock.elapsed();
        flow.TakeImage();
        // A round fails if roundFinished never comes within 15 minutes, or if it comes without an
        // errorShown of status 1.
        if (!waitFor([&] { return roundEnd >= 0; }, 900000) || errorAt < 0) {
            std::printf("  round %d: no error shown\n%s\n", round, qPrintable(flow.Log().Text()));
            ++failures;
            continue;
        }
        // The same image, the same hint, solved alone.
        const QString keep = QString("%1/round%2.fits").arg(home.path()).arg(round);
        // QFile::copy does not overwrite an existing file, so any older copy is removed first.
        QFile::remove(keep);
        QFile::copy(s.TempFitsFile, keep);
        TSolverOutput baseline;
        bool solved = false;
        QElapsedTimer t;
        t.start();
        // Uses the hint of the round's last solve, and t measures from the call to the answer,
        // like the round's own solve.
        solve(keep, roundHint, [&](const TSolverOutput& o) { baseline = o; solved = true; });
        waitFor([&] { return solved; }, 900000);
        const double aloneMs = double(t.elapsed());
        if (baseline.Status != SolveStatus::Solved) {
            std::printf("  round %d: the solve alone failed (status %d)\n", round, int(baseline.Status));
            ++failures;
            continue;
        }
        // Example: the image saved at 10000 ms and the error shown at 14200 ms give a = 4200; with
        // aloneMs 3900, added is 300, and with its = 3950, own is 250.
        const double w = double(roundEnd - start), a = double(errorAt - imageAt);
        const double its = double(solveAnswered - solveCalled);
        if (round == 0) {
            std::printf("  (first round, not counted: %.0f ms)\n", w);
            continue;
        }
        whole.push_back(w);
        afterImage.push_back(a);
        alone.push_back(aloneMs);
        // added compares against a separate solve and so includes load differences between the two
        // solves; own subtracts the round's own solve instead.
        added.push_back(a - aloneMs);
        inRound.push_back(its);
        own.push_back(a - its);
        std::printf("  %5d  %5.0f  %12.0f  %9.0f | %11.0f | %14.0f  %17.0f\n", round, w, a, its,
                    aloneMs, a - aloneMs, a - its);
    }
    const double medAdded = median(added);
    std::printf("\n  medians (ms) of %zu rounds:\n", added.size());
    std::printf("    whole round                          %6.0f\n", median(whole));
    std::printf("    image saved -> error shown           %6.0f\n", median(afterImage));
    std::printf("    its solve (call to answer)           %6.0f\n", median(inRound));
    std::printf("    same image solved alone              %6.0f\n", median(alone));
    std::printf("    added by the procedure, against the solve alone   %6.0f  (goal: under 500)\n", medAdded);
    std::printf("    the round outside its own solve                   %6.0f  (mount read, measuring, showing)\n",
                median(own));
    std::printf("  measured polar error of the last round: %.4f deg\n", flow.LastError.ErrAltAz);
    // The goal needs no failures, at least one counted round and a median under 500 ms.
    std::printf("  %s\n", failures == 0 && !added.empty() && medAdded < 500 ? "goal met" : "goal NOT met");
    mount.Disconnect();
    // Exit 0 when the goal is met, 2 when it is missed; setup problems returned 1 earlier.
    return failures == 0 && medAdded < 500 ? 0 : 2;
}
