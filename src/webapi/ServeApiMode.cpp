/*
 * Runs the API service as a process of its own until a stop signal. RunServeApiMode checks the
 * arguments, claims the single-instance lock, opens the channel that other Orvane processes call
 * and runs the start-up checks. It then builds the solve log, queue, job store and HTTP server in
 * one scope and runs the event loop. A stop signal sets ending, closes the channel and stops the
 * queue; the loop quits only when no solve runs or waits and no channel call is open.
 */
#include "webapi/ServeApiMode.h"

#include "app/SolveFileMode.h"
#include "app/StartUp.h"
#include "db/SolveLog.h"
#include "platform/InstanceChannel.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"
#include "webapi/NovaHttpServer.h"
#include "webapi/NovaJobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

void printLine(const QString& text)
{
    QTextStream(stderr) << text << Qt::endl;
}

// Another Orvane may be the running instance for a moment (one that served "/solvefile"
// callers lingers a few seconds): it is waited for a while.
bool claimInstanceLock(QLockFile& lock)
{
    // The lock is retried every 200 ms for at most 15 seconds; a stop signal ends the wait at
    // once.
    const QDeadlineTimer deadline(15000);
    while (!Instance::ClaimLock(lock)) {
        if (deadline.hasExpired() || StopSignalled())
            return false;
        QThread::msleep(200);
    }
    return true;
}

}  // namespace

TServeApiOptions ParseServeApiArguments(const QStringList& args)
{
    TServeApiOptions options;
    // Index 0 is skipped; a flag with no value after it falls through to the unknown-argument
    // case, and the first problem ends the parsing.
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--listen") && hasValue) {
            options.Address = args.at(++i);
            if (QHostAddress(options.Address).isNull())
                options.Problem = "--listen needs an IP address of this computer, not \"" + options.Address + "\"";
        } else if (arg == QLatin1String("--port") && hasValue) {
            bool ok = false;
            // When --port is absent, Port keeps its default; a Port of 0 makes RunServeApiMode
            // take the ApiPort setting.
            options.Port = args.at(++i).toInt(&ok);
            if (!ok || options.Port < 1 || options.Port > 65535)
                options.Problem = "--port needs a number from 1 to 65535, not \"" + args.at(i) + "\"";
        } else {
            options.Problem = "unknown argument \"" + arg + "\" (use --listen ADDRESS and --port N)";
        }
        if (!options.Problem.isEmpty())
            break;
    }
    return options;
}

int RunServeApiMode(const QStringList& args)
{
    const TServeApiOptions options = ParseServeApiArguments(args);
    if (!options.Problem.isEmpty()) {
        printLine("Orvane: " + options.Problem);
        // Exit code 2 is for bad arguments, 1 for each failure after them.
        return 2;
    }
    // Signals are caught before the lock wait, so that Ctrl+C can end that wait.
    CatchStopSignals();
    QLockFile lock(Instance::LockFilePath());
    if (!claimInstanceLock(lock)) {
        printLine(QStringLiteral("Orvane: another Orvane is running (its window, or the instance that solves "
                                 "/solvefile requests); the API is served by the running Orvane only: close it "
                                 "and start /serveapi again."));
        return 1;
    }
    TInstanceServer instance;
    if (const TResult listening = instance.Listen(); listening.Failed()) {
        printLine("Orvane: other Orvane processes cannot reach this one (" + listening.Error() + ")");
        return 1;
    }
    TProgramSettings settings;
    UpgradeDatabase(settings, HeadlessTeller());
    if (!RunStartUpChecks(settings, HeadlessTeller())) {
        printLine(QStringLiteral("Orvane: the start-up checks failed; the API is not served."));
        return 1;
    }
    int code = 0;
    {
        // The scope ends the log, queue, jobs and server before the wait for lingering solver
        // processes and the release of the lock below.
        TDatabaseSolveLog log(settings.DatabasePath());
        TSolveQueue queue(settings, &log);
        // The jobs of an earlier run are not served again.
        const QString root = settings.DataFolder + "/ApiJobs";
        QDir(root).removeRecursively();
        TNovaJobs jobs(settings, queue, root);
        TNovaAccess access;
        access.Keys = NovaKeysOf(settings.ApiKeys);
        // The cast comes before the multiplication, so that 2048 MB and more do not overflow int.
        access.MaxUploadBytes = qint64(settings.ApiMaxUploadMB) * 1024 * 1024;
        TNovaHttpServer http(jobs, access);
        const QHostAddress address(options.Address);
        const int wantedPort = options.Port != 0 ? options.Port : settings.ApiPort;
        const TExpected<quint16> listening = http.Listen(address, quint16(wantedPort));
        if (listening.Failed()) {
            printLine("Orvane: cannot serve the API on " + options.Address + ":" + QString::number(wantedPort) +
                      ": " + listening.Error());
            return 1;
        }
        const quint16 port = *listening;
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + options.Address + "]"
                                                                                  : options.Address;
        printLine(QStringLiteral("Orvane: serving the Astrometry.net API at http://%1:%2/api/").arg(host).arg(port));
        printLine(access.Keys.isEmpty()
                      ? QStringLiteral("Orvane: no API key is set: any key logs in, and only programs on this "
                                       "computer can reach the service")
                      : QStringLiteral("Orvane: API keys are set (%1): login needs one, and every call is "
                                       "checked against the session of that login")
                            .arg(access.Keys.size()));
        printLine(QStringLiteral("Orvane: uploads up to %1 MB, solved %2 at a time; \"orvane /stop\" stops "
                                 "the solves, Ctrl+C ends the service")
                      .arg(settings.ApiMaxUploadMB)
                      .arg(queue.MaxRunning()));

        bool ending = false;
        // Quits only after a stop signal has set ending and nothing is left running, waiting or
        // being called; it runs on the queue's idle signal, on callsEnded, and once right after
        // stopping in case all was already idle.
        const auto endWhenIdle = [&] {
            if (ending && queue.RunningCount() + queue.WaitingCount() == 0 && instance.OpenCalls() == 0)
                QCoreApplication::quit();
        };
        QObject::connect(&queue, &TSolveQueue::idle, &http, endWhenIdle);
        QObject::connect(&instance, &TInstanceServer::callsEnded, &http, endWhenIdle);
        // /stop stops the solves but not the service, raise answers that there is no window along
        // with the count of running and waiting solves, and any other call is served as a
        // /solvefile call through the same queue.
        QObject::connect(&instance, &TInstanceServer::callReceived, &http, [&](TInstanceCall* call) {
            const QString kind = call->Parsed.Call;
            if (kind == QLatin1String("stop")) {
                printLine(QStringLiteral("Orvane: /stop: every solve stops"));
                queue.StopAll();
                return call->Done();
            }
            if (kind == QLatin1String("raise"))
                // A desktop start: this service has no window and goes on serving.
                return call->Done(false, {{QStringLiteral("window"), false},
                                          {QStringLiteral("jobs"), queue.RunningCount() + queue.WaitingCount()}});
            ServeSolveFileCall(call, settings, queue, &http, [] {});
        });
        // Each ended job is logged with its outcome; an unknown number prints nothing.
        QObject::connect(&jobs, &TNovaJobs::jobEnded, &http, [&jobs](int id) {
            const TNovaJob* job = jobs.Find(id);
            if (job)
                printLine(QStringLiteral("Orvane: job %1 %2%3").arg(id).arg(
                    job->State == TNovaJob::TState::Success ? QStringLiteral("solved") : "failed: " + job->Message,
                    job->FromLog ? QStringLiteral(" (from the solve log)") : QString()));
        });
        QTimer signalPoll;
        // The signal flag is polled every 100 ms; ending makes the shutdown steps run once.
        QObject::connect(&signalPoll, &QTimer::timeout, &http, [&] {
            if (!StopSignalled() || ending)
                return;
            ending = true;
            printLine(QStringLiteral("Orvane: ending the API service"));
            instance.Close();
            queue.StopAll();
            endWhenIdle();
        });
        signalPoll.start(100);
        code = QCoreApplication::exec();
    }
    // Reached after the loop quits; the lock is held until lingering solver processes are done.
    SolverProcesses::WaitForLingering();
    lock.unlock();
    return code;
}
