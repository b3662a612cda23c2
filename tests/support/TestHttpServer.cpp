/*
 * Answers the routes of the test server: each accepted socket gathers bytes until a blank line
 * ends a request head, which is parsed into method, path and lower-cased headers, recorded,
 * signalled and answered from the route table. answer() builds the status line and headers, may
 * cut the body, then writes it at once or hands it to sendSlowly(), which writes one slice per
 * timer tick. Bytes after a head stay in that socket's buffer as the start of its next request.
 */
#include "TestHttpServer.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TTestHttpServer::TTestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &TTestHttpServer::onConnection);
}

TTestHttpServer::~TTestHttpServer() = default;

bool TTestHttpServer::Listen()
{
    // Port 0 lets the system pick a free port, which Port() and BaseUrl() then report.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString TTestHttpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port());
}

QStringList TTestHttpServer::RequestedPaths() const
{
    QStringList paths;
    for (const TRequest& r : Requests)
        paths.append(r.Path);
    return paths;
}

void TTestHttpServer::onConnection()
{
    // One newConnection signal may stand for several sockets, so all pending ones are taken.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer per socket, kept alive by the lambda that captures it for as long as the
        // connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // For "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" end is 24; splitting at '\n' leaves a
            // trailing '\r' that trimmed() removes.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Drops the head and its 4-byte terminator; any bytes after it wait for the next head.
            buffer->remove(0, end + 4);
            TRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.Method = first.value(0);
            request.Path = QString::fromUtf8(first.value(1));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // colon > 0 skips lines with no header name; the value is everything after the
                // first colon.
                if (colon > 0)
                    request.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Recorded before answering, so a NoAnswer route still shows up in Requests.
            Requests.append(request);
            emit requested(request.Path);
            answer(socket, request);
        });
    }
}

void TTestHttpServer::answer(QTcpSocket* socket, const TRequest& request)
{
    // Exact path match; an unknown path gets 404 with body "not here".
    const auto it = routes_.constFind(request.Path);
    TRoute route;
    if (it == routes_.constEnd()) {
        route.Status = 404;
        route.Body = "not here";
    } else {
        route = *it;
    }
    if (route.NoAnswer)
        return;
    QByteArray body = route.Body;
    // A BodyFile that cannot be opened leaves Body to be sent.
    if (!route.BodyFile.isEmpty()) {
        QFile file(route.BodyFile);
        if (file.open(QIODevice::ReadOnly))
            body = file.readAll();
    }
    const char* reason = route.Status == 200 ? "OK" : route.Status == 404 ? "Not Found" : route.Status == 500 ? "Internal Server Error" : "Status";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/zip\r\nConnection: close\r\n";
    if (!route.OmitLength)
        head += "Content-Length: " + QByteArray::number(route.AnnouncedLength >= 0 ? route.AnnouncedLength : body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    bool close = !route.StayOpenAfterCut;
    // CloseAfter 3 on "abcdef" sends "abc" and closes, unless StayOpenAfterCut keeps the socket
    // open.
    if (route.CloseAfter >= 0)
        body = body.left(route.CloseAfter);
    // Slices are used only when both ChunkBytes and ChunkDelayMs are positive.
    if (route.ChunkBytes > 0 && route.ChunkDelayMs > 0)
        return sendSlowly(socket, body, route.ChunkBytes, route.ChunkDelayMs, close);
    socket->write(body);
    if (close)
        socket->disconnectFromHost();  // after the data is written
}

void TTestHttpServer::sendSlowly(QTcpSocket* socket, QByteArray rest, int chunk, int delayMs, bool close)
{
    // The socket is deleted on disconnect, so the pending timer must see whether it still exists.
    QPointer<QTcpSocket> guard(socket);
    socket->write(rest.left(chunk));
    // qMin covers a last slice shorter than chunk: 10 bytes with chunk 4 go out as 4, 4 and 2.
    rest.remove(0, qMin<qsizetype>(chunk, rest.size()));
    if (rest.isEmpty()) {
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // Each tick sends the next slice; the chain stops once the socket is gone or no longer
    // connected.
    QTimer::singleShot(delayMs, this, [this, guard, rest, chunk, delayMs, close] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            sendSlowly(guard, rest, chunk, delayMs, close);
    });
}
