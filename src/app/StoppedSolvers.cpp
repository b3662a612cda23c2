/*
 * Keeps the work folders of stopped jobs and, after WhenAllEnded, polls them every 100 ms. Folders
 * with no lingering solver drop out of the set. Once 3 s have passed, every poll ends the solvers
 * still lingering in the remaining folders, until none are left and allEnded is emitted.
 */
#include "app/StoppedSolvers.h"

#include "solver/SolverProcess.h"

namespace {
constexpr int PollMs = 100;
constexpr int GraceMs = 3000;
}  // namespace

TStoppedSolvers::TStoppedSolvers(QObject* parent)
    : QObject(parent)
{
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &TStoppedSolvers::Check);
}

void TStoppedSolvers::Add(const QString& workFolder)
{
    if (!workFolder.isEmpty())
        folders_.insert(workFolder);
}

bool TStoppedSolvers::Empty()
{
    for (auto it = folders_.begin(); it != folders_.end();)
        it = SolverProcesses::LingeringIn(*it) ? std::next(it) : folders_.erase(it);
    return folders_.isEmpty();
}

void TStoppedSolvers::WhenAllEnded()
{
    waiting_ = true;
    waitedMs_ = 0;
    poll_.start();
    // The first check is queued, so allEnded never arrives inside WhenAllEnded, even when nothing
    // lingers.
    QMetaObject::invokeMethod(this, &TStoppedSolvers::Check, Qt::QueuedConnection);
}

void TStoppedSolvers::Check()
{
    if (!waiting_)
        return;
    if (!Empty()) {
        waitedMs_ += PollMs;
        if (waitedMs_ >= GraceMs)
            for (const QString& folder : std::as_const(folders_))
                SolverProcesses::EndLingeringIn(folder);
        return;
    }
    waiting_ = false;
    poll_.stop();
    emit allEnded();
}
