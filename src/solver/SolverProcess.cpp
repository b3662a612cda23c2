// Starting and supervising the solver process.
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

#include <list>
#include <memory>

namespace {

constexpr int PollMs = 270;

// Solvers told to stop that are still running. Nothing else owns them.
std::list<std::unique_ptr<QProcess>>& lingering()
{
    static std::list<std::unique_ptr<QProcess>> processes;
    return processes;
}

void dropFinished()
{
    lingering().remove_if([](const std::unique_ptr<QProcess>& p) {
        return p->state() == QProcess::NotRunning;
    });
}

void endProcessGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
        if (!process.waitForFinished(3000))
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    process.waitForFinished(3000);
}

bool writeCancelMarker(const QString& path)
{
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    marker.write("\n");
    return true;
}

}  // namespace

namespace SolverProcesses {

int LingeringCount()
{
    dropFinished();
    return static_cast<int>(lingering().size());
}

bool WaitForLingering(int graceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (LingeringCount() > 0 && clock.elapsed() < graceMs) {
        ProcessPendingMessages();
        lingering().front()->waitForFinished(100);
    }
    const bool clean = LingeringCount() == 0;
    for (auto& process : lingering())
        endProcessGroup(*process);
    lingering().clear();
    return clean;
}

}  // namespace SolverProcesses

bool TSolver::RunSolver(const QString& executable, const QString& arguments, bool hidden)
{
    Q_UNUSED(hidden);  // the solver never has a window of its own here
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(SplitShellWords(arguments));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that whatever the shell starts can be found again.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    if (!process->waitForStarted(10000))
        return false;

    bool markerWritten = false;
    do {
        ProcessPendingMessages();
        if (Settings.AbortRequested && !markerWritten) {
            // The solver watches for this file and stops by itself; the process is
            // left to finish on its own.
            writeCancelMarker(Settings.SolverCancelFile);
            markerWritten = true;
            break;
        }
        process->waitForFinished(PollMs);
        Output.SolvedTime += PollMs;
        if (Settings.SolveTimeout != 0 && Output.SolvedTime >= Settings.SolveTimeout * 1000) {
            Settings.AbortRequested = true;
            Output.TimedOut = true;
        }
        ShowProgress(Output.SolvedTime);
    } while (process->state() != QProcess::NotRunning);

    if (process->state() != QProcess::NotRunning) {
        lingering().push_back(std::move(process));
        return false;
    }
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}
