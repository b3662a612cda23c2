// Program entry. The command-line modes run without any window, so another program (or a
// script over SSH) can use Orvane on a machine without a display.
#include "app/CommandLine.h"
#include "app/IndexCommand.h"
#include "app/StartUp.h"
#include "install/FileDownload.h"
#include "install/IndexServer.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "app/MainTexts.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsCommand.h"
#include "solver/Solver.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

const char* const Usage =
    "Usage:\n"
    "  orvane /solvefile IMAGE RESULT [FOCAL_MM [PIXEL_UM [RA_DEG [DEC_DEG [RADIUS_DEG]]]]]\n"
    "      solve IMAGE (FITS or JPEG) and write the result into RESULT\n"
    "  orvane /sfset [Name=Value ...]\n"
    "      set persisted settings (FocalLength=135 PixelSize=3.8 FirstSettingsDone=True);\n"
    "      without assignments, print them\n"
    "  orvane /sfindex [FOCAL_MM PIXEL_UM WIDTH_PX HEIGHT_PX [install]]\n"
    "      list the index series and the range these optics need; install its missing files\n"
    "ORVANE_HOME=DIR keeps settings in DIR/config and data in DIR/data.\n";

volatile std::sig_atomic_t g_stopSignalled = 0;

void onStopSignal(int)
{
    g_stopSignalled = 1;
}

// SIGTERM, SIGINT and SIGHUP stop a running solve the way the Abort button does: the
// solver is told through its cancel marker and ends by itself, so a calling program that
// gives up on Orvane leaves no solver behind.
void stopSolvesOnSignals(TProgramSettings& settings, QTimer& poll)
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&settings] {
        if (g_stopSignalled)
            settings.AbortRequested = true;
    });
    poll.start(100);
}

// The same signals stop an index installation, as its Abort button does.
void stopIndexInstallOnSignals(TIndexCommand& command, QTimer& poll)
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&command] {
        if (g_stopSignalled)
            command.Abort();
    });
    poll.start(100);
}

// One running instance per user (and per ORVANE_HOME): the solver's work folder is shared.
bool claimSingleInstance(QLockFile& lock)
{
    lock.setStaleLockTime(0);
    return lock.tryLock(0);
}

// A first run with a download server set installs the solver package from the server's
// archive, on the program's event loop, before the start-up checks; progress goes to
// standard error. False when it failed (the reason has been shown).
bool installSolverPackageFromServer(TProgramSettings& settings)
{
    QString reason;
    const QUrl base = DownloadBaseUrl(IndexServerAddress(settings), &reason);
    if (base.isEmpty()) {
        AppMessageBox("IndexServer: " + reason, QStringLiteral("Error"), MsgFlags::IconError);
        return false;
    }
    AppMessageBox(MainText(QStringLiteral("Thanks")), MainCaption(QStringLiteral("Thanks")), MsgFlags::IconInformation);
    QNetworkAccessManager network;
    TDMInstallAstrometryNet job(settings, network, base, settings.DataFolder + "/Astrometry.zip");
    QTextStream err(stderr);
    QString shown;
    QObject::connect(&job, &TDMInstallAstrometryNet::progress, [&](int step, qint64 position, qint64 maximum, const QString&) {
        const QString tenth = PackageProgressLabel(step, maximum > 0 ? position * 10 / maximum * maximum / 10 : 0, maximum);
        if (tenth != shown)
            err << (shown = tenth) << Qt::endl;
    });
    QObject::connect(&job, &TDMInstallAstrometryNet::finished, QCoreApplication::instance(), [](bool ok) {
        QCoreApplication::exit(ok ? 0 : 1);
    }, Qt::QueuedConnection);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&job] {
        if (g_stopSignalled)
            job.Abort();
    });
    signalPoll.start(100);
    job.InstallSolverPackage();
    return QCoreApplication::exec() == 0 && IsSolverInstalled(settings);
}

int runSolveFile(const QStringList& args)
{
    const QString lockFolder = Platform::ConfigFolder() + "/ORVS";
    QDir().mkpath(lockFolder);
    QLockFile lock(lockFolder + "/ReduzEdevod.lock");
    if (!claimSingleInstance(lock))
        return 0;  // another instance runs; it is not disturbed

    TProgramSettings settings;
    QTimer signalPoll;
    stopSolvesOnSignals(settings, signalPoll);
    if (!IsSolverInstalled(settings) && !IndexServerAddress(settings).isEmpty()
        && !installSolverPackageFromServer(settings))
        return 0;
    UpgradeDatabase(settings);
    if (!RunStartUpChecks(settings))
        return 0;
    TCommandLine command;
    const int parsed = ParseCommandLine(args, settings, command, false);
    if (parsed == ParseResult::GoOn && command.CommandMode == CommandMode::SolveFile)
        SolveFileForCaller(settings, command);
    SolverProcesses::WaitForLingering();
    settings.SaveToRegistry();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const QString mode = args.isEmpty() ? QString() : args.first().toLower();

    if (mode == QLatin1String("/sfset")) {
        QTextStream out(stdout), err(stderr);
        return RunSettingsCommand(args.mid(1), out, err);
    }
    if (mode == QLatin1String("/solvefile") && args.size() > 2)
        return runSolveFile(args);
    if (mode == QLatin1String("/sfindex")) {
        QTextStream out(stdout), err(stderr);
        TIndexCommand command(args.mid(1), out, err);
        QObject::connect(&command, &TIndexCommand::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
        QTimer signalPoll;
        stopIndexInstallOnSignals(command, signalPoll);
        command.Start();
        return app.exec();
    }

    QTextStream(stderr) << Usage;
    return 0;
}
