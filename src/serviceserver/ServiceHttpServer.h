#pragma once
// orvane-service's HTTP side, over plain TCP (only on this computer's loopback address) or
// TLS with the operator's certificate and key, made to face the open internet:
//
// - A request's head (at most 16 KiB) is read first and its credentials checked before any
//   of its body is read; a call without them, or with a body over the limit or without a
//   length, is answered at once and the connection closed, its body never held in memory.
//   Each socket buffers at most 64 KiB, so a sender that is not being read is held back by
//   TCP itself.
// - A head must arrive within the time-out, and a body within the time-out plus a second
//   per 64 KiB; an idle or slow connection is closed.
// - Connections are bounded per address (IPv6 by /64) and in all; a refused one is told so
//   (503 with Retry-After).
// - The password's key derivation (tens of milliseconds) runs on a thread of its own, never
//   on the one that serves members, and a verified login is remembered for a while, so
//   members' calls need none. Failed logins make their address wait, longer each time
//   (429 with Retry-After), and an address has at most one check running.
#include "platform/Result.h"
#include "serviceserver/LoginGuard.h"
#include "serviceserver/ServiceHandler.h"
#include "serviceserver/ServiceStore.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QTcpServer;
class TServiceConnection;

class TServiceHttpServer : public QObject {
    Q_OBJECT
public:
    // The slow part of a password check; a test may put a gate in it.
    using TDeriver = std::function<QByteArray(const QString& password, const QByteArray& salt)>;

    TServiceHttpServer(TServiceStore& store, const TServiceLimits& limits = {}, QObject* parent = nullptr,
                       TDeriver deriver = &TServiceStore::DeriveKey);
    ~TServiceHttpServer() override;

    // Starts listening; the port (the chosen one when port is 0), or why not. Plain HTTP (tls
    // null) is refused on an address other than loopback.
    TExpected<quint16> Listen(const QHostAddress& address, quint16 port, const QSslConfiguration* tls);

    qint64 RequestsAnswered() const { return answered_; }
    int OpenConnections() const { return guard_.OpenConnections(); }

private:
    friend class TServiceConnection;
    void Accept(qintptr descriptor, const QSslConfiguration* tls);
    // Starts the key derivation for a connection off this thread; false when the address
    // already has one running or too many are waiting.
    bool StartCheck(TServiceConnection* connection, const TUserKey& user, const QString& password);
    void CheckDone(quint64 id, const QHostAddress& peer, const TUserKey& user, const QString& password,
                   const QByteArray& derived);
    void Gone(TServiceConnection* connection);

    TServiceStore& store_;
    TServiceHandler handler_;
    TServiceLimits limits_;
    TLoginGuard guard_;
    TDeriver deriver_;
    QThreadPool checks_;
    QHash<quint64, TServiceConnection*> connections_;
    QHash<QHostAddress, int> checking_;
    int pendingChecks_ = 0;
    int refusing_ = 0;
    quint64 nextId_ = 1;
    qint64 answered_ = 0;
    std::unique_ptr<QSslConfiguration> tls_;
};

// Reads a PEM certificate and private key into a server TLS configuration; fails with the
// reason when either does not load, the key is protected by a passphrase, or the key does
// not belong to the certificate.
TExpected<QSslConfiguration> LoadTlsConfiguration(const QString& certificateFile, const QString& keyFile);
