/*
 * Turns calls on the program's mount and camera interfaces into HTTP requests to an Alpaca server,
 * and turns the JSON answers back into device replies. Each member read or write goes through
 * Request. Request builds the URL from the device id and appends the client and transaction ids.
 * GET parameters go in the query and PUT parameters in a form body. The reply then ends through
 * ParseAnswer and an optional converter. The camera also runs operations that take several
 * requests (frame, filter names, filter move) on one outer reply, and it caches the number of the
 * server's filter wheel between calls.
 */
#include "devices/AlpacaDriver.h"

#include "platform/LateBound.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <utility>
#include <cmath>

namespace {
// Joins the pairs in the given order with '&' and percent-encodes names and values; an empty list
// gives an empty body. For example {("Duration","2.5"),("Light","true")} becomes
// "Duration=2.5&Light=true", and a space inside a value becomes %20.
QByteArray formBody(const QList<QPair<QString, QString>>& params)
{
    QByteArray body;
    for (const auto& [name, value] : params) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}
}  // namespace

// The factories hand the drivers out only through the generic mount and camera interface types.
std::unique_ptr<TMountDriver> CreateAlpacaMount(const TDeviceId& id)
{
    return std::make_unique<TAlpacaTelescope>(id);
}

std::unique_ptr<TCameraDriver> CreateAlpacaCamera(const TDeviceId& id)
{
    return std::make_unique<TAlpacaCamera>(id);
}

TAlpacaDriver::TAlpacaDriver(const TDeviceId& id, QObject* parent)
    : TDeviceDriver(parent), id_(id)
{
    // Answers come from one device on the local network; a proxy would only be in the way.
    network_.setProxy(QNetworkProxy::NoProxy);
}

// Drawn once per process on the first call and then shared by every driver. bounded's upper limit
// is exclusive, which keeps 65536 out and 0 is below the lower limit.
quint32 TAlpacaDriver::ClientId()
{
    static const quint32 id = QRandomGenerator::global()->bounded(1u, 65536u);
    return id;
}

// One counter for all drivers in the process, starting at 1. The atomic post-increment gives each
// caller a distinct value, even across threads.
quint32 TAlpacaDriver::NextTransactionId()
{
    static std::atomic<quint32> next{1};
    return next++;
}

// Seventeen significant digits let any double pass through the text unchanged. The 'g' format
// switches to exponent form only for very large or very small values.
QString TAlpacaDriver::Number(double value)
{
    return QString::number(value, 'g', 17);
}

QString TAlpacaDriver::Flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// GET and PUT both use the CallMs time-out and label the reply with the member's name, so a
// failure reads like "Tracking at <address>".
TDeviceReply* TAlpacaDriver::GetMember(const QString& member)
{
    return Request("GET", DevicePath(member), {}, Timeouts.CallMs, member);
}

TDeviceReply* TAlpacaDriver::PutMember(const QString& member, const Params& params)
{
    return Request("PUT", DevicePath(member), params, Timeouts.CallMs, member);
}

// The Connect of both the telescope and the camera ends up here.
TDeviceReply* TAlpacaDriver::ConnectDevice()
{
    return PutMember(QStringLiteral("Connected"), {{QStringLiteral("Connected"), Flag(true)}});
}

// Alpaca paths use lowercase member names. For example, device type "telescope", number 0 and
// member "SlewToCoordinatesAsync" give /api/v1/telescope/0/slewtocoordinatesasync. The device type
// is inserted as id_ stores it.
QString TAlpacaDriver::DevicePath(const QString& member) const
{
    return QStringLiteral("/api/v1/%1/%2/%3")
        .arg(id_.DeviceType).arg(id_.DeviceNumber).arg(member.toLower());
}

// Checks three things in turn: the HTTP status, then that the body is a JSON object, then the
// object's ErrorNumber. Value is returned only when all three pass, and it is undefined when the
// answer has no Value key.
TExpected<QJsonValue> TAlpacaDriver::ParseAnswer(int httpStatus, const QByteArray& body)
{
    using TAnswer = TExpected<QJsonValue>;
    if (httpStatus != 200) {
        // Alpaca servers explain refused requests (400) and their own faults (500) in
        // plain text.
        const QString text = QString::fromUtf8(body.left(500)).trimmed();
        // Only the first 500 bytes of the body are kept, which keeps the message short. An empty
        // body falls back to the bare status, e.g. "The Alpaca server answered HTTP 404."
        return TAnswer::Failure(
            text.isEmpty() ? QStringLiteral("The Alpaca server answered HTTP %1.").arg(httpStatus)
                           : QStringLiteral("%1 (HTTP %2)").arg(text).arg(httpStatus));
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // A well-formed JSON array also fails here, since only an object can carry ErrorNumber and
    // Value.
    if (!doc.isObject())
        return TAnswer::Failure(QStringLiteral("The Alpaca server's answer is not JSON (%1).")
                                    .arg(parseError.errorString()));
    const QJsonObject object = doc.object();
    // A missing or non-numeric ErrorNumber reads as 0 and so counts as success.
    const int number = object.value(QStringLiteral("ErrorNumber")).toInt(0);
    if (number != 0) {
        const QString message = object.value(QStringLiteral("ErrorMessage")).toString().trimmed();
        // Positive codes are shown in hex, so 1025 gives "Alpaca error 0x401". Negative codes stay
        // decimal, so -3 gives "Alpaca error -3".
        const QString code = number > 0
            ? QStringLiteral("Alpaca error 0x%1").arg(QString::number(number, 16).toUpper())
            : QStringLiteral("Alpaca error %1").arg(number);
        // When the device sent a message it comes first, as in "<message> (Alpaca error 0x401)".
        return TAnswer::Failure(message.isEmpty() ? code
                                                  : QStringLiteral("%1 (%2)").arg(message, code));
    }
    return object.value(QStringLiteral("Value"));
}

// The Value's outer index is x, so the image arrives column by column; here it is repacked into
// one flat row-major vector, plane after plane. The shape comes from the first column and its
// first cell. Every later column and cell must match that shape or the whole conversion fails, and
// no partial image is returned.
TExpected<TImageArray> TAlpacaDriver::ImageArrayFromJson(const QJsonValue& value)
{
    using TImage = TExpected<TImageArray>;
    TImageArray image;
    const QJsonArray columns = value.toArray();
    if (columns.isEmpty() || !columns.first().isArray())
        return TImage::Failure(
            QStringLiteral("The camera's ImageArray is not an array of columns."));
    const int width = int(columns.size());
    const QJsonArray firstColumn = columns.first().toArray();
    const int height = int(firstColumn.size());
    // Only the first cell decides whether the image is planar. In a planar image, a later cell
    // that is not an array reads as an empty array and fails the plane-count check below.
    const bool planar = height > 0 && firstColumn.first().isArray();
    const int planes = planar ? int(firstColumn.first().toArray().size()) : 1;
    // With height 0, planar stays false through the short-circuit, so an array of empty columns
    // ends here and firstColumn.first() is never read.
    if (height == 0 || planes == 0)
        return TImage::Failure(QStringLiteral("The camera's ImageArray is empty."));
    image.Width = width;
    image.Height = height;
    image.Planes = planes;
    // Filled with zeros up front so each index below can be written directly. The size is
    // multiplied in size_t, e.g. 4000×3000×3 = 36,000,000 values.
    image.Values.assign(size_t(width) * size_t(height) * size_t(planes), 0);
    for (int x = 0; x < width; ++x) {
        const QJsonArray column = columns.at(x).toArray();
        if (column.size() != height)
            return TImage::Failure(
                QStringLiteral("The camera's ImageArray has columns of different lengths."));
        for (int y = 0; y < height; ++y) {
            if (!planar) {
                // A single-plane pixel goes to index y*width+x, so with width 3 the pixel x=1, y=1
                // lands at 4. lround rounds half away from zero, so 12.5 becomes 13.
                image.Values[size_t(y) * size_t(width) + size_t(x)] =
                    int32_t(std::lround(column.at(y).toDouble()));
                continue;
            }
            const QJsonArray cell = column.at(y).toArray();
            if (cell.size() != planes)
                return TImage::Failure(QStringLiteral("The camera's ImageArray has pixels with "
                                                      "different numbers of planes."));
            for (int p = 0; p < planes; ++p)
                image.Values[(size_t(p) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)] =
                    int32_t(std::lround(cell.at(p).toDouble()));
        }
    }
    return image;
}

// Creates the reply that callers hold, labelled "<what> at <address>" for its messages, then
// starts the request on it. The reply is returned at once and ends later, from the event loop.
TDeviceReply* TAlpacaDriver::Request(const QByteArray& verb, const QString& path,
                                     const Params& params, int timeoutMs, const QString& what,
                                     Converter convert)
{
    TDeviceReply* reply = NewReply(timeoutMs, what + QStringLiteral(" at ") + id_.Address());
    Request(reply, verb, path, params, std::move(convert));
    return reply;
}

// Sends one request for an existing reply, so several requests in turn can end the same outer
// reply, as the filter-wheel calls do. The answer is checked in order: no HTTP status means the
// server could not be reached, then ParseAnswer, then the converter if one was given.
void TAlpacaDriver::Request(TDeviceReply* reply, const QByteArray& verb, const QString& path,
                            const Params& params, Converter convert)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(id_.Host);
    url.setPort(id_.Port);
    url.setPath(path);
    // ClientID and ClientTransactionID are added to every request, after the caller's own
    // parameters.
    Params all = params;
    all.append({QStringLiteral("ClientID"), QString::number(ClientId())});
    all.append({QStringLiteral("ClientTransactionID"), QString::number(NextTransactionId())});

    QNetworkRequest request;
    QNetworkReply* net = nullptr;
    // Only "GET" puts the parameters in the query; any other verb is sent as a PUT with a
    // form-encoded body.
    if (verb == "GET") {
        QUrlQuery query;
        for (const auto& [name, value] : all)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(query);
        request.setUrl(url);
        net = network_.get(request);
    } else {
        request.setUrl(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        net = network_.put(request, formBody(all));
    }
    // The device reply may end first (time-out, driver closed): the request then stops.
    QObject::connect(reply, &TDeviceReply::finished, net, [net] {
        if (net->isRunning())
            net->abort();
    });
    // The request is aborted the same way when the reply is deleted without finishing. Because net
    // is the connection context, neither lambda runs once net itself is gone.
    QObject::connect(reply, &QObject::destroyed, net, [net] {
        if (net->isRunning())
            net->abort();
    });
    // reply is the context here, so this lambda does not run if the reply was deleted first.
    QObject::connect(net, &QNetworkReply::finished, reply,
                     [reply, net, convert = std::move(convert)] {
        // net is scheduled for deletion on every path, including the early returns below.
        net->deleteLater();
        // A reply that already ended, by its time-out or by the driver, keeps that outcome, and
        // the late answer is dropped.
        if (reply->IsFinished())
            return;
        const int status = net->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = net->readAll();
        // When no HTTP answer came back (refused connection, unknown host), the status attribute
        // is missing and toInt gives 0.
        if (status == 0) {
            reply->Fail(QStringLiteral("The Alpaca server could not be reached: %1")
                            .arg(net->errorString()));
            return;
        }
        const TExpected<QJsonValue> value = ParseAnswer(status, body);
        if (value.Failed()) {
            reply->Fail(value.Error());
            return;
        }
        // Without a converter, the JSON Value becomes a QVariant as it is: a JSON true becomes
        // bool true, and an array becomes a QVariantList.
        if (!convert) {
            reply->Succeed(value->toVariant());
            return;
        }
        const TExpected<QVariant> converted = convert(*value);
        if (converted.Failed()) {
            reply->Fail(converted.Error());
            return;
        }
        reply->Succeed(*converted);
    });
}

// ---- the telescope ---------------------------------------------------------------------

TAlpacaTelescope::TAlpacaTelescope(const TDeviceId& id, QObject* parent)
    : TAlpacaDriver(id, parent)
{
}

// Each telescope call maps one interface method to one Alpaca member of the same device. The reply
// carries that member's Value as a variant.
TDeviceReply* TAlpacaTelescope::ReadEquatorialSystem()
{
    return GetMember(QStringLiteral("EquatorialSystem"));
}

TDeviceReply* TAlpacaTelescope::ReadRightAscension()
{
    return GetMember(QStringLiteral("RightAscension"));
}

TDeviceReply* TAlpacaTelescope::ReadDeclination()
{
    return GetMember(QStringLiteral("Declination"));
}

TDeviceReply* TAlpacaTelescope::ReadSiteLatitude()
{
    return GetMember(QStringLiteral("SiteLatitude"));
}

TDeviceReply* TAlpacaTelescope::ReadSiteLongitude()
{
    return GetMember(QStringLiteral("SiteLongitude"));
}

TDeviceReply* TAlpacaTelescope::ReadSlewing()
{
    return GetMember(QStringLiteral("Slewing"));
}

TDeviceReply* TAlpacaTelescope::ReadTracking()
{
    return GetMember(QStringLiteral("Tracking"));
}

TDeviceReply* TAlpacaTelescope::SetTracking(bool on)
{
    return PutMember(QStringLiteral("Tracking"), {{QStringLiteral("Tracking"), Flag(on)}});
}

// Both coordinates are sent as 17-digit text through Number, RightAscension in the hours that
// raHours holds.
TDeviceReply* TAlpacaTelescope::SlewTo(double raHours, double dec)
{
    return PutMember(QStringLiteral("SlewToCoordinatesAsync"),
                     {{QStringLiteral("RightAscension"), Number(raHours)},
                      {QStringLiteral("Declination"), Number(dec)}});
}

TDeviceReply* TAlpacaTelescope::SyncTo(double raHours, double dec)
{
    return PutMember(QStringLiteral("SyncToCoordinates"),
                     {{QStringLiteral("RightAscension"), Number(raHours)},
                      {QStringLiteral("Declination"), Number(dec)}});
}

TDeviceReply* TAlpacaTelescope::AbortSlew()
{
    return PutMember(QStringLiteral("AbortSlew"), {});
}

// ---- the camera ------------------------------------------------------------------------

TAlpacaCamera::TAlpacaCamera(const TDeviceId& id, QObject* parent)
    : TAlpacaDriver(id, parent)
{
}

// The sensor size comes from CameraXSize and CameraYSize. Only the X pixel size, PixelSizeX, is
// read.
TDeviceReply* TAlpacaCamera::ReadSensorWidth()
{
    return GetMember(QStringLiteral("CameraXSize"));
}

TDeviceReply* TAlpacaCamera::ReadSensorHeight()
{
    return GetMember(QStringLiteral("CameraYSize"));
}

TDeviceReply* TAlpacaCamera::ReadPixelSize()
{
    return GetMember(QStringLiteral("PixelSizeX"));
}

TDeviceReply* TAlpacaCamera::ReadSensorType()
{
    return GetMember(QStringLiteral("SensorType"));
}

TDeviceReply* TAlpacaCamera::ReadBinX()
{
    return GetMember(QStringLiteral("BinX"));
}

TDeviceReply* TAlpacaCamera::ReadBinY()
{
    return GetMember(QStringLiteral("BinY"));
}

TDeviceReply* TAlpacaCamera::SetBinX(int bin)
{
    return PutMember(QStringLiteral("BinX"), {{QStringLiteral("BinX"), QString::number(bin)}});
}

TDeviceReply* TAlpacaCamera::SetBinY(int bin)
{
    return PutMember(QStringLiteral("BinY"), {{QStringLiteral("BinY"), QString::number(bin)}});
}

// Each step's Start issues one PUT through PutMember, and the outer time-out allows four single
// calls, one per member. In the final callback an empty error text means all four writes
// succeeded, and the reply then carries true.
TDeviceReply* TAlpacaCamera::SetFrame(const TSubframe& frame)
{
    // Four members, written one after the other; the first refusal ends the call.
    TDeviceReply* reply = NewReply(4 * Timeouts.CallMs, QStringLiteral("frame at ") + id_.Address());
    std::vector<TDeviceStep> steps;
    // The size (NumX, NumY) is written before the origin (StartX, StartY).
    for (const auto& [member, value] : {std::pair{QStringLiteral("NumX"), frame.NumX},
                                        {QStringLiteral("NumY"), frame.NumY},
                                        {QStringLiteral("StartX"), frame.StartX},
                                        {QStringLiteral("StartY"), frame.StartY}})
        steps.push_back({[this, member, value] {
            // member and value are captured by copy because the step runs after the loop's
            // temporaries are gone.
            return PutMember(member, {{member, QString::number(value)}});
        }});
    RunDeviceSteps(reply, std::move(steps), [reply](const QString& error) {
        if (error.isEmpty())
            reply->Succeed(true);
        else
            reply->Fail(error);
    });
    return reply;
}

// Duration goes as 17-digit text, and Light as the lowercase flag.
TDeviceReply* TAlpacaCamera::StartExposure(double seconds, bool light)
{
    return PutMember(QStringLiteral("StartExposure"),
                     {{QStringLiteral("Duration"), Number(seconds)},
                      {QStringLiteral("Light"), Flag(light)}});
}

TDeviceReply* TAlpacaCamera::AbortExposure()
{
    return PutMember(QStringLiteral("AbortExposure"), {});
}

TDeviceReply* TAlpacaCamera::ReadImageReady()
{
    return GetMember(QStringLiteral("ImageReady"));
}

TDeviceReply* TAlpacaCamera::ReadCameraState()
{
    return GetMember(QStringLiteral("CameraState"));
}

// The path is ignored. TCamera checks DeliversImageFiles, which is false here, and reads
// ImageArray instead, so this only answers a direct call, with a failed reply.
TDeviceReply* TAlpacaCamera::SaveImage(const QString&)
{
    return FailedReply(QStringLiteral("An Alpaca camera hands over the pixels of its image, "
                                      "not a file."));
}

// Uses the ImageMs time-out instead of CallMs because the whole image arrives in one JSON answer.
// The converter wraps the repacked TImageArray in a QVariant, or fails the reply with
// ImageArrayFromJson's reason.
TDeviceReply* TAlpacaCamera::ReadImageArray()
{
    return Request("GET", DevicePath(QStringLiteral("ImageArray")), {}, Timeouts.ImageMs,
                   QStringLiteral("camera image"),
                   [](const QJsonValue& value) -> TExpected<QVariant> {
                       const TExpected<TImageArray> image = ImageArrayFromJson(value);
                       if (image.Failed())
                           return TExpected<QVariant>::Failure(image.Error());
                       return QVariant::fromValue(*image);
                   });
}

// When a number is cached (including -1 for none), next runs at once, inside this call; otherwise
// the server's configured-device list is read first. A failed lookup fails reply and leaves the
// cache at -2, so the next call asks the server again.
void TAlpacaCamera::WithFilterWheel(TDeviceReply* reply, std::function<void(int)> next)
{
    if (filterWheel_ != -2) {
        next(filterWheel_);
        return;
    }
    TDeviceReply* list = Request("GET", QStringLiteral("/management/v1/configureddevices"), {},
                                 Timeouts.CallMs, QStringLiteral("list of devices"));
    WhenDone(list, reply, [this, reply, next](TDeviceReply& r) {
        if (r.Failed()) {
            reply->Fail(r.ErrorText());
            return;
        }
        // Set to -1 before the search, so a list without a filter wheel is cached as "none" and is
        // not read again.
        filterWheel_ = -1;
        const QVariantList devices = r.Value().toList();
        for (const QVariant& device : devices) {
            const QVariantMap map = device.toMap();
            // The match ignores case and the first filter wheel in the list wins: DeviceType
            // "filterwheel" with DeviceNumber 1 gives 1.
            if (map.value(QStringLiteral("DeviceType")).toString().compare(
                    QLatin1String("FilterWheel"), Qt::CaseInsensitive) == 0) {
                filterWheel_ = map.value(QStringLiteral("DeviceNumber")).toInt();
                break;
            }
        }
        next(filterWheel_);
    });
}

// Twice CallMs, to leave room for a device-list lookup. When the number is already cached, the
// reply succeeds before this method returns it.
TDeviceReply* TAlpacaCamera::ReadHasFilterWheel()
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs * 2, QStringLiteral("filter wheel"));
    WithFilterWheel(reply, [reply](int wheel) { reply->Succeed(wheel >= 0); });
    return reply;
}

TDeviceReply* TAlpacaCamera::ReadFilterNames()
{
    // The time-out covers up to two requests, the device list and then the names, and both end
    // this same reply.
    TDeviceReply* reply = NewReply(Timeouts.CallMs * 2, QStringLiteral("filter wheel"));
    WithFilterWheel(reply, [this, reply](int wheel) {
        if (wheel < 0) {
            reply->Fail(QStringLiteral("The Alpaca server %1 offers no filter wheel.")
                            .arg(id_.Address()));
            return;
        }
        // Uses the overload that takes an existing reply, so the names request ends the caller's
        // reply directly.
        Request(reply, "GET", QStringLiteral("/api/v1/filterwheel/%1/names").arg(wheel), {},
                [](const QJsonValue& value) -> TExpected<QVariant> {
                    QStringList names;
                    // Entries that are not strings become empty names, and a Value that is not an
                    // array gives an empty list.
                    for (const QJsonValue& n : value.toArray())
                        names.append(n.toString());
                    return QVariant(names);
                });
    });
    return reply;
}

// Reads the position once per call, each read with its own CallMs time-out. While the position
// differs from wanted, it asks again 200 ms later. A failed read ends the outer reply at once;
// otherwise only the outer reply's time-out bounds the wait.
void TAlpacaCamera::PollFilterPosition(TDeviceReply* reply, int wheel, int wanted)
{
    // The wheel reports -1 while it turns.
    TDeviceReply* position = NewReply(Timeouts.CallMs, QStringLiteral("filter position"));
    Request(position, "GET", QStringLiteral("/api/v1/filterwheel/%1/position").arg(wheel), {}, {});
    WhenDone(position, reply, [this, reply, wheel, wanted](TDeviceReply& r) {
        if (r.Failed()) {
            reply->Fail(r.ErrorText());
            return;
        }
        if (r.Value().toInt() == wanted) {
            reply->Succeed();
            return;
        }
        // With reply as the timer's context, the retry is dropped if the reply is deleted. The
        // IsFinished check stops polling once the reply has ended, for example by its time-out.
        QTimer::singleShot(200, reply, [this, reply, wheel, wanted] {
            if (!reply->IsFinished())
                PollFilterPosition(reply, wheel, wanted);
        });
    });
}

// First the new position is written with a PUT, then the wheel is polled. The reply ends only when
// the wheel reports wanted, or on a failure or time-out.
TDeviceReply* TAlpacaCamera::MoveFilter(int wanted)
{
    TDeviceReply* reply = NewReply(Timeouts.FilterMoveMs, QStringLiteral("filter wheel"));
    WithFilterWheel(reply, [this, reply, wanted](int wheel) {
        if (wheel < 0) {
            reply->Fail(QStringLiteral("The Alpaca server %1 offers no filter wheel.")
                            .arg(id_.Address()));
            return;
        }
        TDeviceReply* move = NewReply(Timeouts.CallMs, QStringLiteral("filter position"));
        Request(move, "PUT", QStringLiteral("/api/v1/filterwheel/%1/position").arg(wheel),
                {{QStringLiteral("Position"), QString::number(wanted)}}, {});
        WhenDone(move, reply, [this, reply, wheel, wanted](TDeviceReply& r) {
            if (r.Failed())
                reply->Fail(r.ErrorText());
            else
                PollFilterPosition(reply, wheel, wanted);
        });
    });
    return reply;
}
