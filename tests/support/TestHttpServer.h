#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download tests: each path answers as its
// route says (a body, an error status, a transfer cut short, a server that never answers,
// a slow transfer), and every request is recorded with its headers.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class TTestHttpServer : public QObject {
    Q_OBJECT
public:
    struct TRoute {
        int Status = 200;
        QByteArray Body;
        QString BodyFile;             // served from this file instead of Body
        qint64 AnnouncedLength = -1;  // Content-Length sent; -1: the body's size
        bool OmitLength = false;      // no Content-Length; the end of the body is the close
        qint64 CloseAfter = -1;       // closes the connection after this many body bytes
        bool StayOpenAfterCut = false;  // with CloseAfter: keeps the connection open instead
        bool NoAnswer = false;        // reads the request and never answers
        int ChunkBytes = 0;           // with ChunkDelayMs: sends the body in slices...
        int ChunkDelayMs = 0;         // ...this far apart
    };
    struct TRequest {
        QByteArray Method;
        QString Path;
        QHash<QByteArray, QByteArray> Headers;  // names lower-cased
    };

    explicit TTestHttpServer(QObject* parent = nullptr);
    ~TTestHttpServer() override;
    bool Listen();
    quint16 Port() const { return server_.serverPort(); }
    QString BaseUrl() const;  // http://127.0.0.1:<port>/

    void Route(const QString& path, const TRoute& route) { routes_.insert(path, route); }
    void Serve(const QString& path, const QByteArray& body) { TRoute r; r.Body = body; Route(path, r); }
    void ServeFile(const QString& path, const QString& file) { TRoute r; r.BodyFile = file; Route(path, r); }

    QList<TRequest> Requests;
    QStringList RequestedPaths() const;

signals:
    void requested(const QString& path);

private:
    void onConnection();
    void answer(QTcpSocket* socket, const TRequest& request);
    void sendSlowly(QTcpSocket* socket, QByteArray rest, int chunk, int delayMs, bool close);

    QTcpServer server_;
    QHash<QString, TRoute> routes_;
};
