#pragma once
// One running Orvane per user and home, and the channel through which other Orvane
// processes reach it.
//
// The running instance holds a lock file in its config folder and listens on a local
// socket named after "ReduzEdevod", the user and that folder (so instances with another
// ORVANE_HOME are apart). A later process sends its request there as one JSON line and
// reads back JSON lines: {"say": text} for each message meant for its standard error,
// {"alive": text} every few seconds while the request waits or runs (what it is doing), then
// {"done": true, "written": bool} (whether a result file was written). Requests:
// {"call": "solvefile", "args": [...], "cwd": folder}, {"call": "stop"} (stop the solves,
// or close the window when idle) and {"call": "raise"} (a desktop start: the window shows
// itself; a running instance without a window answers {"done": true, "window": false,
// "jobs": n} and ends as soon as its n solves are done, so the desktop start can follow it).
//
// The caller never waits without end: a running instance that says nothing for
// SilenceLimitMs (ORVANE_INSTANCE_SILENCE_SECONDS, 30 by default) is given up.
#include "platform/InstanceRequest.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace Instance {

QString LockFilePath();   // <ConfigFolder>/ORVS/ReduzEdevod.lock
QString SocketName();

// Claims the single-instance lock; false when another process holds it. A lock left by a
// process that died is taken over.
bool ClaimLock(QLockFile& lock);

// How long a caller waits for any word of the running instance before giving up.
int SilenceLimitMs();
// How often the running instance tells each waiting caller it is still at work.
constexpr int AliveEveryMs = 2000;

}  // namespace Instance

// One request from another process, answered over its connection. The call owns its
// connection and lives until Done, also when the caller has gone away before: whoever
// serves it can always end it.
class TInstanceCall : public QObject {
    Q_OBJECT
public:
    TInstanceCall(QLocalSocket* socket, const TInstanceRequest& request, QObject* parent);
    ~TInstanceCall() override;
    TInstanceRequest Parsed;
    QJsonObject Request;  // the request as received
    // A line for the caller's standard error.
    void Say(const QString& text);
    // What the call is doing now, sent to the caller every AliveEveryMs.
    void SetStatus(const QString& text) { status_ = text; }
    bool CallerGone() const { return gone_; }
    // Ends the call: the caller stops waiting. written: a result file was written; more:
    // further fields of the answer. The object deletes itself later.
    void Done(bool written = false, const QJsonObject& more = {});
signals:
    // The caller went away before Done (it gave up or was killed).
    void callerLeft();

private:
    void SendAlive();
    QLocalSocket* socket_;
    QTimer alive_;
    QString status_;
    bool done_ = false;
    bool gone_ = false;
};

// Listens for requests of other processes while this one is the running instance.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    // Starts listening (a leftover socket of a dead instance is removed first).
    TResult Listen();
    // No new connections from now on; calls already here go on.
    void Close();
    int OpenCalls() const { return openCalls_; }
signals:
    void callReceived(TInstanceCall* call);
    void callsEnded();  // the last open call has ended

private:
    void OnConnection();
    void Ended();
    QLocalServer* server_;
    int openCalls_ = 0;
};

// The client side, for a process that is not the running instance. Blocking by design:
// it runs in a command-line process whose only work is to wait for the answer.
namespace InstanceClient {

enum class TOutcome { Answered, NoInstance, InstanceGone, Silent };

struct TReply {
    TOutcome Outcome = TOutcome::NoInstance;
    bool Written = false;  // Answered: the instance wrote a result file
    QJsonObject Answer;    // Answered: the "done" line as it came
};

// Sends the request and prints every "say" and "alive" line to say until "done".
// keepWaiting is polled about every 100 ms; when it returns false the connection is closed
// (the instance then stops the request). NoInstance: nobody listens; InstanceGone: the
// connection ended before "done"; Silent: no word for SilenceLimitMs.
TReply Send(const QJsonObject& request, const std::function<void(const QString&)>& say,
            const std::function<bool()>& keepWaiting);

}  // namespace InstanceClient
