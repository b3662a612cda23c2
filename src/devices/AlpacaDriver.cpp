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
#include <cmath>

namespace {
// Parameter names of the methods the program calls.
struct MethodParams {
    const char* Method;
    QStringList Names;
};
const QList<MethodParams>& methodTable()
{
    static const QList<MethodParams> table = {
        {"SlewToCoordinatesAsync", {"RightAscension", "Declination"}},
        {"SyncToCoordinates", {"RightAscension", "Declination"}},
        {"StartExposure", {"Duration", "Light"}},
        {"AbortSlew", {}},
        {"AbortExposure", {}},
    };
    return table;
}

QString valueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', 17);
    default: return value.toString();
    }
}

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

TAlpacaDriver::TAlpacaDriver(const TDeviceId& id, TDeviceKind kind, QObject* parent)
    : TDeviceDriver(parent), id_(id), kind_(kind)
{
    // Answers come from one device on the local network; a proxy would only be in the way.
    network_.setProxy(QNetworkProxy::NoProxy);
}

quint32 TAlpacaDriver::ClientId()
{
    static const quint32 id = QRandomGenerator::global()->bounded(1u, 65536u);
    return id;
}

quint32 TAlpacaDriver::NextTransactionId()
{
    static std::atomic<quint32> next{1};
    return next++;
}

QString TAlpacaDriver::DevicePath(const QString& member) const
{
    return QStringLiteral("/api/v1/%1/%2/%3")
        .arg(id_.DeviceType).arg(id_.DeviceNumber).arg(member.toLower());
}

bool TAlpacaDriver::ParseAnswer(int httpStatus, const QByteArray& body, QJsonValue& value,
                                QString& error)
{
    if (httpStatus != 200) {
        // Alpaca servers explain refused requests (400) and their own faults (500) in
        // plain text.
        const QString text = QString::fromUtf8(body.left(500)).trimmed();
        error = text.isEmpty() ? QStringLiteral("The Alpaca server answered HTTP %1.").arg(httpStatus)
                               : QStringLiteral("%1 (HTTP %2)").arg(text).arg(httpStatus);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (!doc.isObject()) {
        error = QStringLiteral("The Alpaca server's answer is not JSON (%1).")
                    .arg(parseError.errorString());
        return false;
    }
    const QJsonObject object = doc.object();
    const int number = object.value(QStringLiteral("ErrorNumber")).toInt(0);
    if (number != 0) {
        const QString message = object.value(QStringLiteral("ErrorMessage")).toString().trimmed();
        const QString code = number > 0
            ? QStringLiteral("Alpaca error 0x%1").arg(QString::number(number, 16).toUpper())
            : QStringLiteral("Alpaca error %1").arg(number);
        error = message.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(message, code);
        return false;
    }
    value = object.value(QStringLiteral("Value"));
    return true;
}

bool TAlpacaDriver::ImageArrayFromJson(const QJsonValue& value, TImageArray& image,
                                       QString& error)
{
    image = TImageArray();
    const QJsonArray columns = value.toArray();
    if (columns.isEmpty() || !columns.first().isArray()) {
        error = QStringLiteral("The camera's ImageArray is not an array of columns.");
        return false;
    }
    const int width = int(columns.size());
    const QJsonArray firstColumn = columns.first().toArray();
    const int height = int(firstColumn.size());
    const bool planar = height > 0 && firstColumn.first().isArray();
    const int planes = planar ? int(firstColumn.first().toArray().size()) : 1;
    if (height == 0 || planes == 0) {
        error = QStringLiteral("The camera's ImageArray is empty.");
        return false;
    }
    image.Width = width;
    image.Height = height;
    image.Planes = planes;
    image.Values.assign(size_t(width) * size_t(height) * size_t(planes), 0);
    for (int x = 0; x < width; ++x) {
        const QJsonArray column = columns.at(x).toArray();
        if (column.size() != height) {
            error = QStringLiteral("The camera's ImageArray has columns of different lengths.");
            return false;
        }
        for (int y = 0; y < height; ++y) {
            if (!planar) {
                image.Values[size_t(y) * size_t(width) + size_t(x)] =
                    int32_t(std::lround(column.at(y).toDouble()));
                continue;
            }
            const QJsonArray cell = column.at(y).toArray();
            if (cell.size() != planes) {
                error = QStringLiteral("The camera's ImageArray has pixels with different "
                                       "numbers of planes.");
                return false;
            }
            for (int p = 0; p < planes; ++p)
                image.Values[(size_t(p) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)] =
                    int32_t(std::lround(cell.at(p).toDouble()));
        }
    }
    return true;
}

TDeviceReply* TAlpacaDriver::Request(const QByteArray& verb, const QString& path,
                                     const Params& params, int timeoutMs, const QString& what,
                                     Converter convert)
{
    TDeviceReply* reply = NewReply(timeoutMs, what + QStringLiteral(" at ") + id_.Address());
    Request(reply, verb, path, params, std::move(convert));
    return reply;
}

void TAlpacaDriver::Request(TDeviceReply* reply, const QByteArray& verb, const QString& path,
                            const Params& params, Converter convert)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(id_.Host);
    url.setPort(id_.Port);
    url.setPath(path);
    Params all = params;
    all.append({QStringLiteral("ClientID"), QString::number(ClientId())});
    all.append({QStringLiteral("ClientTransactionID"), QString::number(NextTransactionId())});

    QNetworkRequest request;
    QNetworkReply* net = nullptr;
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
    QObject::connect(reply, &QObject::destroyed, net, [net] {
        if (net->isRunning())
            net->abort();
    });
    QObject::connect(net, &QNetworkReply::finished, reply,
                     [reply, net, convert = std::move(convert)] {
        net->deleteLater();
        if (reply->IsFinished())
            return;
        const int status = net->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = net->readAll();
        if (status == 0) {
            reply->Fail(QStringLiteral("The Alpaca server could not be reached: %1")
                            .arg(net->errorString()));
            return;
        }
        QJsonValue value;
        QString error;
        if (!ParseAnswer(status, body, value, error)) {
            reply->Fail(error);
            return;
        }
        QVariant out = value.toVariant();
        if (convert && !convert(value, out, error)) {
            reply->Fail(error);
            return;
        }
        reply->Succeed(out);
    });
}

void TAlpacaDriver::WithFilterWheel(TDeviceReply* reply, std::function<void(int)> next)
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
        filterWheel_ = -1;
        const QVariantList devices = r.Value().toList();
        for (const QVariant& device : devices) {
            const QVariantMap map = device.toMap();
            if (map.value(QStringLiteral("DeviceType")).toString().compare(
                    QLatin1String("FilterWheel"), Qt::CaseInsensitive) == 0) {
                filterWheel_ = map.value(QStringLiteral("DeviceNumber")).toInt();
                break;
            }
        }
        next(filterWheel_);
    });
}

TDeviceReply* TAlpacaDriver::Get(const QString& name)
{
    const int callMs = Timeouts.CallMs;
    if (name == QLatin1String("ImageArray")) {
        return Request("GET", DevicePath(name), {}, Timeouts.ImageMs,
                       QStringLiteral("camera image"),
                       [](const QJsonValue& value, QVariant& out, QString& error) {
                           TImageArray image;
                           if (!ImageArrayFromJson(value, image, error))
                               return false;
                           out = QVariant::fromValue(image);
                           return true;
                       });
    }
    if (name == QLatin1String("HasFilterWheel") || name == QLatin1String("FilterNames")) {
        TDeviceReply* reply = NewReply(callMs * 2, QStringLiteral("filter wheel"));
        WithFilterWheel(reply, [this, reply, name](int wheel) {
            if (name == QLatin1String("HasFilterWheel")) {
                reply->Succeed(wheel >= 0);
                return;
            }
            if (wheel < 0) {
                reply->Fail(QStringLiteral("The Alpaca server %1 offers no filter wheel.")
                                .arg(id_.Address()));
                return;
            }
            Request(reply, "GET", QStringLiteral("/api/v1/filterwheel/%1/names").arg(wheel), {},
                    [](const QJsonValue& value, QVariant& out, QString&) {
                        QStringList names;
                        for (const QJsonValue& n : value.toArray())
                            names.append(n.toString());
                        out = names;
                        return true;
                    });
        });
        return reply;
    }
    return Request("GET", DevicePath(name), {}, callMs, name);
}

void TAlpacaDriver::PollFilterPosition(TDeviceReply* reply, int wheel, int wanted)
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
        QTimer::singleShot(200, reply, [this, reply, wheel, wanted] {
            if (!reply->IsFinished())
                PollFilterPosition(reply, wheel, wanted);
        });
    });
}

TDeviceReply* TAlpacaDriver::Set(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("Filter")) {
        TDeviceReply* reply = NewReply(Timeouts.FilterMoveMs, QStringLiteral("filter wheel"));
        const int wanted = value.toInt();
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
    return Request("PUT", DevicePath(name), {{name, valueText(value)}}, Timeouts.CallMs, name);
}

TDeviceReply* TAlpacaDriver::Call(const QString& method, const QVariantList& args)
{
    for (const MethodParams& entry : methodTable()) {
        if (method.compare(QLatin1String(entry.Method), Qt::CaseInsensitive) != 0)
            continue;
        if (args.size() != entry.Names.size())
            break;
        Params params;
        for (int i = 0; i < args.size(); ++i)
            params.append({entry.Names[i], valueText(args[i])});
        return Request("PUT", DevicePath(method), params, Timeouts.CallMs, method);
    }
    return FailedReply(QStringLiteral("Orvane cannot call %1 with %2 arguments on an Alpaca "
                                      "device.").arg(method).arg(args.size()));
}
