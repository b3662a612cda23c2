#pragma once
// orvane-service's HTTP side: Qt's HTTP server in front of TServiceHandler, over plain TCP
// (only on this computer's loopback address) or TLS with the operator's certificate and key.
// A connection that sends more than the handler's body limit is answered 413 and closed as
// soon as the excess arrives, so a huge body is never held in memory.
#include "serviceserver/ServiceHandler.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

class TServiceHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    TServiceHttpServer(TServiceStore& store, QObject* parent = nullptr);

    // Starts listening; the port (the chosen one when port is 0), or 0 with error set. Plain
    // HTTP (tls null) is refused on an address other than loopback.
    quint16 Listen(const QHostAddress& address, quint16 port, const QSslConfiguration* tls, QString& error);

    qint64 RequestsAnswered() const { return answered_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    TServiceHandler handler_;
    qint64 answered_ = 0;
};

// Reads a PEM certificate and private key into a server TLS configuration; false with the
// reason when either does not load.
bool LoadTlsConfiguration(const QString& certificateFile, const QString& keyFile, QSslConfiguration& config,
                          QString& error);
