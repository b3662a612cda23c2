#pragma once
// "orvane /solvefile ..." and "orvane /stop" without any window.
//
// The first Orvane of a user and home becomes the running instance: it solves its own
// request and serves those that later "/solvefile" processes hand over through the
// instance channel, each as a job of its own, in parallel where the cores allow. A later
// process waits for its own answer and prints the messages meant for its caller.
#include <QStringList>

#include <functional>

class QObject;
class TInstanceCall;
class TProgramSettings;
class TSolveQueue;

// args: the program's arguments without the program name ("/solvefile", image, result,
// ...). Always 0: the result file tells the outcome.
int RunSolveFileMode(const QStringList& args);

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
