#include "serviceserver/ServiceHttpServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

// Counts what a connection sends between two answers; past the limit (the body limit and
// room for the request line and headers) it answers 413 and drops the rest.
void guardSocket(QTcpSocket* socket)
{
    constexpr qint64 Limit = TServiceHandler::MaxBodyBytes + 64 * 1024;
    auto received = std::make_shared<qint64>(0);
    auto refused = std::make_shared<bool>(false);
    // Connected before the HTTP server's own handler, so it sees the bytes first.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, refused] {
        if (*refused) {
            socket->readAll();
            return;
        }
        *received += socket->bytesAvailable();
        if (*received <= Limit)
            return;
        *refused = true;
        socket->readAll();
        const QByteArray body = QByteArrayLiteral("{\"error\":\"The request body is larger than 8 MB\"}");
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [received, refused] {
        if (!*refused)
            *received = 0;
    });
}

template <class Base>
class TGuardedServer : public Base {
public:
    using Base::Base;
    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Base::nextPendingConnection();
        if (socket)
            guardSocket(socket);
        return socket;
    }
};

QByteArray verbOf(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    default: return "OTHER";
    }
}

}  // namespace

TServiceHttpServer::TServiceHttpServer(TServiceStore& store, QObject* parent)
    : QAbstractHttpServer(parent), handler_(store)
{
}

quint16 TServiceHttpServer::Listen(const QHostAddress& address, quint16 port, const QSslConfiguration* tls,
                                   QString& error)
{
    if (!tls && !address.isLoopback()) {
        error = QStringLiteral("Plain HTTP is served only on this computer (127.0.0.1 or ::1); give a certificate "
                               "and key to listen on %1")
                    .arg(address.toString());
        return 0;
    }
    QTcpServer* server = nullptr;
    if (tls) {
        auto* ssl = new TGuardedServer<QSslServer>(this);
        ssl->setSslConfiguration(*tls);
        server = ssl;
    } else {
        server = new TGuardedServer<QTcpServer>(this);
    }
    if (!server->listen(address, port)) {
        error = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool TServiceHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    TServiceRequest call;
    call.Verb = verbOf(request.method());
    call.Path = request.url().path(QUrl::FullyEncoded).toUtf8();
    call.Authorization = request.value("Authorization");
    call.Body = request.body();
    const TServiceResponse response = handler_.Handle(call);
    makeResponder(request, socket)
        .write(response.Body, "application/json", static_cast<QHttpServerResponder::StatusCode>(response.Status));
    ++answered_;
    return true;
}

void TServiceHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QByteArrayLiteral("{\"error\":\"Not found\"}"), "application/json",
                                         QHttpServerResponder::StatusCode::NotFound);
}

bool LoadTlsConfiguration(const QString& certificateFile, const QString& keyFile, QSslConfiguration& config,
                          QString& error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty()) {
        error = QStringLiteral("No PEM certificate in %1").arg(certificateFile);
        return false;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read %1").arg(keyFile);
        return false;
    }
    const QByteArray pem = file.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        error = QStringLiteral("No RSA or EC private key in %1").arg(keyFile);
        return false;
    }
    config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}
