#include "solver/SolverProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <list>

namespace {

struct TLingering {
    std::unique_ptr<QProcess> Process;
    QString WorkFolder;
};

// Solvers told to stop that are still running. Nothing else owns them.
std::list<TLingering>& lingering()
{
    static std::list<TLingering> processes;
    return processes;
}

void dropFinished()
{
    lingering().remove_if([](const TLingering& l) {
        if (l.Process->state() != QProcess::NotRunning)
            return false;
        SolverProcesses::ForgetRun(l.WorkFolder);
        return true;
    });
}

QString pidFile(const QString& workFolder)
{
    return workFolder + "/solver.pid";
}

void endProcessGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0) {
        SolverProcesses::SignalGroup(pid, SIGTERM);
        if (!process.waitForFinished(3000))
            SolverProcesses::SignalGroup(pid, SIGKILL);
    }
    process.waitForFinished(3000);
}

// The process group of a process, from /proc/<pid>/stat; -1 when it cannot be read.
qint64 processGroupOf(const QString& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (command) state ppid pgrp ...": the command may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 2 ? fields.at(2).toLongLong() : -1;
}

}  // namespace

namespace SolverProcesses {

TExpected<std::unique_ptr<QProcess>> Launch(const QString& executable, const QStringList& arguments,
                                            const QString& workFolder)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        // A group of its own, so whatever the shell starts can be found and ended together;
        // and SIGTERM to the shell when Orvane dies, which the launcher passes to the group.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);  // Orvane died between fork and here
    });
    // Not waited for: the fork has happened when start returns (the process id is known),
    // and a program that cannot be run is reported through errorOccurred.
    process->start();
    if (process->state() == QProcess::NotRunning)
        return TExpected<std::unique_ptr<QProcess>>::Failure(process->errorString());
    QSaveFile pid(pidFile(workFolder));
    if (pid.open(QIODevice::WriteOnly)) {
        pid.write(QByteArray::number(process->processId()) + '\n');
        pid.commit();
    }
    return process;
}

void Adopt(std::unique_ptr<QProcess> process, const QString& workFolder)
{
    if (!process)
        return;
    QProcess* p = process.get();
    lingering().push_back({std::move(process), workFolder});
    QObject::connect(p, &QProcess::finished, p, [] { dropFinished(); }, Qt::QueuedConnection);
}

bool LingeringIn(const QString& workFolder)
{
    dropFinished();
    for (const TLingering& l : lingering())
        if (l.WorkFolder == workFolder)
            return true;
    return false;
}

void EndLingeringIn(const QString& workFolder)
{
    for (TLingering& l : lingering())
        if (l.WorkFolder == workFolder)
            endProcessGroup(*l.Process);
    dropFinished();
}

int LingeringCount()
{
    dropFinished();
    return static_cast<int>(lingering().size());
}

bool WaitForLingering(int graceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (LingeringCount() > 0 && clock.elapsed() < graceMs)
        lingering().front().Process->waitForFinished(100);
    const bool clean = LingeringCount() == 0;
    for (TLingering& l : lingering())
        endProcessGroup(*l.Process);
    dropFinished();
    lingering().clear();
    return clean;
}

qint64 OrphanGroupIn(const QString& workFolder)
{
    QFile file(pidFile(workFolder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 group = file.readAll().trimmed().toLongLong();
    if (group <= 1)
        return 0;
    // The group id may have been reused since: it counts only when one of its processes
    // names this folder's files on its command line.
    const QByteArray marker = (workFolder + "/stars").toUtf8();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || processGroupOf(pid) != group)
            continue;
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            return group;
    }
    return 0;
}

void SignalGroup(qint64 group, int signal)
{
    if (group > 1)
        ::kill(-static_cast<pid_t>(group), signal);
}

void ForgetRun(const QString& workFolder)
{
    QFile::remove(pidFile(workFolder));
}

}  // namespace SolverProcesses
