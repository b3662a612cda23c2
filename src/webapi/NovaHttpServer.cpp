/*
 * Answers web API calls over HTTP. A guarded TCP listener sits under the HTTP server and answers
 * requests over the size limit with 413 before the server parses them. Each accepted request goes
 * through Answer, which parses the body, checks the session and dispatches by path to Login,
 * Upload, Submission, Job or File. These add or look up jobs in the shared TNovaJobs and return a
 * TAnswer that handleRequest writes out. Login alone creates sessions, kept in sessions_ as
 * session id to API key for the server's lifetime. Listen has to succeed before any request
 * arrives.
 */
#include "webapi/NovaHttpServer.h"

#include "webapi/NovaJobs.h"
#include "webapi/NovaRequest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace {

// Watches what a connection sends, ahead of the HTTP server. A request whose declared
// length, or whose bytes, pass the limit is answered 413 at once; the rest of it is read
// and dropped (never kept), so that the client, which sends its whole body before it
// reads, still finds the answer; then the connection is closed.
struct TGuardState {
    qint64 Received = 0;     // bytes of the current request
    QByteArray Head;         // its first bytes, up to the end of the headers
    qint64 Expected = -1;    // headers + Content-Length, once known
    // Once set for a connection it stays set, and every later byte is read and dropped.
    bool Refused = false;
};

// The length of the whole request: headers through the blank line plus Content-Length. It is -1
// while the blank line has not arrived or the length does not parse. Example: a blank line at
// index 200 with Content-Length 1000 gives 200 + 4 + 1000 = 1204; without Content-Length it is
// just 204.
qint64 expectedLength(const QByteArray& head)
{
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    // Splitting on '\n' leaves a '\r' that trimmed() removes, and the header name is compared in
    // lower case.
    for (const QByteArray& line : head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok && length >= 0 ? end + 4 + length : -1;
        }
    }
    return end + 4;
}

void refuse(QTcpSocket* socket, qint64 limit)
{
    // The limit is shown in whole megabytes by integer division, so the 64 KB of room added in
    // Listen drops out.
    const QByteArray body = QJsonDocument(QJsonObject{
                                              {"status", "error"},
                                              {"errormessage", QStringLiteral("the request is larger than the "
                                                                              "service takes (%1 MB)")
                                                                   .arg(limit / (1024 * 1024))}})
                                .toJson(QJsonDocument::Compact);
    // Written straight to the socket, past the HTTP server, with Connection: close so the client
    // expects nothing more on this connection.
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nConnection: close\r\n"
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

void guardSocket(QTcpSocket* socket, qint64 limit)
{
    // One state per socket, shared by both handlers below and alive as long as either of them.
    auto state = std::make_shared<TGuardState>();
    // Connected before the HTTP server's own handler, so it sees the bytes first; the
    // server has read everything before, so what is available now is new.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, state, limit] {
        TGuardState& s = *state;
        const qint64 available = socket->bytesAvailable();
        // The head is collected with peek, which leaves the bytes for the HTTP server, until
        // Expected is known or 64 KB is reached. Headers that do not end within 64 KB leave
        // Expected at -1, so only Received can trigger a refusal.
        if (s.Expected < 0 && s.Head.size() < 64 * 1024) {
            s.Head += socket->peek(qMin<qint64>(available, 64 * 1024 - s.Head.size()));
            s.Expected = expectedLength(s.Head);
        }
        // Every byte that arrives is counted, whether or not it was peeked into Head.
        s.Received += available;
        // Example: with a limit of 10 MB, headers announcing 50 MB are refused on the first
        // readyRead, before any of the body arrives.
        if (!s.Refused && (s.Received > limit || s.Expected > limit)) {
            s.Refused = true;
            refuse(socket, limit);
        }
        if (!s.Refused)
            return;
        // Draining the socket leaves nothing for the HTTP server's handler to read.
        socket->read(available);
        // The connection is closed once the whole declared request has arrived, or at once when
        // its length is unknown.
        if (s.Expected < 0 || s.Received >= s.Expected)
            socket->disconnectFromHost();
    });
    // On a connection that was not refused, any write starts the count afresh, so the next request
    // on the same connection is measured from zero.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [state] {
        if (!state->Refused)
            *state = TGuardState{};
    });
}

class TGuardedServer : public QTcpServer {
public:
    TGuardedServer(qint64 limit, QObject* parent) : QTcpServer(parent), limit_(limit) {}
    // Each socket the HTTP server takes from this listener is guarded before the server connects
    // its own handlers.
    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = QTcpServer::nextPendingConnection();
        if (socket)
            guardSocket(socket, limit_);
        return socket;
    }

private:
    qint64 limit_;
};

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorJson(const QString& message)
{
    return json({{"status", "error"}, {"errormessage", message}});
}

// The milliseconds are followed by three zeros to make six fraction digits.
QString timeText(const QDateTime& time)
{
    // As the public service prints its times; "None" for one that has not come.
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")) : QStringLiteral("None");
}

QString stateText(const TNovaJob& job)
{
    switch (job.State) {
    case TNovaJob::TState::Success: return QStringLiteral("success");
    case TNovaJob::TState::Failure: return QStringLiteral("failure");
    // Solving, and any value not listed above, reads "solving".
    case TNovaJob::TState::Solving: break;
    }
    return QStringLiteral("solving");
}

QJsonObject calibrationJson(const TNovaCalibration& c)
{
    return {{"ra", c.Ra},           {"dec", c.Dec},
            {"radius", c.Radius},   {"pixscale", c.PixScale},
            {"orientation", c.Orientation}, {"parity", c.Parity}};
}

// The first header whose name matches case-insensitively, read as Latin-1; empty when there is
// none.
QString headerValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    return {};
}

}  // namespace

// Splits on commas and whitespace with empty pieces dropped, so "a, b  c," gives three keys.
QStringList NovaKeysOf(const QString& setting)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return setting.split(separators, Qt::SkipEmptyParts);
}

TNovaHttpServer::TNovaHttpServer(TNovaJobs& jobs, const TNovaAccess& access, QObject* parent)
    : QAbstractHttpServer(parent), jobs_(jobs), access_(access)
{
}

TExpected<quint16> TNovaHttpServer::Listen(const QHostAddress& address, quint16 port)
{
    // Without keys only a loopback address may be used.
    if (access_.Keys.isEmpty() && !address.isLoopback())
        return TExpected<quint16>::Failure(
            QStringLiteral("Without an API key the service answers only on this computer (127.0.0.1 or ::1); "
                           "set one (orvane /sfset ApiKeys=...) to listen on %1")
                .arg(address.toString()));
    // The image, and room for the request line, headers and the multipart frame.
    auto* server = new TGuardedServer(access_.MaxUploadBytes + 64 * 1024, this);
    // On failure the listener is deleted and its error returned. On success it is bound to the
    // HTTP server and owned by this object as its parent.
    if (!server->listen(address, port)) {
        const QString why = server->errorString();
        delete server;
        return TExpected<quint16>::Failure(why);
    }
    bind(server);
    // The port actually bound, which is the one chosen by the system when port 0 was asked for.
    return server->serverPort();
}

bool TNovaHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Every request goes through Answer. Returning true marks it handled, so it never reaches
    // missingHandler.
    const TAnswer answer = Answer(request);
    makeResponder(request, socket)
        .write(answer.Body, answer.Type, static_cast<QHttpServerResponder::StatusCode>(answer.Status));
    return true;
}

void TNovaHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket)
        .write(errorJson(QStringLiteral("no such address")), "application/json",
               QHttpServerResponder::StatusCode::NotFound);
}

TNovaHttpServer::TAnswer TNovaHttpServer::Answer(const QHttpServerRequest& request)
{
    static const QRegularExpression jobPath(
        QStringLiteral("^/api/jobs/(\\d{1,9})(?:/(calibration|info|tags|machine_tags|objects_in_field|annotations))?$"));
    static const QRegularExpression submissionPath(QStringLiteral("^/api/submissions/(\\d{1,9})$"));
    static const QRegularExpression filePath(QStringLiteral("^/(wcs_file|new_fits_file)/(\\d{1,9})$"));
    // The path is percent-decoded and trailing slashes trimmed, so "/api/jobs/12/" matches as
    // "/api/jobs/12" while "/" stays "/".
    QString path = QUrl::fromPercentEncoding(request.url().path(QUrl::FullyEncoded).toUtf8());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The body is parsed before dispatch. Unparsable JSON is answered as an error in the body with
    // status 200, as are the other call errors below.
    const TNovaRequest call =
        ParseNovaRequest(headerValue(request, "Content-Type").toLatin1(), request.body(), request.query());
    const QString querySession = request.query().queryItemValue(QStringLiteral("session"));
    if (call.HasJson && !call.JsonError.isEmpty())
        return {200, errorJson(call.JsonError)};

    // Login needs no session.
    if (path == QLatin1String("/api/login"))
        return Login(call);
    const bool upload = path == QLatin1String("/api/upload");
    const bool urlUpload = path == QLatin1String("/api/url_upload");
    // Upload calls always need a session; other calls need one only when keys are set.
    if (const QString refusal = SessionRefusal(call, querySession, upload || urlUpload); !refusal.isEmpty())
        return {200, errorJson(refusal)};
    if (upload || urlUpload)
        return Upload(call, request.remoteAddress(), urlUpload);
    // At most nine digits, so every captured id fits in an int.
    if (const QRegularExpressionMatch m = submissionPath.match(path); m.hasMatch())
        return Submission(m.captured(1).toInt());
    if (const QRegularExpressionMatch m = jobPath.match(path); m.hasMatch())
        return Job(m.captured(1).toInt(), m.captured(2));
    if (const QRegularExpressionMatch m = filePath.match(path); m.hasMatch())
        return File(m.captured(2).toInt(), m.captured(1) == QLatin1String("wcs_file"));
    return {404, errorJson("no such address: " + path)};
}

QString TNovaHttpServer::SessionRefusal(const TNovaRequest& call, const QString& querySession, bool required) const
{
    // The session comes from the JSON first, then from the query's "session" item.
    QString session = call.Json.value(QLatin1String("session")).toString();
    if (session.isEmpty())
        session = querySession;
    const bool keysSet = !access_.Keys.isEmpty();
    // Without keys, calls other than uploads are answered without a session.
    if (!keysSet && !required)
        return {};
    if (session.isEmpty())
        return keysSet ? QStringLiteral("this service needs an API key: log in (api/login) and send the session "
                                        "with every call")
                       : QStringLiteral("no \"session\" in JSON.");
    const auto it = sessions_.constFind(session);
    // The session must have come from Login. With keys set, the key it logged in with must also be
    // one of them.
    if (it == sessions_.constEnd() || (keysSet && !access_.Keys.contains(*it)))
        return "no session with key \"" + session + "\"";
    return {};
}

TNovaHttpServer::TAnswer TNovaHttpServer::Login(const TNovaRequest& call)
{
    if (!call.HasJson)
        return {200, errorJson(QStringLiteral("no json"))};
    const QJsonValue key = call.Json.value(QLatin1String("apikey"));
    if (!key.isString() || key.toString().isEmpty())
        return {200, errorJson(QStringLiteral("need \"apikey\""))};
    // Without keys any non-empty apikey is accepted.
    if (!access_.Keys.isEmpty() && !access_.Keys.contains(key.toString()))
        return {200, errorJson(QStringLiteral("bad apikey"))};
    // 16 bytes from the system generator, filled as four 32-bit words, become a 32-character hex
    // session id.
    QByteArray random(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QString session = QString::fromLatin1(random.toHex());
    // Sessions never expire, and one key can hold several.
    sessions_.insert(session, key.toString());
    return {200, json({{"status", "success"}, {"message", "authenticated user: orvane"}, {"session", session}})};
}

TNovaHttpServer::TAnswer TNovaHttpServer::Upload(const TNovaRequest& call, const QHostAddress& peer, bool fromUrl)
{
    if (!call.HasJson)
        return {200, errorJson(QStringLiteral("no json"))};
    QByteArray image;
    QString name;
    if (fromUrl) {
        const QString url = call.Json.value(QLatin1String("url")).toString();
        const QUrl address(url);
        if (!address.isLocalFile())
            return {200, errorJson("only file:// addresses are read by this service, not \"" + url + "\"")};
        // A file of this computer is read for a caller on this computer only.
        if (!peer.isLoopback())
            return {200, errorJson(QStringLiteral("file:// addresses are read only for callers on this computer"))};
        QFile file(address.toLocalFile());
        // isFile rejects missing paths and directories.
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            return {200, errorJson("cannot read " + address.toLocalFile())};
        // The size is checked before reading, so an over-large file is never loaded. This case and
        // the one below answer 413, where the other errors answer 200.
        if (file.size() > access_.MaxUploadBytes)
            return {413, errorJson(QStringLiteral("the file is larger than the service takes (%1 MB)")
                                       .arg(access_.MaxUploadBytes / (1024 * 1024)))};
        image = file.readAll();
        name = QFileInfo(file).fileName();
    } else {
        if (!call.HasFile)
            return {200, errorJson(QStringLiteral("no file part in the upload (a multipart/form-data part "
                                                  "named \"file\")"))};
        if (call.File.size() > access_.MaxUploadBytes)
            return {413, errorJson(QStringLiteral("the file is larger than the service takes (%1 MB)")
                                       .arg(access_.MaxUploadBytes / (1024 * 1024)))};
        image = call.File;
        name = call.FileName;
    }
    // A failure from the job store goes back as its message. The hash is the SHA-1 of the stored
    // bytes in hex.
    const TExpected<int> id = jobs_.Add(image, name, call.Json);
    if (id.Failed())
        return {200, errorJson(id.Error())};
    return {200, json({{"status", "success"},
                       {"subid", *id},
                       {"hash", QString::fromLatin1(
                                    QCryptographicHash::hash(image, QCryptographicHash::Sha1).toHex())}})};
}

TNovaHttpServer::TAnswer TNovaHttpServer::Submission(int id) const
{
    const TNovaJob* job = jobs_.Find(id);
    if (!job)
        return {404, errorJson(QStringLiteral("no submission %1").arg(id))};
    QJsonArray calibrations;
    // A solved job lists one [job, calibration] pair, both equal to the submission id, because
    // submission, job and calibration share one number.
    if (job->Calibration)
        calibrations.append(QJsonArray{id, id});
    // The submission becomes its job at once.
    return {200, json({{"user", 1},
                       {"processing_started", timeText(job->Submitted)},
                       {"processing_finished", timeText(job->Submitted)},
                       {"user_images", QJsonArray{id}},
                       {"images", QJsonArray{id}},
                       {"jobs", QJsonArray{id}},
                       {"job_calibrations", calibrations}})};
}

TNovaHttpServer::TAnswer TNovaHttpServer::Job(int id, const QString& what) const
{
    const TNovaJob* job = jobs_.Find(id);
    if (!job)
        return {404, errorJson(QStringLiteral("no job %1").arg(id))};
    // An empty sub-path asks for the status; error_message is added only when the job has a
    // message.
    if (what.isEmpty()) {
        QJsonObject status{{"status", stateText(*job)}};
        if (!job->Message.isEmpty())
            status.insert("error_message", job->Message);
        return {200, json(status)};
    }
    if (what == QLatin1String("calibration")) {
        // A job without a calibration answers status 200 with an "error" field rather than an
        // error status.
        if (!job->Calibration)
            return {200, json({{"error", QStringLiteral("no calibration data available for job %1").arg(id)}})};
        return {200, json(calibrationJson(*job->Calibration))};
    }
    if (what == QLatin1String("info")) {
        QJsonObject info{{"objects_in_field", QJsonArray()},
                         {"machine_tags", QJsonArray()},
                         {"tags", QJsonArray()},
                         {"status", stateText(*job)},
                         {"original_filename", job->OriginalName}};
        if (job->Calibration)
            info.insert("calibration", calibrationJson(*job->Calibration));
        if (!job->Message.isEmpty())
            info.insert("error_message", job->Message);
        return {200, json(info)};
    }
    // Tags, objects and annotations: this service names no objects.
    const QString key = what == QLatin1String("annotations") ? what : what == QLatin1String("objects_in_field")
                                                                          ? what
                                                                          : QStringLiteral("tags");
    // "annotations" and "objects_in_field" keep their own key; "tags" and "machine_tags" both
    // answer under "tags". The array is always empty.
    return {200, json({{key, QJsonArray()}})};
}

TNovaHttpServer::TAnswer TNovaHttpServer::File(int id, bool wcs) const
{
    const TNovaJob* job = jobs_.Find(id);
    if (!job)
        return {404, errorJson(QStringLiteral("no job %1").arg(id))};
    // Files are served only for solved jobs; any other state is answered 404 and named.
    if (job->State != TNovaJob::TState::Success)
        return {404, errorJson(QStringLiteral("job %1 has no solution (%2)").arg(id).arg(stateText(*job)))};
    QFile file(wcs ? job->WcsFile : job->NewFitsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {500, errorJson("cannot read " + file.fileName())};
    // The whole file is read into the response body.
    return {200, file.readAll(), "application/fits"};
}
