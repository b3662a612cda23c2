#pragma once
// The HTTP side of "orvane /serveapi": the solving subset of Astrometry.net's web API
// (nova) in front of TNovaJobs.
//
// Who may call: with no API key set, any key logs in, and the server listens only on this
// computer's loopback address. With keys set, login needs one of them and every other call
// needs the session of such a login (in request-json or as ?session=), on any address.
// Answers are JSON as the public service gives them; errors are
// {"status": "error", "errormessage": ...}, with HTTP status 200 as there, 404 for a job
// or address that does not exist and 413 for a request over the size limit. A request
// over the limit is answered and its connection closed as soon as the excess arrives, so
// it is never held in memory.
#include "platform/Result.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QStringList>

class TNovaJobs;
struct TNovaRequest;

struct TNovaAccess {
    QStringList Keys;           // empty: any key, loopback only
    qint64 MaxUploadBytes = 0;  // the largest image a request may carry
};

// The keys of the ApiKeys setting (separated by commas or blanks).
QStringList NovaKeysOf(const QString& setting);

class TNovaHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    TNovaHttpServer(TNovaJobs& jobs, const TNovaAccess& access, QObject* parent = nullptr);

    // Starts listening; the port (the chosen one when port is 0), or why not.
    TExpected<quint16> Listen(const QHostAddress& address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        QByteArray Type = "application/json";
    };
    TAnswer Answer(const QHttpServerRequest& request);
    TAnswer Login(const TNovaRequest& call);
    TAnswer Upload(const TNovaRequest& call, const QHostAddress& peer, bool fromUrl);
    TAnswer Submission(int id) const;
    TAnswer Job(int id, const QString& what) const;
    TAnswer File(int id, bool wcs) const;
    // Empty when the call may go on; otherwise why not.
    QString SessionRefusal(const TNovaRequest& call, const QString& querySession, bool required) const;

    TNovaJobs& jobs_;
    TNovaAccess access_;
    QHash<QString, QString> sessions_;  // session -> the key it logged in with
};
