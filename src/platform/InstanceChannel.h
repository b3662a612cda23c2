#pragma once
// One running Orvane per user and home, and the channel through which other Orvane
// processes reach it.
//
// The running instance holds a lock file in its config folder and listens on a local
// socket named after "ReduzEdevod", the user and that folder (so instances with another
// ORVANE_HOME are apart). A later process sends its request there as one JSON line and
// reads back JSON lines: {"say": text} for each message meant for its standard error, then
// {"done": true}. Requests: {"call": "solvefile", "args": [...], "cwd": folder} and
// {"call": "stop"} (stop the solves, or close the window when idle).
#include <QJsonObject>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Instance {

QString LockFilePath();   // <ConfigFolder>/ORVS/ReduzEdevod.lock
QString SocketName();

// Claims the single-instance lock; false when another process holds it. A lock left by a
// process that died is taken over.
bool ClaimLock(QLockFile& lock);

}  // namespace Instance

// One request from another process, answered over its connection.
class TInstanceCall : public QObject {
    Q_OBJECT
public:
    TInstanceCall(QLocalSocket* socket, const QJsonObject& request, QObject* parent);
    ~TInstanceCall() override;
    QJsonObject Request;
    // A line for the caller's standard error.
    void Say(const QString& text);
    // Ends the call: the caller stops waiting. The object deletes itself later.
    void Done();
signals:
    // The caller went away before Done (it gave up or was killed).
    void CallerGone();

private:
    QLocalSocket* socket_;
    bool done_ = false;
};

// Listens for requests of other processes while this one is the running instance.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    // Starts listening (a leftover socket of a dead instance is removed first).
    bool Listen(QString& errorText);
    // No new connections from now on; calls already here go on.
    void Close();
    int OpenCalls() const { return openCalls_; }
signals:
    void CallReceived(TInstanceCall* call);
    void CallsEnded();  // the last open call has ended

private:
    void OnConnection();
    QLocalServer* server_;
    int openCalls_ = 0;
};

// The client side, for a process that is not the running instance. Blocking by design:
// it runs in a command-line process whose only work is to wait for the answer.
namespace InstanceClient {

enum class TOutcome { Answered, NoInstance, InstanceGone };

// Sends the request and prints every "say" line to err until "done". keepWaiting is
// polled about every 100 ms; when it returns false the connection is closed (the instance
// then stops the request). NoInstance: nobody listens; InstanceGone: the connection ended
// before "done".
TOutcome Send(const QJsonObject& request, const std::function<void(const QString&)>& say,
              const std::function<bool()>& keepWaiting);

}  // namespace InstanceClient
