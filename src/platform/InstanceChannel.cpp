#include "platform/InstanceChannel.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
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

}  // namespace Instance

// ---- the server side ---------------------------------------------------------------------

TInstanceCall::TInstanceCall(QLocalSocket* socket, const QJsonObject& request, QObject* parent)
    : QObject(parent), Request(request), socket_(socket)
{
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        if (!done_)
            emit CallerGone();
    });
}

TInstanceCall::~TInstanceCall() = default;

void TInstanceCall::Say(const QString& text)
{
    if (socket_->state() == QLocalSocket::ConnectedState)
        socket_->write(jsonLine({{QStringLiteral("say"), text}}));
}

void TInstanceCall::Done()
{
    if (done_)
        return;
    done_ = true;
    if (socket_->state() == QLocalSocket::ConnectedState) {
        socket_->write(jsonLine({{QStringLiteral("done"), true}}));
        socket_->disconnectFromServer();  // after the written data has gone out
    }
    deleteLater();
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::OnConnection);
}

bool TInstanceServer::Listen(QString& errorText)
{
    // Only the holder of the lock listens, so a socket file there is a dead instance's.
    QLocalServer::removeServer(Instance::SocketName());
    if (server_->listen(Instance::SocketName()))
        return true;
    errorText = server_->errorString();
    return false;
}

void TInstanceServer::Close()
{
    server_->close();
}

void TInstanceServer::OnConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        ++openCalls_;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] {
            if (--openCalls_ == 0)
                emit CallsEnded();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() || socket->property("taken").toBool())
                return;
            socket->setProperty("taken", true);
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            emit CallReceived(new TInstanceCall(socket, request, socket));
        });
    }
}

// ---- the client side ---------------------------------------------------------------------

namespace InstanceClient {

TOutcome Send(const QJsonObject& request, const std::function<void(const QString&)>& say,
              const std::function<bool()>& keepWaiting)
{
    QLocalSocket socket;
    socket.connectToServer(Instance::SocketName());
    if (!socket.waitForConnected(2000))
        return TOutcome::NoInstance;
    socket.write(jsonLine(request));
    socket.waitForBytesWritten(2000);
    for (;;) {
        while (socket.canReadLine()) {
            const QJsonObject reply = QJsonDocument::fromJson(socket.readLine()).object();
            if (reply.value(QStringLiteral("done")).toBool())
                return TOutcome::Answered;
            if (reply.contains(QStringLiteral("say")))
                say(reply.value(QStringLiteral("say")).toString());
        }
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return TOutcome::InstanceGone;
        if (!keepWaiting()) {
            socket.abort();
            return TOutcome::InstanceGone;
        }
        socket.waitForReadyRead(100);
    }
}

}  // namespace InstanceClient
