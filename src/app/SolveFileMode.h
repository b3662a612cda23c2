#pragma once
// "orvane /solvefile ..." and "orvane /stop" without any window.
//
// The solves are done by the running instance: a process of its own per user and home,
// started detached by the first "/solvefile" (its own session, no terminal, the same user
// and ORVANE_HOME) or the desktop window when one runs. Every "/solvefile" process is a
// caller: it hands its request over through the instance channel, prints the messages meant
// for it and waits for its own answer. A caller that leaves (any signal, its own time-out)
// ends only its own job. The instance serves every caller's job, in parallel where the cores
// allow, stays ORVANE_INSTANCE_LINGER_MS (5000 by default) after the last one and exits.
#include <QStringList>

#include <functional>

class QObject;
class TInstanceCall;
class TProgramSettings;
class TSolveQueue;

// args: the program's arguments without the program name ("/solvefile", image, result,
// ...). 0 when a result file (OK or ERROR) was written, 1 when none could be.
int RunSolveFileMode(const QStringList& args);

// The detached running instance ("orvane /instance", started by RunSolveFileMode). Ends
// at once when another process is the running instance.
int RunSolveFileInstance();

// Serves one request another Orvane process handed over (TInstanceServer::CallReceived) as
// the running instance does: its arguments are parsed with the messages going to its
// caller, and a "/solvefile" request is solved as a job of its own through the queue,
// without asking anyone anything. The call is answered when it has ended; done then runs
// (later, on the event loop, in parent's context). A "stop" call is not served here.
void ServeSolveFileCall(TInstanceCall* call, TProgramSettings& settings, TSolveQueue& queue,
                        QObject* parent, std::function<void()> done);

// Asks the running instance to stop its solves. 0 when one was reached, 1 otherwise.
int RunStopMode();

// SIGTERM, SIGINT and SIGHUP are noted instead of ending the process, so the solves can be
// stopped the way the Abort button stops them; StopSignalled tells whether one came.
void CatchStopSignals();
bool StopSignalled();
