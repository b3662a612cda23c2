#pragma once
// Starting solver processes and keeping track of them, inside this program and across a
// crash of it.
//
// Every run gets a process group of its own, and its solver shell is told by the kernel
// when Orvane dies (the launcher then ends its whole group). The group's id is written to
// solver.pid in the work folder, so a solver that outlived a killed Orvane is found and
// stopped before that folder is used again: a run only ever reads files its own solver
// wrote.
#include <QString>
#include <QStringList>

#include "platform/Result.h"

#include <memory>

class QProcess;

namespace SolverProcesses {

// A started solver process for the run in workFolder, or why it could not start.
// Returns without waiting for the program to run: a failure to run it is reported by the
// process's errorOccurred signal. Standard streams go nowhere; its console output is
// redirected by the command itself.
TExpected<std::unique_ptr<QProcess>> Launch(const QString& executable, const QStringList& arguments,
                                            const QString& workFolder);

// Takes over a solver that was told to stop (through its cancel marker) and has not ended
// yet. It is never killed while it may still react to the marker; it is deleted, and its
// pid file removed, when it ends.
void Adopt(std::unique_ptr<QProcess> process, const QString& workFolder);
// True while a solver of this program told to stop still runs in that folder.
bool LingeringIn(const QString& workFolder);
// Ends the whole process group of the solvers lingering in that folder.
void EndLingeringIn(const QString& workFolder);
int LingeringCount();

// For program exit: waits (blocking) until every lingering solver has ended, at most
// graceMs; any still running then is ended with its whole process group. Returns true
// when none had to be ended that way.
bool WaitForLingering(int graceMs = 30000);

// The process group recorded in the folder's pid file, when processes of it still run
// and one of them works in that folder (a solver left behind by an Orvane that was
// killed); 0 otherwise.
qint64 OrphanGroupIn(const QString& workFolder);
// Sends a signal to a whole process group.
void SignalGroup(qint64 group, int signal);
// Removes the folder's pid file.
void ForgetRun(const QString& workFolder);

}  // namespace SolverProcesses
