#include "app/SolveFileMode.h"

#include "app/CommandLine.h"
#include "app/PackageFromServer.h"
#include "app/SolveFileCall.h"
#include "app/StartUp.h"
#include "db/SolveLog.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stopSignalled = 0;

void onStopSignal(int)
{
    g_stopSignalled = 1;
}

void printLine(const QString& text)
{
    QTextStream(stderr) << text << Qt::endl;
}

// While a handed-over request is parsed, its messages go to its caller.
class TCallerMessageBox : public TMessageBox {
public:
    explicit TCallerMessageBox(TInstanceCall& call) : call_(call), previous_(&MessageBoxHandler())
    {
        SetMessageBoxHandler(this);
    }
    // The window's own message box comes back when the main window serves the call.
    ~TCallerMessageBox() override { SetMessageBoxHandler(previous_); }
    int Show(const QString& text, const QString& caption, int flags) override
    {
        call_.Say(THeadlessMessageBox::Format(text, caption, flags));
        return THeadlessMessageBox::DefaultAnswer(flags);
    }
    void ShowCommand(const QString& command) override { call_.Say(command); }

private:
    TInstanceCall& call_;
    TMessageBox* previous_;
};

// The running instance: its own request, the requests handed over, and the end when all
// are answered.
class TSolveFileInstance : public QObject {
public:
    TSolveFileInstance(TProgramSettings& settings, TInstanceServer& server)
        : settings_(settings), server_(server), log_(settings.DatabasePath()),
          queue_(settings, &log_)
    {
        connect(&server_, &TInstanceServer::CallReceived, this, &TSolveFileInstance::OnCall);
        connect(&server_, &TInstanceServer::CallsEnded, this, &TSolveFileInstance::QuitWhenIdle);
        connect(&queue_, &TSolveQueue::Idle, this, &TSolveFileInstance::QuitWhenIdle);
        connect(&stopPoll_, &QTimer::timeout, this, [this] {
            if (StopSignalled() && !stopping_) {
                stopping_ = true;
                queue_.StopAll();
            }
        });
        stopPoll_.start(100);
    }

    void StartOwn(const TCommandLine& command)
    {
        ++openCalls_;
        auto* call = new TSolveFileCall(settings_, queue_, command, AppMessageBox, true, this);
        connect(call, &TSolveFileCall::Done, this, [this, call] {
            call->deleteLater();
            --openCalls_;
            QuitWhenIdle();
        });
        call->Start();
    }

    void QuitWhenIdle()
    {
        if (openCalls_ > 0 || queue_.RunningCount() + queue_.WaitingCount() > 0 ||
            server_.OpenCalls() > 0)
            return;
        server_.Close();
        QCoreApplication::quit();
    }

private:
    void OnCall(TInstanceCall* call)
    {
        if (call->Request.value(QStringLiteral("call")).toString() == QLatin1String("stop")) {
            queue_.StopAll();
            return call->Done();
        }
        ++openCalls_;
        ServeSolveFileCall(call, settings_, queue_, this, [this] {
            --openCalls_;
            QuitWhenIdle();
        });
    }

    TProgramSettings& settings_;
    TInstanceServer& server_;
    TDatabaseSolveLog log_;
    TSolveQueue queue_;
    QTimer stopPoll_;
    int openCalls_ = 0;
    bool stopping_ = false;
};

int runAsInstance(const QStringList& args, QLockFile& lock)
{
    TInstanceServer server;
    QString error;
    if (!server.Listen(error))
        printLine("Orvane: other programs cannot reach this instance (" + error + ")");

    TProgramSettings settings;
    if (!InstallSolverPackageFromServer(settings)) {
        printLine(QStringLiteral("Orvane: the solver package could not be installed; no result file written."));
        return 0;
    }
    UpgradeDatabase(settings);
    if (!RunStartUpChecks(settings)) {
        printLine(QStringLiteral("Orvane: the start-up checks failed; no result file written."));
        return 0;
    }
    TCommandLine command;
    const int parsed = ParseCommandLine(args, settings, command, false);
    {
        TSolveFileInstance instance(settings, server);
        if (parsed == ParseResult::GoOn && command.CommandMode == CommandMode::SolveFile)
            instance.StartOwn(command);
        else
            QTimer::singleShot(0, &instance, &TSolveFileInstance::QuitWhenIdle);
        QCoreApplication::exec();
    }
    SolverProcesses::WaitForLingering();
    settings.SaveToRegistry();
    lock.unlock();
    return 0;
}

}  // namespace

void ServeSolveFileCall(TInstanceCall* call, TProgramSettings& settings, TSolveQueue& queue,
                        QObject* parent, std::function<void()> done)
{
    const QString kind = call->Request.value(QStringLiteral("call")).toString();
    QStringList args;
    for (const QJsonValue& v : call->Request.value(QStringLiteral("args")).toArray())
        args.append(v.toString());
    TCommandLine command;
    int parsed = ParseResult::SettingsNeeded;
    {
        TCallerMessageBox forward(*call);
        parsed = ParseCommandLine(args, settings, command, false);
    }
    if (kind != QLatin1String("solvefile") || parsed != ParseResult::GoOn ||
        command.CommandMode != CommandMode::SolveFile) {
        if (parsed == ParseResult::GoOn)
            call->Say(QStringLiteral("Orvane: not a /solvefile request; nothing done."));
        call->Done();
        QMetaObject::invokeMethod(parent, std::move(done), Qt::QueuedConnection);
        return;
    }
    const auto tell = [call](const QString& text, const QString& caption, int flags) {
        call->Say(THeadlessMessageBox::Format(text, caption, flags));
        return THeadlessMessageBox::DefaultAnswer(flags);
    };
    auto* solve = new TSolveFileCall(settings, queue, command, tell, false, parent);
    QObject::connect(call, &TInstanceCall::CallerGone, solve, &TSolveFileCall::Stop);
    QObject::connect(solve, &TSolveFileCall::Done, parent, [solve, call, done = std::move(done)] {
        call->Done();
        solve->deleteLater();
        done();
    });
    solve->Start();
}

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool StopSignalled()
{
    return g_stopSignalled != 0;
}

int RunSolveFileMode(const QStringList& rawArgs)
{
    QStringList args = rawArgs;
    const QString cwd = QDir::currentPath();
    args[1] = AbsolutePath(args[1], cwd);
    args[2] = AbsolutePath(args[2], cwd);
    // The caller's files are protected before anything else happens.
    if (const QString refusal = ResultPathRefusal(args[1], args[2]); !refusal.isEmpty()) {
        printLine("Orvane: " + refusal);
        return 0;
    }
    RemoveEarlierResult(args[2]);

    QLockFile lock(Instance::LockFilePath());
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && !StopSignalled()) {
        if (Instance::ClaimLock(lock))
            return runAsInstance(args, lock);
        const QJsonObject request{{QStringLiteral("call"), QStringLiteral("solvefile")},
                                  {QStringLiteral("args"), QJsonArray::fromStringList(args)},
                                  {QStringLiteral("cwd"), cwd}};
        switch (InstanceClient::Send(request, printLine, [] { return !StopSignalled(); })) {
        case InstanceClient::TOutcome::Answered:
            return 0;
        case InstanceClient::TOutcome::InstanceGone:
            printLine(StopSignalled()
                          ? QStringLiteral("Orvane: stopped; no result file written.")
                          : QStringLiteral("Orvane: the running Orvane went away before answering; "
                                           "no result file written."));
            return 0;
        case InstanceClient::TOutcome::NoInstance:
            // Starting or closing: try again in a moment.
            QThread::msleep(200);
            break;
        }
    }
    printLine(StopSignalled()
                  ? QStringLiteral("Orvane: stopped; no result file written.")
                  : "Orvane: another Orvane holds " + Instance::LockFilePath() +
                        " but does not answer; no result file written.");
    return 0;
}

int RunStopMode()
{
    const QJsonObject request{{QStringLiteral("call"), QStringLiteral("stop")}};
    if (InstanceClient::Send(request, printLine, [] { return true; }) ==
        InstanceClient::TOutcome::Answered)
        return 0;
    printLine(QStringLiteral("Orvane: no running Orvane to stop."));
    return 1;
}
