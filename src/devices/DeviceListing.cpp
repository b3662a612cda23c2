/*
 * Finds devices for a chooser over the two protocols. TIndiDeviceList opens an INDI client and
 * asks for every property once the connection opens. It takes the list as complete when the
 * property stream has been quiet for a while or the overall timer runs out, then filters the
 * client's devices by kind and closes the client. TAlpacaDiscovery sends a UDP discovery datagram
 * and collects each answering server's address and port for WaitMs. It then sends one HTTP
 * configured-devices request per server and emits finished once the last request has ended. Both
 * report through finished(devices, error), with identifiers built by IndiDeviceId or
 * AlpacaDeviceId.
 */
#include "devices/DeviceListing.h"

#include "devices/AlpacaDriver.h"
#include "devices/DeviceId.h"
#include "devices/IndiClient.h"
#include "devices/IndiProperties.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>

namespace {
// Bits tested against the number in the DriverInterface text of a device's DriverInfo property in
// Finish.
constexpr int kTelescopeInterface = 1;  // DRIVER_INTERFACE bits
constexpr int kCcdInterface = 2;
}  // namespace

void ApplyDeviceChoice(const TDeviceChoice& choice, QString& identifier, QString& description)
{
    identifier = choice.Identifier.trimmed();
    // The description is kept only with a non-blank identifier, so an emptied identifier always
    // empties its description too.
    description = identifier.isEmpty() ? QString() : choice.Description;
}

// ---- INDI ---------------------------------------------------------------------------

TIndiDeviceList::TIndiDeviceList(QObject* parent) : QObject(parent)
{
    // quiet_ is restarted by each property the server sends and ends the listing when it runs out.
    // overall_ caps the whole listing.
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    overall_ = new QTimer(this);
    overall_->setSingleShot(true);
    connect(quiet_, &QTimer::timeout, this, [this] { Finish({}); });
    connect(overall_, &QTimer::timeout, this, [this] {
        // When the overall time runs out, an open connection counts as success and lists the
        // devices seen so far. A connection that never opened is reported as an unanswering
        // server.
        Finish(client_ && client_->IsOpen()
                   ? QString()
                   : QStringLiteral("The INDI server %1:%2 did not answer.").arg(host_).arg(port_));
    });
}

TIndiDeviceList::~TIndiDeviceList() = default;

// A new Start replaces the client, which drops the old client's connections, and resets done_ so
// that one more finished() follows.
void TIndiDeviceList::Start(const QString& host, int port, TDeviceKind kind)
{
    host_ = host;
    port_ = port;
    kind_ = kind;
    done_ = false;
    client_ = std::make_unique<TIndiClient>(host, port);
    connect(client_.get(), &TIndiClient::opened, this, [this] {
        client_->GetProperties();
        // The first wait after opening is at least 1500 ms, so a server slow with its first
        // property is not taken for quiet. With QuietMs 600 that is 1500 ms at first, then 600 ms
        // after each property.
        quiet_->start(std::max(QuietMs, 1500));  // the first answer may take a moment
    });
    connect(client_.get(), &TIndiClient::propertyChanged, this, [this] { quiet_->start(QuietMs); });
    // A close before the listing is done is an error. The close that Finish itself causes finds
    // done_ already set and is ignored.
    connect(client_.get(), &TIndiClient::closed, this, [this](const QString& reason) {
        Finish(QStringLiteral("Orvane could not list the devices of the INDI server %1:%2: %3")
                   .arg(host_).arg(port_).arg(reason));
    });
    overall_->start(TimeoutMs);
    client_->Open();
}

void TIndiDeviceList::Finish(const QString& error)
{
    // done_ lets finished() come only once, whichever of the two timers or the closed signal comes
    // first.
    if (done_)
        return;
    done_ = true;
    quiet_->stop();
    overall_->stop();
    QList<TDeviceChoice> devices;
    if (error.isEmpty() && client_) {
        for (const QString& device : client_->Devices()) {
            const TIndiProperty* info = client_->Property(device, Indi::DriverInfo);
            // A device without DriverInfo counts as having no interface bits. It can still match
            // through its EquatorialEod or CcdExposure property.
            const int interfaces =
                info ? info->Text(Indi::DriverInterface).trimmed().toInt() : 0;
            bool match = false;
            if (kind_ == TDeviceKind::Telescope)
                match = (interfaces & kTelescopeInterface)
                    || client_->Property(device, Indi::EquatorialEod);
            else
                match = (interfaces & kCcdInterface)
                    || client_->Property(device, Indi::CcdExposure);
            // The description reads like "Scope (INDI, localhost:7624)", with the device name,
            // host and port.
            if (match)
                devices.append({IndiDeviceId(host_, port_, device),
                                QStringLiteral("%1 (INDI, %2:%3)").arg(device, host_).arg(port_)});
        }
    }
    if (client_)
        client_->Close();
    // On an error the list is empty, even if devices had already been seen.
    emit finished(devices, error);
}

// ---- Alpaca -------------------------------------------------------------------------

QList<QHostAddress> AlpacaDiscoveryTargets(const QString& text, QStringList* bad)
{
    QList<QHostAddress> targets;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        const QHostAddress address(word);
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
            if (bad)
                bad->append(word);
        } else if (!targets.contains(address)) {
            targets.append(address);
        }
    }
    return targets;
}

TAlpacaDiscovery::TAlpacaDiscovery(QObject* parent) : QObject(parent)
{
    // The configured-devices requests go straight to servers on the local network, without any
    // proxy.
    network_ = new QNetworkAccessManager(this);
    network_->setProxy(QNetworkProxy::NoProxy);
}

TAlpacaDiscovery::~TAlpacaDiscovery() = default;

// Each Start clears the previous results and replaces the UDP socket, so answers to an earlier
// round are not read into this one.
void TAlpacaDiscovery::Start(TDeviceKind kind)
{
    kind_ = kind;
    servers_.clear();
    found_.clear();
    errors_.clear();
    delete socket_;
    socket_ = new QUdpSocket(this);
    // Port 0 lets the system pick a free port, and answers are read on this same socket. A failed
    // bind still ends in finished(), emitted from the event loop so that a caller connecting after
    // Start receives it.
    if (!socket_->bind(QHostAddress::AnyIPv4, 0)) {
        const QString error = QStringLiteral("Alpaca discovery cannot open a network port: %1")
                                  .arg(socket_->errorString());
        QTimer::singleShot(0, this, [this, error] { emit finished({}, error); });
        return;
    }
    connect(socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_->hasPendingDatagrams()) {
            QHostAddress sender;
            QByteArray data(int(socket_->pendingDatagramSize()), '\0');
            socket_->readDatagram(data.data(), data.size(), &sender);
            // A valid answer is a JSON object whose AlpacaPort names the server's HTTP port. Any
            // other datagram, or a port outside 1 to 65535, is skipped.
            const int port =
                QJsonDocument::fromJson(data).object().value(QStringLiteral("AlpacaPort")).toInt();
            if (port <= 0 || port > 65535)
                continue;
            // Answers arrive once per address the datagram reached.
            const QHostAddress address(sender.toIPv4Address());
            // Reducing the sender to a plain IPv4 address lets the contains check compare
            // addresses of one form, so a server answering several times is listed once.
            if (!servers_.contains({address, port}))
                servers_.append({address, port});
        }
    });
    // Without configured Targets, the datagram goes to the general broadcast address, the loopback
    // address and the broadcast address of each interface that is up, each address once.
    QList<QHostAddress> targets = Targets;
    if (targets.isEmpty()) {
        targets = {QHostAddress::Broadcast, QHostAddress::LocalHost};
        for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
            if (!(iface.flags() & QNetworkInterface::IsUp))
                continue;
            for (const QNetworkAddressEntry& entry : iface.addressEntries())
                if (!entry.broadcast().isNull() && !targets.contains(entry.broadcast()))
                    targets.append(entry.broadcast());
        }
    }
    SentTo = targets;
    for (const QHostAddress& target : targets)
        socket_->writeDatagram(QByteArrayLiteral("alpacadiscovery1"), target,
                               quint16(DiscoveryPort));
    // Answers are collected for the full WaitMs, with no early end, so a discovery always takes at
    // least that long.
    QTimer::singleShot(WaitMs, this, &TAlpacaDiscovery::AskServers);
}

void TAlpacaDiscovery::AskServers()
{
    // Closing the socket ends collection, so answers arriving after WaitMs are not counted.
    if (socket_)
        socket_->close();
    // pending_ counts the requests still running. With no server found, finished() comes at once
    // with no devices and no error.
    pending_ = int(servers_.size());
    if (pending_ == 0) {
        emit finished({}, {});
        return;
    }
    const QString wanted = kind_ == TDeviceKind::Telescope ? QStringLiteral("Telescope")
                                                           : QStringLiteral("Camera");
    for (const auto& [address, port] : std::as_const(servers_)) {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(address.toString());
        url.setPort(port);
        url.setPath(QStringLiteral("/management/v1/configureddevices"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("ClientID"), QString::number(TAlpacaDriver::ClientId()));
        query.addQueryItem(QStringLiteral("ClientTransactionID"),
                           QString::number(TAlpacaDriver::NextTransactionId()));
        url.setQuery(query);
        QNetworkRequest request(url);
        // A request that stalls for RequestMs ends with an error, so one silent server cannot hold
        // back finished().
        request.setTransferTimeout(RequestMs);
        QNetworkReply* reply = network_->get(request);
        const QString host = address.toString();
        connect(reply, &QNetworkReply::finished, this, [this, reply, host, port, wanted] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Status 0 means no HTTP answer came at all, which is reported with the network error
            // text. Otherwise ParseAnswer judges the status and the body.
            if (status == 0) {
                errors_.append(QStringLiteral("%1:%2: %3").arg(host).arg(port).arg(reply->errorString()));
            } else if (const TExpected<QJsonValue> value =
                           TAlpacaDriver::ParseAnswer(status, reply->readAll());
                       value.Failed()) {
                errors_.append(QStringLiteral("%1:%2: %3").arg(host).arg(port).arg(value.Error()));
            } else {
                for (const QJsonValue& device : value->toArray()) {
                    const QJsonObject d = device.toObject();
                    const QString type = d.value(QStringLiteral("DeviceType")).toString();
                    // The type is compared without regard to case ("camera" matches "Camera") and
                    // is lower-cased by AlpacaDeviceId.
                    if (type.compare(wanted, Qt::CaseInsensitive) != 0)
                        continue;
                    const int number = d.value(QStringLiteral("DeviceNumber")).toInt();
                    found_.append({AlpacaDeviceId(host, port, type, number),
                                   QStringLiteral("%1 (Alpaca, %2:%3)")
                                       .arg(d.value(QStringLiteral("DeviceName")).toString(), host)
                                       .arg(port)});
                }
            }
            // Errors are reported only when no device was found, so one failing server among
            // working ones leaves the error empty.
            if (--pending_ == 0)
                emit finished(found_, found_.isEmpty() ? errors_.join(QLatin1Char('\n')) : QString());
        });
    }
}
