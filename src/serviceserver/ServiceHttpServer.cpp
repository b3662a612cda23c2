#include "serviceserver/ServiceHttpServer.h"

#include "serviceserver/ServiceStore.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/socket.h>

namespace {

constexpr qsizetype MaxHeadBytes = 16 * 1024;
constexpr qint64 SocketBufferBytes = 64 * 1024;
constexpr qint64 BodyBytesPerSecond = 64 * 1024;
// A refused connection is read and thrown away this long or this much, so that the
// refusal reaches the client before the connection closes; then it is cut.
constexpr int LingerMs = 2000;
constexpr qint64 LingerBytes = 1024 * 1024;
// Refused connections still being told so; past this, a refused one is closed unanswered.
constexpr int MaxRefusing = 64;

const char* reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

QByteArray answer(const TServiceResponse& response, bool close, int retryAfterSeconds = 0)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + reason(response.Status)
                      + "\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(response.Body.size()) + "\r\n";
    if (response.Status == 401)
        head += "WWW-Authenticate: Basic realm=\"orvane-service\", charset=\"UTF-8\"\r\n";
    if (retryAfterSeconds > 0)
        head += "Retry-After: " + QByteArray::number(retryAfterSeconds) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    return head + "\r\n" + response.Body;
}

// The address whose connections and failures are counted together: an IPv4 address (also
// when mapped into IPv6), or an IPv6 /64, which one host usually has whole.
QHostAddress peerKey(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(v4);
    Q_IPV6ADDR v6 = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        v6[i] = 0;
    return QHostAddress(v6);
}

int secondsUp(qint64 ms)
{
    return int((ms + 999) / 1000);
}

// A listening socket that hands each new connection to the server before anything is read.
class TListener : public QTcpServer {
public:
    TListener(TServiceHttpServer* server, std::function<void(qintptr)> accept)
        : QTcpServer(server), accept_(std::move(accept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

private:
    std::function<void(qintptr)> accept_;
};

}  // namespace

// One client connection: reads a head, has its credentials checked, reads the body, answers,
// and again while the client keeps the connection.
class TServiceConnection : public QObject {
public:
    enum class TState { Head, Checking, Body, Closing };

    TServiceConnection(TServiceHttpServer& server, QTcpSocket* socket, quint64 id, const QHostAddress& peer)
        : QObject(&server), server_(server), socket_(socket), id_(id), peer_(peer)
    {
        socket_->setParent(this);
        socket_->setReadBufferSize(SocketBufferBytes);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &TServiceConnection::OnTimeout);
        connect(socket_, &QTcpSocket::readyRead, this, &TServiceConnection::Consume);
        connect(socket_, &QTcpSocket::bytesWritten, this, &TServiceConnection::OnWritten);
        connect(socket_, &QTcpSocket::disconnected, this, &TServiceConnection::Finish);
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                Finish();
        });
        timer_.start(server_.limits_.TimeoutMs);
    }

    quint64 Id() const { return id_; }
    const QHostAddress& Peer() const { return peer_; }

    void Consume()
    {
        if (finished_)
            return;
        if (state_ == TState::Closing) {
            lingered_ += socket_->skip(socket_->bytesAvailable());
            if (lingered_ > LingerBytes)
                Cut();
            return;
        }
        if (state_ == TState::Head) {
            buffer_ += socket_->read(std::max<qint64>(0, MaxHeadBytes + 4 - buffer_.size()));
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer_.size() > MaxHeadBytes)
                    Refuse(431, QStringLiteral("The request head is larger than 16 KiB"));
                return;
            }
            body_ = buffer_.mid(end + 4);  // the body's first bytes, if any came with the head
            buffer_.truncate(end);
            ReadHead();  // goes on with the body itself once the credentials are good
            return;
        }
        if (state_ == TState::Body) {
            body_ += socket_->read(length_ - body_.size());
            if (body_.size() >= length_)
                Answer();
        }
    }

    // The key derivation's verdict for this connection's call.
    void Checked(bool good)
    {
        if (finished_ || state_ != TState::Checking)
            return;
        if (!good)
            return Refuse(UnauthorizedResponse());
        StartBody();
    }

private:
    // Parses the head in buffer_, then checks its credentials; false when the request was
    // refused or waits for the check.
    bool ReadHead()
    {
        const QList<QByteArray> lines = buffer_.split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        if (first.size() != 3 || !first[1].startsWith('/')
            || (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0")) {
            Refuse(400, QStringLiteral("Not an HTTP request"));
            return false;
        }
        request_ = TServiceRequest{};
        request_.Verb = first[0];
        request_.Path = first[1].left(first[1].indexOf('?') < 0 ? first[1].size() : first[1].indexOf('?'));
        keepAlive_ = first[2] == "HTTP/1.1";
        length_ = 0;
        continue_ = false;
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                Refuse(400, QStringLiteral("A header line without a name"));
                return false;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "authorization") {
                request_.Authorization = value;
            } else if (name == "content-length") {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0 || (haveLength && length != length_)) {
                    Refuse(400, QStringLiteral("The Content-Length is not one number"));
                    return false;
                }
                length_ = length;
                haveLength = true;
            } else if (name == "transfer-encoding") {
                Refuse(411, QStringLiteral("A body is sent with its Content-Length, not in chunks"));
                return false;
            } else if (name == "connection") {
                const QByteArray v = value.toLower();
                if (v.contains("close"))
                    keepAlive_ = false;
                else if (v.contains("keep-alive"))
                    keepAlive_ = true;
            } else if (name == "expect") {
                continue_ = value.toLower() == "100-continue";
            }
        }
        if (length_ > TServiceHandler::MaxBodyBytes) {
            Refuse(413, QStringLiteral("The request body is larger than %1 MB").arg(TServiceHandler::MaxBodyBytes >> 20));
            return false;
        }
        buffer_.clear();
        return CheckCredentials();
    }

    bool CheckCredentials()
    {
        QString name, password;
        if (!BasicCredentials(request_.Authorization, name, password)) {
            Refuse(UnauthorizedResponse());
            return false;
        }
        TUserKey user;
        try {
            user = server_.store_.UserKey(name);
        } catch (const TServiceStoreError& e) {
            Refuse(500, QStringLiteral("Database error: ") + e.Text);
            return false;
        }
        if (server_.store_.Remembered(user, password)) {
            StartBody();
            return true;
        }
        if (const qint64 wait = server_.guard_.WaitBeforeCheck(peer_); wait > 0) {
            Refuse(ErrorResponse(429, QStringLiteral("Too many failed logins from your address; try again later")),
                   secondsUp(wait));
            return false;
        }
        state_ = TState::Checking;
        if (!server_.StartCheck(this, user, password)) {
            Refuse(ErrorResponse(429, QStringLiteral("A login from your address is being checked; try again shortly")),
                   1);
            return false;
        }
        return false;
    }

    void StartBody()
    {
        state_ = TState::Body;
        if (continue_ && length_ > body_.size())
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        body_.reserve(length_);
        timer_.start(server_.limits_.TimeoutMs + int(length_ / BodyBytesPerSecond) * 1000);
        if (body_.size() >= length_)
            Answer();
        else
            Consume();
    }

    void Answer()
    {
        const QByteArray rest = body_.mid(length_);
        body_.truncate(length_);
        request_.Body = std::move(body_);
        const TServiceResponse response = server_.handler_.HandleAuthenticated(request_);
        request_ = TServiceRequest{};
        body_ = QByteArray();
        ++server_.answered_;
        if (!keepAlive_) {
            socket_->write(answer(response, true));
            return Close();
        }
        socket_->write(answer(response, false));
        state_ = TState::Head;
        buffer_ = rest;
        timer_.start(server_.limits_.TimeoutMs);
        if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &TServiceConnection::Consume);
    }

    void Refuse(int status, const QString& text) { Refuse(ErrorResponse(status, text)); }
    void Refuse(const TServiceResponse& response, int retryAfterSeconds = 0)
    {
        socket_->write(answer(response, true, retryAfterSeconds));
        Close();
    }

    // Sends what is written, then stops writing and reads and drops what still comes for a
    // short while, so that the client reads the answer rather than a reset.
    void Close()
    {
        state_ = TState::Closing;
        buffer_ = QByteArray();
        body_ = QByteArray();
        request_ = TServiceRequest{};
        socket_->setReadBufferSize(SocketBufferBytes);
        timer_.start(LingerMs);
        OnWritten();
        Consume();
    }

    void OnWritten()
    {
        if (state_ != TState::Closing || socket_->bytesToWrite() > 0 || shutDown_)
            return;
        shutDown_ = true;
        if (qobject_cast<QSslSocket*>(socket_))
            socket_->disconnectFromHost();
        else
            ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    }

    void OnTimeout()
    {
        if (state_ == TState::Closing)
            return Cut();
        if (state_ == TState::Head && buffer_.isEmpty())
            return Cut();  // idle: nothing to answer
        if (state_ == TState::Checking) {
            timer_.start(server_.limits_.TimeoutMs);  // the check's answer is on its way
            return;
        }
        Refuse(408, QStringLiteral("The request did not arrive in time"));
    }

    void Cut()
    {
        socket_->abort();
        Finish();
    }

    void Finish()
    {
        if (finished_)
            return;
        finished_ = true;
        timer_.stop();
        server_.Gone(this);
        deleteLater();
    }

    TServiceHttpServer& server_;
    QTcpSocket* socket_;
    quint64 id_;
    QHostAddress peer_;
    QTimer timer_;
    TState state_ = TState::Head;
    QByteArray buffer_;
    QByteArray body_;
    TServiceRequest request_;
    qint64 length_ = 0;
    qint64 lingered_ = 0;
    bool keepAlive_ = true;
    bool continue_ = false;
    bool shutDown_ = false;
    bool finished_ = false;
};

TServiceHttpServer::TServiceHttpServer(TServiceStore& store, const TServiceLimits& limits, QObject* parent,
                                       TDeriver deriver)
    : QObject(parent), store_(store), handler_(store), limits_(limits), guard_(limits), deriver_(std::move(deriver))
{
    // One derivation at a time: it blocks nobody, and a guesser cannot take both cores.
    checks_.setMaxThreadCount(1);
}

TServiceHttpServer::~TServiceHttpServer()
{
    checks_.clear();
    checks_.waitForDone();
    // Before the tables they report to go.
    const QList<TServiceConnection*> open = connections_.values();
    connections_.clear();
    qDeleteAll(open);
}

TExpected<quint16> TServiceHttpServer::Listen(const QHostAddress& address, quint16 port,
                                              const QSslConfiguration* tls)
{
    if (!tls && !address.isLoopback())
        return TExpected<quint16>::Failure(
            QStringLiteral("Plain HTTP is served only on this computer (127.0.0.1 or ::1); give a certificate "
                           "and key to listen on %1")
                .arg(address.toString()));
    if (tls)
        tls_ = std::make_unique<QSslConfiguration>(*tls);
    auto* listener = new TListener(this, [this](qintptr d) { Accept(d, tls_.get()); });
    if (!listener->listen(address, port)) {
        const QString why = listener->errorString();
        delete listener;
        return TExpected<quint16>::Failure(why);
    }
    return listener->serverPort();
}

void TServiceHttpServer::Accept(qintptr descriptor, const QSslConfiguration* tls)
{
    QTcpSocket* socket = tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        ssl->setSslConfiguration(*tls);
        ssl->startServerEncryption();
    }
    const QHostAddress peer = peerKey(socket->peerAddress());
    if (!guard_.Open(peer)) {
        if (refusing_ >= MaxRefusing) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++refusing_;
        socket->setParent(this);
        socket->setReadBufferSize(SocketBufferBytes);
        const QByteArray refusal = answer(
            ErrorResponse(503, QStringLiteral("Too many connections from your address or in all; try again later")),
            true, 5);
        socket->write(refusal);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
        auto done = std::make_shared<bool>(false);
        auto end = [this, socket, done] {
            if (*done)
                return;
            *done = true;
            --refusing_;
            socket->abort();
            socket->deleteLater();
        };
        connect(socket, &QTcpSocket::disconnected, this, end);
        QTimer::singleShot(LingerMs, socket, end);
        return;
    }
    const quint64 id = nextId_++;
    auto* connection = new TServiceConnection(*this, socket, id, peer);
    connections_.insert(id, connection);
}

bool TServiceHttpServer::StartCheck(TServiceConnection* connection, const TUserKey& user, const QString& password)
{
    int& running = checking_[connection->Peer()];
    if (running > 0 || pendingChecks_ >= limits_.MaxPendingChecks) {
        if (running == 0)
            checking_.remove(connection->Peer());
        return false;
    }
    ++running;
    ++pendingChecks_;
    const quint64 id = connection->Id();
    const QHostAddress peer = connection->Peer();
    checks_.start([this, id, peer, user, password] {
        const QByteArray derived = deriver_(password, user.Salt);
        QMetaObject::invokeMethod(
            this, [this, id, peer, user, password, derived] { CheckDone(id, peer, user, password, derived); },
            Qt::QueuedConnection);
    });
    return true;
}

void TServiceHttpServer::CheckDone(quint64 id, const QHostAddress& peer, const TUserKey& user,
                                   const QString& password, const QByteArray& derived)
{
    --pendingChecks_;
    if (--checking_[peer] <= 0)
        checking_.remove(peer);
    const bool good = store_.KeyMatches(user, password, derived);
    if (good)
        guard_.Succeeded(peer);
    else
        guard_.Failed(peer);
    if (TServiceConnection* connection = connections_.value(id))
        connection->Checked(good);
}

void TServiceHttpServer::Gone(TServiceConnection* connection)
{
    if (connections_.remove(connection->Id()))
        guard_.Closed(connection->Peer());
}

TExpected<QSslConfiguration> LoadTlsConfiguration(const QString& certificateFile, const QString& keyFile)
{
    using TLoaded = TExpected<QSslConfiguration>;
    QFile certFile(certificateFile);
    if (!certFile.open(QIODevice::ReadOnly))
        return TLoaded::Failure(
            QStringLiteral("Cannot read the certificate %1: %2").arg(certificateFile, certFile.errorString()));
    const QByteArray certPem = certFile.readAll();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (chain.isEmpty())
        return TLoaded::Failure(QStringLiteral("No PEM certificate in %1").arg(certificateFile));
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return TLoaded::Failure(QStringLiteral("Cannot read the key %1: %2").arg(keyFile, file.errorString()));
    const QByteArray pem = file.readAll();
    if (pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || pem.contains("Proc-Type: 4,ENCRYPTED"))
        return TLoaded::Failure(
            QStringLiteral("The key %1 is protected by a passphrase, which a service cannot type at start; "
                           "store it without one, readable only by the service's user "
                           "(openssl pkey -in KEY -out PLAIN.key)")
                .arg(keyFile));
    // OpenSSL reads any key type and says whether it belongs to the certificate.
    BIO* keyBio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    BIO* certBio = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    const bool matches = pkey && cert && X509_check_private_key(cert, pkey) == 1;
    const int type = pkey ? EVP_PKEY_base_id(pkey) : 0;
    EVP_PKEY_free(pkey);
    X509_free(cert);
    if (!pkey)
        return TLoaded::Failure(QStringLiteral("No PEM private key in %1").arg(keyFile));
    if (!matches)
        return TLoaded::Failure(
            QStringLiteral("The key %1 does not belong to the certificate %2").arg(keyFile, certificateFile));
    QSslKey key(pem, type == EVP_PKEY_EC ? QSsl::Ec : QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        return TLoaded::Failure(
            QStringLiteral("The key %1 is neither an RSA nor an EC key, which are the kinds served").arg(keyFile));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}
