#include "app/SolveFileMode.h"

#include "app/CommandLine.h"
#include "app/PackageFromServer.h"
#include "app/SolveFileCall.h"
#include "app/StartUp.h"
#include "db/SolveLog.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolvePrecheck.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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

int lingerMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ORVANE_INSTANCE_LINGER_MS", &ok);
    return ok && ms >= 0 ? ms : 5000;
}

QString instanceLogPath()
{
    return QFileInfo(Instance::LockFilePath()).absolutePath() + "/instance.log";
}

// Starts "orvane /instance" detached: a session of its own without a terminal, the same
// user and environment (ORVANE_HOME), working in "/", its output in instance.log. The
// middle process ends at once, so the instance is nobody's child and no signal meant for
// a caller (its terminal, its process group) reaches it.
bool startDetachedInstance()
{
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QDir().mkpath(QFileInfo(instanceLogPath()).absolutePath());
    const QByteArray log = instanceLogPath().toLocal8Bit();
    const pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        // Only async-signal-safe calls from here to exec.
        struct sigaction deflt = {};
        deflt.sa_handler = SIG_DFL;
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            sigaction(s, &deflt, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir("/") != 0)
            _exit(1);
        const int in = open("/dev/null", O_RDONLY);
        // Appended, not truncated: a start that loses the race for the instance lock
        // must not wipe the running instance's log (the winner empties it, see below).
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("/instance"), nullptr};
        execv(program.constData(), argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The instance that holds the lock starts its log afresh when its output is that log (a
// start from a caller); an instance started by hand keeps the output it was given.
void startInstanceLog()
{
    struct stat out = {}, log = {};
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(instanceLogPath().toLocal8Bit().constData(), &log) != 0)
        return;
    if (out.st_dev == log.st_dev && out.st_ino == log.st_ino && ftruncate(STDOUT_FILENO, 0) != 0)
        return;  // a log that cannot be emptied keeps growing; nothing else is at stake
}

// A handed-over request's messages go to its caller, printed and answered as the command
// line does. The call lives until it is done, whatever its caller does; the pointer only
// guards against a server that ends first.
TTellUser callerTeller(TInstanceCall* call)
{
    return [guard = QPointer<TInstanceCall>(call)](const QString& text, const QString& caption, int flags) {
        if (guard)
            guard->Say(THeadlessMessageBox::Format(text, caption, flags));
        return THeadlessMessageBox::DefaultAnswer(flags);
    };
}

// The messages of the instance's start-up: kept in lines, so a caller can be told why the
// instance cannot serve it, and printed into the instance's log. The lines must outlive
// the start-up.
TTellUser startUpTeller(QStringList& lines)
{
    return [&lines](const QString& text, const QString& caption, int flags) {
        lines.append(THeadlessMessageBox::Format(text, caption, flags));
        return HeadlessTeller()(text, caption, flags);
    };
}

// The settings file as this process last read it: reread when another process (say
// "orvane /sfset") has changed it, so every call is served with the settings of its time.
class TSettingsWatch {
public:
    explicit TSettingsWatch(TProgramSettings& settings) : settings_(settings) { stamp_ = stamp(); }
    void Refresh()
    {
        if (stamp() == stamp_)
            return;
        settings_.LoadFromFile();
        stamp_ = stamp();
    }
    // Saves what this process learned (the last field of view) over the newest file.
    void Save()
    {
        const double lastFov = settings_.LastFov;
        Refresh();
        settings_.LastFov = lastFov;
        settings_.SaveToFile();
    }

private:
    static QDateTime stamp() { return QFileInfo(TProgramSettings::SettingsFilePath()).lastModified(); }
    TProgramSettings& settings_;
    QDateTime stamp_;
};

// The running instance: the requests handed over, and the end a short while after the
// last one was answered.
class TSolveFileInstance : public QObject {
public:
    TSolveFileInstance(TProgramSettings& settings, TInstanceServer& server)
        : settings_(settings), watch_(settings), server_(server), log_(settings.DatabasePath()),
          queue_(settings, &log_)
    {
        connect(&server_, &TInstanceServer::callReceived, this, &TSolveFileInstance::OnCall);
        connect(&server_, &TInstanceServer::callsEnded, this, &TSolveFileInstance::QuitWhenIdle);
        connect(&queue_, &TSolveQueue::idle, this, &TSolveFileInstance::QuitWhenIdle);
        connect(&stopPoll_, &QTimer::timeout, this, [this] {
            if (StopSignalled() && !stopping_) {
                stopping_ = true;
                server_.Close();
                queue_.StopAll();
                QuitWhenIdle();
            }
        });
        stopPoll_.start(100);
        linger_.setSingleShot(true);
        connect(&linger_, &QTimer::timeout, this, &TSolveFileInstance::QuitWhenIdle);
    }

    // Start-up has ended: the calls that came meanwhile are served (or told why not).
    void Ready(bool ok, const QStringList& why)
    {
        ready_ = true;
        startUpFailed_ = !ok;
        startUpLines_ = why;
        const QList<QPointer<TInstanceCall>> pending = pending_;
        pending_.clear();
        for (const QPointer<TInstanceCall>& call : pending)
            if (call)
                OnCall(call);
        QuitWhenIdle();
    }

    void QuitWhenIdle()
    {
        if (!ready_ || openCalls_ > 0 || !pending_.isEmpty() ||
            queue_.RunningCount() + queue_.WaitingCount() > 0 || server_.OpenCalls() > 0)
            return;
        // A caller that comes soon after finds the instance still there, unless a desktop
        // start waits for it to go. A failed start-up lingers too: the caller that started
        // the instance may connect only after the failure (a quick one: a local server's
        // bad package), and is then told why instead of finding nobody.
        if (!stopping_ && !handover_ && !lingered_) {
            lingered_ = true;
            // Before its first call the instance waits for the caller that started it, which
            // connects only once the instance listens, however short the linger is set.
            linger_.start(calledOnce_ ? lingerMs() : std::max(lingerMs(), FirstCallWaitMs));
            return;
        }
        if (linger_.isActive() && !handover_)
            return;
        server_.Close();
        watch_.Save();
        QCoreApplication::quit();
    }

private:
    void OnCall(TInstanceCall* call)
    {
        calledOnce_ = true;
        lingered_ = false;
        linger_.stop();
        if (call->Parsed.Call == QLatin1String("stop")) {
            queue_.StopAll();
            return call->Done();
        }
        if (call->Parsed.Call == QLatin1String("raise")) {
            // A desktop start while this instance serves command-line solves: it has no
            // window to show, so it ends as soon as its solves are done (callers that come
            // meanwhile are served all the same) and the desktop start takes over.
            handover_ = true;
            call->Done(false, {{QStringLiteral("window"), false},
                               {QStringLiteral("jobs"), queue_.RunningCount() + queue_.WaitingCount()}});
            return QuitWhenIdle();
        }
        if (!ready_) {
            call->SetStatus(QStringLiteral("Orvane: the running Orvane is starting"));
            pending_.append(call);
            return;
        }
        if (startUpFailed_) {
            for (const QString& line : startUpLines_)
                call->Say(line);
            call->Say(QStringLiteral("Orvane: the start-up checks failed; no result file written."));
            return call->Done();
        }
        watch_.Refresh();
        ++openCalls_;
        ServeSolveFileCall(call, settings_, queue_, this, [this] {
            --openCalls_;
            QuitWhenIdle();
        });
    }

    TProgramSettings& settings_;
    TSettingsWatch watch_;
    TInstanceServer& server_;
    TDatabaseSolveLog log_;
    TSolveQueue queue_;
    QTimer stopPoll_;
    QTimer linger_;
    QList<QPointer<TInstanceCall>> pending_;
    QStringList startUpLines_;
    int openCalls_ = 0;
    bool ready_ = false;
    bool startUpFailed_ = false;
    bool stopping_ = false;
    bool lingered_ = false;
    bool calledOnce_ = false;
    static constexpr int FirstCallWaitMs = 10000;
    bool handover_ = false;  // a desktop start waits: no lingering
};

// The solver package (from the download server when one is set), the database and the
// start-up checks, their messages told; done(ok) once, from the event loop.
void startUp(TProgramSettings& settings, const TTellUser& tell, std::function<void(bool)> done)
{
    InstallSolverPackageFromServer(settings, tell, [&settings, tell, done](bool installed) {
        if (!installed) {
            tell(QStringLiteral("Orvane: the solver package could not be installed."), QString(), MsgFlags::IconError);
            done(false);
            return;
        }
        UpgradeDatabase(settings, tell);
        done(RunStartUpChecks(settings, tell));
    });
}

// Why the caller's own arguments fail before any solver is needed; the answer goes into
// the result file at once, as the instance would write it.
QString immediateRefusal(const QStringList& args, SolveStatus& status)
{
    status = SolveStatus::SolverError;
    if (QString problem = SolveFileArgumentProblem(args); !problem.isEmpty())
        return problem;
    const TPrecheck check = CheckImageBeforeSolving(args.at(1));
    status = check.Status;
    return check.Message;
}

}  // namespace

void ServeSolveFileCall(TInstanceCall* call, TProgramSettings& settings, TSolveQueue& queue,
                        QObject* parent, std::function<void()> done)
{
    const QString kind = call->Parsed.Call;
    const QStringList args = call->Parsed.Args;
    const TTellUser tell = callerTeller(call);
    TCommandLine command;
    const int parsed = ParseCommandLine(args, settings, command, false, tell);
    if (kind != QLatin1String("solvefile") || parsed != ParseResult::GoOn ||
        command.CommandMode != CommandMode::SolveFile) {
        if (parsed == ParseResult::GoOn)
            call->Say(QStringLiteral("Orvane: not a /solvefile request; nothing done."));
        call->Done();
        QMetaObject::invokeMethod(parent, std::move(done), Qt::QueuedConnection);
        return;
    }
    const QPointer<TInstanceCall> guard(call);
    auto* solve = new TSolveFileCall(settings, queue, command, tell, false, parent);
    solve->SetArgumentProblem(SolveFileArgumentProblem(args));
    QObject::connect(call, &TInstanceCall::callerLeft, solve, &TSolveFileCall::CallerLeft);
    auto* status = new QTimer(solve);
    QObject::connect(status, &QTimer::timeout, solve, [guard, solve] {
        if (guard)
            guard->SetStatus(solve->Status());
    });
    status->start(500);
    QObject::connect(solve, &TSolveFileCall::done, parent, [solve, guard, done = std::move(done)] {
        if (guard)
            guard->Done(solve->ResultWritten());
        solve->deleteLater();
        done();
    });
    if (call->CallerGone())
        solve->CallerLeft();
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

int RunSolveFileInstance()
{
    QLockFile lock(Instance::LockFilePath());
    if (!Instance::ClaimLock(lock)) {
        printLine("Orvane: another process is the running instance; this one ends.");
        return 0;
    }
    startInstanceLog();
    CatchStopSignals();
    TInstanceServer server;
    if (const TResult listening = server.Listen(); listening.Failed()) {
        printLine("Orvane: other programs cannot reach this instance (" + listening.Error() + ")");
        return 1;
    }
    printLine("Orvane: running instance " + QString::number(QCoreApplication::applicationPid()) + " started");
    TProgramSettings settings;
    {
        TSolveFileInstance instance(settings, server);
        QStringList startUpLines;
        // Calls that arrive while the start-up runs wait for it.
        QTimer::singleShot(0, &instance, [&] {
            startUp(settings, startUpTeller(startUpLines), [&](bool ok) { instance.Ready(ok, startUpLines); });
        });
        QCoreApplication::exec();
    }
    SolverProcesses::WaitForLingering();
    lock.unlock();
    printLine(QStringLiteral("Orvane: running instance ended"));
    return 0;
}

int RunSolveFileMode(const QStringList& rawArgs)
{
    QStringList args = rawArgs;
    const QString cwd = QDir::currentPath();
    args[1] = AbsolutePath(args[1], cwd);
    args[2] = AbsolutePath(args[2], cwd);
    const QString& result = args[2];
    // The caller's files are protected before anything else happens.
    if (const QString refusal = ResultPathRefusal(args[1], result); !refusal.isEmpty()) {
        printLine("Orvane: " + refusal);
        return 1;
    }
    if (const TResult removed = RemoveEarlierResult(result); removed.Failed()) {
        printLine("Orvane: " + removed.Error());
        return 1;
    }
    if (!QFileInfo(QFileInfo(result).absolutePath()).isDir()) {
        printLine("Orvane: Output folder not found: " + QFileInfo(result).absolutePath() +
                  "; no result file written.");
        return 1;
    }
    // What needs no solver is answered here and now.
    SolveStatus status = SolveStatus::Started;
    if (const QString refusal = immediateRefusal(args, status); !refusal.isEmpty()) {
        if (ReportSolveFailure(status, refusal, result, HeadlessTeller()))
            return 0;
        printLine("Orvane: Cannot write the result file " + result);
        return 1;
    }

    // Any end but an answer leaves no file behind that could pass for one.
    const auto noAnswer = [&result](const QString& why) {
        QFile::remove(result);
        printLine(why);
        return 1;
    };
    const QJsonObject request{{QStringLiteral("call"), QStringLiteral("solvefile")},
                              {QStringLiteral("args"), QJsonArray::fromStringList(args)},
                              {QStringLiteral("cwd"), cwd}};
    const QDeadlineTimer deadline(20000);
    QDeadlineTimer nextStart(0);
    // An instance being started listens within a few hundred milliseconds: asking often
    // meanwhile saves each caller most of a slow poll's wait (a connect attempt to nobody
    // costs microseconds).
    const QDeadlineTimer quickPolls(3000);
    // Callers that find nobody listening at the same moment would each start an instance:
    // one of them holds this lock until the instance answers, and only it starts one (again
    // every few seconds while none listens). It is released when its holder ends, by any
    // signal, and then taken over by another caller.
    QDir().mkpath(QFileInfo(Instance::LockFilePath()).absolutePath());
    QLockFile starter(Instance::LockFilePath() + ".start");
    starter.setStaleLockTime(0);
    while (!deadline.hasExpired() && !StopSignalled()) {
        const InstanceClient::TReply reply =
            InstanceClient::Send(request, printLine, [] { return !StopSignalled(); });
        switch (reply.Outcome) {
        case InstanceClient::TOutcome::Answered:
            if (reply.Written && QFileInfo(result).isFile())
                return 0;
            return noAnswer(QStringLiteral("Orvane: no result file written."));
        case InstanceClient::TOutcome::Silent:
            return noAnswer(QStringLiteral("Orvane: the running Orvane has said nothing for %1 s (see %2); "
                                           "no result file written.")
                                .arg(Instance::SilenceLimitMs() / 1000)
                                .arg(Instance::LockFilePath()));
        case InstanceClient::TOutcome::InstanceGone:
            return noAnswer(StopSignalled()
                                ? QStringLiteral("Orvane: stopped; no result file written.")
                                : QStringLiteral("Orvane: the running Orvane went away before answering; "
                                                 "no result file written."));
        case InstanceClient::TOutcome::NoInstance:
            // Nobody listens: the running instance is started (once in a while, in case a
            // start fails), or it is starting or closing.
            if (nextStart.hasExpired() && (starter.isLocked() || starter.tryLock(0))) {
                QLockFile probe(Instance::LockFilePath());
                if (Instance::ClaimLock(probe)) {
                    probe.unlock();
                    startDetachedInstance();
                }
                nextStart.setRemainingTime(5000);
            }
            QThread::msleep(quickPolls.hasExpired() ? 100 : 20);
            break;
        }
    }
    return noAnswer(StopSignalled()
                        ? QStringLiteral("Orvane: stopped; no result file written.")
                        : "Orvane: another Orvane holds " + Instance::LockFilePath() +
                              " but does not answer; no result file written.");
}

int RunStopMode()
{
    const QJsonObject request{{QStringLiteral("call"), QStringLiteral("stop")}};
    if (InstanceClient::Send(request, printLine, [] { return true; }).Outcome ==
        InstanceClient::TOutcome::Answered)
        return 0;
    printLine(QStringLiteral("Orvane: no running Orvane to stop."));
    return 1;
}
