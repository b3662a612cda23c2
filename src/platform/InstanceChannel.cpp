#include "platform/InstanceChannel.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

QByteArray jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

namespace Instance {

QString LockFilePath()
{
    return Platform::ConfigFolder() + "/ORVS/ReduzEdevod.lock";
}

QString SocketName()
{
    // Socket paths are short on Linux: the config folder is known by a digest.
    const QByteArray folder = QFileInfo(Platform::ConfigFolder()).absoluteFilePath().toUtf8();
    const QString digest =
        QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12);
    return "ReduzEdevod-" + Platform::UserName() + '-' + digest;
}

bool ClaimLock(QLockFile& lock)
{
    QDir().mkpath(QFileInfo(LockFilePath()).absolutePath());
    // Never stale by age (a solve can take long); a lock whose process has died is
    // recognised by QLockFile and taken over.
    lock.setStaleLockTime(0);
    return lock.tryLock(0);
}

int SilenceLimitMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVANE_INSTANCE_SILENCE_SECONDS", &ok);
    return ok && seconds > 0 ? seconds * 1000 : 30000;
}

}  // namespace Instance

// ---- the server side ---------------------------------------------------------------------

TInstanceCall::TInstanceCall(QLocalSocket* socket, const TInstanceRequest& request, QObject* parent)
    : QObject(parent), Parsed(request), socket_(socket)
{
    Request = {{QStringLiteral("call"), request.Call},
               {QStringLiteral("args"), QJsonArray::fromStringList(request.Args)},
               {QStringLiteral("cwd"), request.Cwd}};
    socket_->setParent(this);
    // The connection's end is only noted: the call itself lives until it is done, so a
    // solve that still refers to it never meets a deleted object.
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        alive_.stop();
        if (done_ || gone_)
            return;
        gone_ = true;
        emit callerLeft();
    });
    connect(&alive_, &QTimer::timeout, this, &TInstanceCall::SendAlive);
    alive_.start(Instance::AliveEveryMs);
}

TInstanceCall::~TInstanceCall() = default;

void TInstanceCall::Say(const QString& text)
{
    if (socket_->state() == QLocalSocket::ConnectedState)
        socket_->write(jsonLine({{QStringLiteral("say"), text}}));
}

void TInstanceCall::SendAlive()
{
    if (socket_->state() == QLocalSocket::ConnectedState)
        socket_->write(jsonLine({{QStringLiteral("alive"), status_}}));
}

void TInstanceCall::Done(bool written, const QJsonObject& more)
{
    if (done_)
        return;
    done_ = true;
    alive_.stop();
    if (socket_->state() == QLocalSocket::ConnectedState) {
        QJsonObject answer = more;
        answer.insert(QStringLiteral("done"), true);
        answer.insert(QStringLiteral("written"), written);
        socket_->write(jsonLine(answer));
        socket_->flush();
        socket_->disconnectFromServer();  // after the written data has gone out
    }
    deleteLater();
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::OnConnection);
}

TResult TInstanceServer::Listen()
{
    // Only the holder of the lock listens, so a socket file there is a dead instance's.
    QLocalServer::removeServer(Instance::SocketName());
    if (server_->listen(Instance::SocketName()))
        return {};
    return TResult::Failure(server_->errorString());
}

void TInstanceServer::Close()
{
    server_->close();
}

void TInstanceServer::Ended()
{
    if (--openCalls_ == 0)
        emit callsEnded();
}

void TInstanceServer::OnConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        ++openCalls_;
        // Until its request has come the connection is the server's; then it is the call's,
        // and the call's end is the connection's end.
        auto* pending = new QObject(this);
        socket->setParent(pending);
        connect(pending, &QObject::destroyed, this, &TInstanceServer::Ended);
        connect(socket, &QLocalSocket::disconnected, pending, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, pending, [this, socket, pending] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxRequestBytes)
                    socket->abort();
                return;
            }
            const std::optional<TInstanceRequest> request = ParseInstanceRequest(socket->readLine(MaxRequestBytes + 1));
            if (!request) {
                socket->abort();
                return;
            }
            disconnect(socket, nullptr, pending, nullptr);
            auto* call = new TInstanceCall(socket, *request, this);
            // The count follows the call now.
            disconnect(pending, &QObject::destroyed, this, &TInstanceServer::Ended);
            connect(call, &QObject::destroyed, this, &TInstanceServer::Ended);
            pending->deleteLater();
            emit callReceived(call);
        });
    }
}

// ---- the client side ---------------------------------------------------------------------

namespace InstanceClient {

TReply Send(const QJsonObject& request, const std::function<void(const QString&)>& say,
            const std::function<bool()>& keepWaiting)
{
    QLocalSocket socket;
    socket.connectToServer(Instance::SocketName());
    if (!socket.waitForConnected(2000))
        return {TOutcome::NoInstance};
    socket.write(jsonLine(request));
    socket.waitForBytesWritten(2000);
    QDeadlineTimer silence(Instance::SilenceLimitMs());
    for (;;) {
        while (socket.canReadLine()) {
            silence.setRemainingTime(Instance::SilenceLimitMs());
            const QJsonObject reply = QJsonDocument::fromJson(socket.readLine()).object();
            if (reply.value(QStringLiteral("done")).toBool())
                return {TOutcome::Answered, reply.value(QStringLiteral("written")).toBool(), reply};
            if (reply.contains(QStringLiteral("say")))
                say(reply.value(QStringLiteral("say")).toString());
            const QString alive = reply.value(QStringLiteral("alive")).toString();
            if (!alive.isEmpty())
                say(alive);
        }
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return {TOutcome::InstanceGone};
        if (!keepWaiting()) {
            socket.abort();
            return {TOutcome::InstanceGone};
        }
        // A caller that was itself stopped finds what came meanwhile before it judges.
        if (silence.hasExpired() && !socket.waitForReadyRead(100) && !socket.canReadLine()) {
            socket.abort();
            return {TOutcome::Silent};
        }
        socket.waitForReadyRead(100);
    }
}

}  // namespace InstanceClient
