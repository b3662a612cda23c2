/*
 * Answers Alpaca requests over loopback TCP and discovery datagrams over loopback UDP, with all
 * device state in public fields that tests set and read directly. Each connection keeps its own
 * byte buffer. Serve cuts complete HTTP requests out of that buffer and logs them. Answer applies
 * any fault for the member, and Reply handles the device endpoints and mutates the fields. Nothing
 * runs between requests: slews and exposures finish only when UpdateMotion runs at the start of a
 * later reply. Every answer comes from a signal handler, so the test must spin a Qt event loop.
 */
#pragma once
// A small ASCOM Alpaca server for the device tests, on 127.0.0.1: one telescope, one camera
// and one filter wheel (device number 0 each), the management list of devices, and the UDP
// discovery answer. It follows the published Alpaca API: GET reads with query parameters,
// PUT writes with form parameters, answers as JSON with Value, ErrorNumber, ErrorMessage
// and the transaction ids.
//
// Faults can be put on any member: a device error (ErrorNumber and message), an HTTP error
// with a text body, a slow answer, or a connection closed without an answer. Every request
// is logged.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <functional>
#include <memory>

// Fields are public so a test can arrange device state and faults before a client connects, then
// inspect Log afterwards; construction binds free ports at once.
class TAlpacaTestServer {
public:
    // One entry per parsed HTTP request, logged before any fault applies, so dropped and delayed
    // requests appear too.
    struct Request {
        QString Verb;
        QString Path;    // "/api/v1/telescope/0/connected"
        // Param looks names up case-insensitively, but code reading Params directly must use the
        // sender's exact case.
        QMap<QString, QString> Params;  // names as sent
        qint64 AtMs = 0; // since the server started
    };
    // Answer checks these fields in a fixed order: Drop, then DelayMs, then HttpStatus, then
    // ErrorNumber. Times counts down on each hit, and at 0 the fault is skipped. For example,
    // Times = 2 faults the first two requests and answers the third normally.
    struct Fault {
        int ErrorNumber = 0;
        QString ErrorMessage;
        int HttpStatus = 0;      // e.g. 400, with HttpBody
        QString HttpBody;
        // Delays only when ErrorNumber and HttpStatus are both 0, and the late answer is the
        // ordinary Reply, built from the state at that later moment.
        int DelayMs = 0;         // answer this late
        bool Drop = false;       // close the connection without answering
        int Times = -1;          // how many requests it hits (-1: all)
    };

    // Device state.
    bool TelescopeConnected = false;
    bool Tracking = false;
    double RaHours = 5.5;
    double Dec = 20.0;
    double SiteLatitude = 45.5;
    double SiteLongitude = -7.25;
    // At -1 the equatorialsystem member falls through to the Not implemented error 0x400.
    int EquatorialSystem = -1;  // the telescope's epoch (ASCOM values); -1: not implemented
    // Slew duration in ms; the arrival is applied lazily by UpdateMotion on the first request
    // after SlewEndsAt.
    int SlewMs = 300;
    bool Slewing = false;
    double TargetRa = 0, TargetDec = 0;
    qint64 SlewEndsAt = 0;

    bool CameraConnected = false;
    int CameraXSize = 64, CameraYSize = 48;
    int BinX = 1, BinY = 1;
    // Subframe in binned pixels; startexposure checks only NumX*BinX and NumY*BinY against the
    // sensor size, so the start offsets are not part of that check.
    int NumX = 64, NumY = 48, StartX = 0, StartY = 0;
    double PixelSizeX = 5.2;
    int SensorType = 0;
    // Stays at the end time after the exposure finishes, which is what lets imageready and
    // imagearray tell a finished exposure from none or an aborted one.
    qint64 ExposureEndsAt = -1;  // -1 none
    bool Exposing = false;

    QStringList FilterNames{QStringLiteral("Red"), QStringLiteral("Green"),
                            QStringLiteral("FilterSlot3"), QStringLiteral("Blue")};
    // Changes as soon as a PUT arrives, but GET reports -1 until FilterArrivesAt.
    int FilterPosition = 0;
    qint64 FilterArrivesAt = 0;
    int FilterMoveMs = 150;
    // Only hides the wheel from the configureddevices list; the filterwheel endpoints still
    // answer.
    bool HasFilterWheel = true;

    QList<Request> Log;
    // For "/api/v1/telescope/0/rightascension", section 3 of the path gives
    // "telescope/0/rightascension", which is looked up here.
    QMap<QString, Fault> Faults;  // key: path below /api/v1/, e.g. "telescope/0/rightascension"

    TAlpacaTestServer()
    {
        clock_.start();
        // Port 0 asks for any free port, which Port() then reports for clients and for the
        // discovery answer.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The buffer lives in the lambda for the socket's lifetime, so requests split over
                // several reads are joined, and several requests in one read are all served.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    Serve(s, *buffer);
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        udp_.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&udp_, &QUdpSocket::readyRead, &udp_, [this] {
            while (udp_.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                // Sized to the pending datagram so the whole datagram is read in one call.
                QByteArray data(int(udp_.pendingDatagramSize()), '\0');
                udp_.readDatagram(data.data(), data.size(), &from, &port);
                // Other datagrams are read and ignored; a match gets the TCP port, sent back to
                // the sender's address and port.
                if (data.startsWith("alpacadiscovery1"))
                    udp_.writeDatagram(QStringLiteral("{\"AlpacaPort\":%1}").arg(Port()).toUtf8(),
                                       from, port);
            }
        });
    }

    int Port() const { return server_.serverPort(); }
    int DiscoveryPort() const { return udp_.localPort(); }
    // Milliseconds since construction; request times, slew ends, exposure ends and filter arrivals
    // all use this clock.
    qint64 Now() const { return clock_.elapsed(); }
    QString TelescopeId() const { return QStringLiteral("alpaca://127.0.0.1:%1/telescope/0").arg(Port()); }
    QString CameraId() const { return QStringLiteral("alpaca://127.0.0.1:%1/camera/0").arg(Port()); }

    // Matches on the path suffix, so member "connected" returns the connects of both telescope and
    // camera, while "telescope/0/connected" returns the telescope's alone.
    QList<Request> Requests(const QString& verb, const QString& member) const
    {
        QList<Request> out;
        for (const Request& r : Log)
            if (r.Verb == verb && r.Path.endsWith(QLatin1Char('/') + member))
                out.append(r);
        return out;
    }

private:
    // Loops over every complete request in the buffer. It returns, leaving partial bytes for the
    // next readyRead, when the blank line or the body is still missing.
    void Serve(QTcpSocket* s, QByteArray& buffer)
    {
        for (;;) {
            const int headerEnd = int(buffer.indexOf("\r\n\r\n"));
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            int length = 0;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            // With the header ending at 100 and a Content-Length of 20, the request needs 124
            // buffered bytes: the header, the 4-byte separator and the body.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            const QByteArray body = buffer.mid(headerEnd + 4, length);
            // Removing the consumed bytes before answering makes the next loop pass start at the
            // following request.
            buffer.remove(0, headerEnd + 4 + length);
            Request r;
            r.Verb = QString::fromLatin1(first.value(0));
            const QUrl url(QString::fromLatin1(first.value(1)));
            r.Path = url.path();
            r.AtMs = Now();
            // GET parameters come from the URL query and all other verbs from the body, which is
            // parsed as form data.
            const QUrlQuery query(r.Verb == QLatin1String("GET") ? url.query()
                                                                 : QString::fromUtf8(body));
            for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
                r.Params.insert(k, v);
            Log.append(r);
            Answer(s, r);
        }
    }

    void Send(QTcpSocket* s, int status, const QByteArray& type, const QByteArray& body)
    {
        // Only status 200 gets the reason "OK"; every other status gets "Error". Content-Length is
        // always set, and the connection stays open for further requests.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status)
            + (status == 200 ? " OK" : " Error") + "\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        s->write(head + body);
    }

    void Answer(QTcpSocket* s, const Request& r)
    {
        const QString member = r.Path.section(QLatin1Char('/'), 3);  // "telescope/0/x"
        auto fault = Faults.find(member);
        if (fault != Faults.end() && fault->Times != 0) {
            // Copied before Times is decremented, so this request still uses the fault's full
            // settings.
            Fault f = *fault;
            if (fault->Times > 0)
                --fault->Times;
            if (f.Drop) {
                s->abort();
                return;
            }
            if (f.DelayMs > 0 && f.ErrorNumber == 0 && f.HttpStatus == 0) {
                // The timer has the socket as its context, and the guard skips the reply if the
                // socket is gone by the time the delay ends.
                QPointer<QTcpSocket> guard(s);
                QTimer::singleShot(f.DelayMs, s, [this, guard, r] {
                    if (guard)
                        Reply(guard, r);
                });
                return;
            }
            if (f.HttpStatus) {
                Send(s, f.HttpStatus, "text/plain", f.HttpBody.toUtf8());
                return;
            }
            // Device errors go out with HTTP 200 and the error in the JSON body; the Value field
            // is left out.
            Json(s, r, QJsonValue(), f.ErrorNumber, f.ErrorMessage);
            return;
        }
        Reply(s, r);
    }

    // Omits Value when it is undefined or null, as in PUT acknowledgements and errors.
    // ClientTransactionID is echoed as an integer, 0 when absent. ServerTransactionID counts JSON
    // answers from 1.
    void Json(QTcpSocket* s, const Request& r, const QJsonValue& value, int error = 0,
              const QString& message = {})
    {
        QJsonObject o;
        if (!value.isUndefined() && !value.isNull())
            o.insert(QStringLiteral("Value"), value);
        o.insert(QStringLiteral("ClientTransactionID"),
                 r.Params.value(QStringLiteral("ClientTransactionID")).toInt());
        o.insert(QStringLiteral("ServerTransactionID"), ++serverTransaction_);
        o.insert(QStringLiteral("ErrorNumber"), error);
        o.insert(QStringLiteral("ErrorMessage"), message);
        Send(s, 200, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // Linear, case-insensitive search; a missing name yields an empty string, which converts to 0
    // and never equals "true".
    QString Param(const Request& r, const QString& name) const
    {
        for (auto it = r.Params.begin(); it != r.Params.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value();
        return {};
    }

    void Reply(QTcpSocket* s, const Request& r)
    {
        const QString member = r.Path.section(QLatin1Char('/'), 3);
        const bool put = r.Verb == QLatin1String("PUT");
        auto ok = [&](const QJsonValue& v = QJsonValue()) { Json(s, r, v); };
        // 0x407 is the device error number this server uses for members read while disconnected.
        auto notConnected = [&] { Json(s, r, QJsonValue(), 0x407, QStringLiteral("Not connected")); };
        // Management requests are matched on the whole path, because their path has no device
        // member under /api/v1/.
        if (r.Path == QLatin1String("/management/v1/configureddevices")) {
            QJsonArray list;
            list.append(QJsonObject{{"DeviceName", "Test Telescope"}, {"DeviceType", "Telescope"},
                                    {"DeviceNumber", 0}, {"UniqueID", "t0"}});
            list.append(QJsonObject{{"DeviceName", "Test Camera"}, {"DeviceType", "Camera"},
                                    {"DeviceNumber", 0}, {"UniqueID", "c0"}});
            if (HasFilterWheel)
                list.append(QJsonObject{{"DeviceName", "Test Wheel"}, {"DeviceType", "FilterWheel"},
                                        {"DeviceNumber", 0}, {"UniqueID", "f0"}});
            ok(list);
            return;
        }
        // Runs before any device member is answered, so reads see slews and exposures whose end
        // time has passed.
        UpdateMotion();
        if (member.startsWith(QLatin1String("telescope/0/"))) {
            const QString m = member.mid(12);
            // Connected is the only telescope member answered while disconnected; every other
            // member below it needs TelescopeConnected.
            if (m == QLatin1String("connected")) {
                if (put)
                    TelescopeConnected = Param(r, QStringLiteral("Connected")) == QLatin1String("true");
                ok(put ? QJsonValue() : QJsonValue(TelescopeConnected));
                return;
            }
            if (!TelescopeConnected) {
                notConnected();
                return;
            }
            if (m == QLatin1String("tracking")) {
                if (put)
                    Tracking = Param(r, QStringLiteral("Tracking")) == QLatin1String("true");
                ok(put ? QJsonValue() : QJsonValue(Tracking));
            } else if (m == QLatin1String("rightascension")) {
                ok(RaHours);
            } else if (m == QLatin1String("declination")) {
                ok(Dec);
            } else if (m == QLatin1String("equatorialsystem") && EquatorialSystem >= 0) {
                ok(EquatorialSystem);
            } else if (m == QLatin1String("sitelatitude")) {
                ok(SiteLatitude);
            } else if (m == QLatin1String("sitelongitude")) {
                ok(SiteLongitude);
            } else if (m == QLatin1String("slewing")) {
                ok(Slewing);
            } else if (m == QLatin1String("slewtocoordinatesasync")) {
                TargetRa = Param(r, QStringLiteral("RightAscension")).toDouble();
                TargetDec = Param(r, QStringLiteral("Declination")).toDouble();
                Slewing = true;
                SlewEndsAt = Now() + SlewMs;
                ok();
            } else if (m == QLatin1String("synctocoordinates")) {
                RaHours = Param(r, QStringLiteral("RightAscension")).toDouble();
                Dec = Param(r, QStringLiteral("Declination")).toDouble();
                ok();
            } else if (m == QLatin1String("abortslew")) {
                Slewing = false;
                ok();
            } else {
                Json(s, r, QJsonValue(), 0x400, QStringLiteral("Not implemented"));
            }
            return;
        }
        if (member.startsWith(QLatin1String("camera/0/"))) {
            const QString m = member.mid(9);
            if (m == QLatin1String("connected")) {
                if (put)
                    CameraConnected = Param(r, QStringLiteral("Connected")) == QLatin1String("true");
                ok(put ? QJsonValue() : QJsonValue(CameraConnected));
                return;
            }
            if (!CameraConnected) {
                notConnected();
                return;
            }
            // Keys are the lowercase member names. The PUT parameter name is chosen in CamelCase,
            // although Param would match any case.
            QMap<QString, int*> ints{{"binx", &BinX}, {"biny", &BinY}, {"numx", &NumX},
                                     {"numy", &NumY}, {"startx", &StartX}, {"starty", &StartY}};
            if (ints.contains(m)) {
                if (put) {
                    const QString name = m == QLatin1String("binx") ? "BinX" : m == QLatin1String("biny") ? "BinY"
                        : m == QLatin1String("numx") ? "NumX" : m == QLatin1String("numy") ? "NumY"
                        : m == QLatin1String("startx") ? "StartX" : "StartY";
                    *ints[m] = Param(r, name).toInt();
                    ok();
                } else {
                    ok(*ints[m]);
                }
            } else if (m == QLatin1String("cameraxsize")) {
                ok(CameraXSize);
            } else if (m == QLatin1String("cameraysize")) {
                ok(CameraYSize);
            } else if (m == QLatin1String("pixelsizex")) {
                ok(PixelSizeX);
            } else if (m == QLatin1String("sensortype")) {
                ok(SensorType);
            } else if (m == QLatin1String("startexposure")) {
                // BinX = 2 with NumX = 40 needs 80 columns, which exceeds the 64 of CameraXSize
                // and gives error 0x401.
                if (NumX * BinX > CameraXSize || NumY * BinY > CameraYSize) {
                    Json(s, r, QJsonValue(), 0x401, QStringLiteral("Subframe outside the sensor"));
                    return;
                }
                Exposing = true;
                // Duration is read in seconds, so 1.5 ends the exposure 1500 ms from now.
                ExposureEndsAt = Now() + qint64(Param(r, QStringLiteral("Duration")).toDouble() * 1000);
                ok();
            } else if (m == QLatin1String("imageready")) {
                ok(!Exposing && ExposureEndsAt >= 0);
            } else if (m == QLatin1String("camerastate")) {
                // Reports 2 while exposing and 0 otherwise, with no other camera states.
                ok(Exposing ? 2 : 0);
            } else if (m == QLatin1String("abortexposure")) {
                Exposing = false;
                ExposureEndsAt = -1;
                ok();
            } else if (m == QLatin1String("imagearray")) {
                if (Exposing || ExposureEndsAt < 0) {
                    Json(s, r, QJsonValue(), 0x40B, QStringLiteral("No image"));
                    return;
                }
                // The outer array runs over x and the inner one over y, and pixel (3, 2) has the
                // value 1000 + 3 + 200 = 1203. This answer is sent without transaction ids.
                QJsonArray columns;
                for (int x = 0; x < NumX; ++x) {
                    QJsonArray column;
                    for (int y = 0; y < NumY; ++y)
                        column.append(1000 + x + 100 * y);
                    columns.append(column);
                }
                QJsonObject o{{"Type", 2}, {"Rank", 2}, {"Value", columns},
                              {"ErrorNumber", 0}, {"ErrorMessage", ""}};
                Send(s, 200, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact));
            } else {
                Json(s, r, QJsonValue(), 0x400, QStringLiteral("Not implemented"));
            }
            return;
        }
        if (member.startsWith(QLatin1String("filterwheel/0/"))) {
            // The filter wheel has no connected member and answers without any connection check.
            const QString m = member.mid(14);
            if (m == QLatin1String("names")) {
                ok(QJsonArray::fromStringList(FilterNames));
            } else if (m == QLatin1String("position")) {
                if (put) {
                    FilterPosition = Param(r, QStringLiteral("Position")).toInt();
                    FilterArrivesAt = Now() + FilterMoveMs;
                    ok();
                } else {
                    ok(Now() < FilterArrivesAt ? -1 : FilterPosition);
                }
            } else {
                Json(s, r, QJsonValue(), 0x400, QStringLiteral("Not implemented"));
            }
            return;
        }
        // Paths outside the three devices and the management list get HTTP 400 with a plain-text
        // body.
        Send(s, 400, "text/plain", "Unknown device");
    }

    // A finished slew jumps straight to the target; a finished exposure only clears Exposing and
    // keeps ExposureEndsAt.
    void UpdateMotion()
    {
        if (Slewing && Now() >= SlewEndsAt) {
            Slewing = false;
            RaHours = TargetRa;
            Dec = TargetDec;
        }
        if (Exposing && Now() >= ExposureEndsAt)
            Exposing = false;
    }

    QTcpServer server_;
    QUdpSocket udp_;
    QElapsedTimer clock_;
    int serverTransaction_ = 0;
};
