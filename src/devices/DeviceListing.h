#pragma once
// Finding devices for the chooser: the telescopes or cameras that one INDI server offers,
// and the Alpaca devices that answer the Alpaca discovery on the local network. Each found
// device comes as an identifier (for the Mount or AscomCamera setting) and a description
// to show.
#include "devices/DeviceDriver.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QUdpSocket;
class QTimer;
class TIndiClient;

struct TDeviceChoice {
    QString Identifier;
    QString Description;
    bool operator==(const TDeviceChoice&) const = default;
};

// What a chooser's answer does to the settings pair it fills (Mount and MountDescription,
// or AscomCamera and AscomCameraDescription): a cancelled or empty choice empties both.
void ApplyDeviceChoice(const TDeviceChoice& choice, QString& identifier, QString& description);

// Lists the devices of one INDI server. finished() comes once, with the devices of the
// asked kind in the order the server named them, or with an error text.
class TIndiDeviceList : public QObject {
    Q_OBJECT
public:
    explicit TIndiDeviceList(QObject* parent = nullptr);
    ~TIndiDeviceList() override;
    void Start(const QString& host, int port, TDeviceKind kind);

    // The server defines its properties in a burst; the list is complete once it has been
    // quiet this long (or TimeoutMs after the start).
    int QuietMs = 600;
    int TimeoutMs = 8000;

signals:
    void finished(const QList<TDeviceChoice>& devices, const QString& error);

private:
    void Finish(const QString& error);

    std::unique_ptr<TIndiClient> client_;
    QTimer* quiet_ = nullptr;
    QTimer* overall_ = nullptr;
    TDeviceKind kind_ = TDeviceKind::Telescope;
    QString host_;
    int port_ = 0;
    bool done_ = false;
};

// Finds Alpaca devices: sends the discovery datagram ("alpacadiscovery1") to the
// broadcast addresses of the local network (and to the loopback address), then asks each
// server that answered for its configured devices.
// The addresses the setting AlpacaDiscovery names (separated by commas or blanks), for a
// machine on several networks or a discovery kept to one; an empty list for an empty text.
// A word that is no IP address is left out and named in bad.
QList<QHostAddress> AlpacaDiscoveryTargets(const QString& text, QStringList* bad = nullptr);

class TAlpacaDiscovery : public QObject {
    Q_OBJECT
public:
    explicit TAlpacaDiscovery(QObject* parent = nullptr);
    ~TAlpacaDiscovery() override;
    void Start(TDeviceKind kind);

    int DiscoveryPort = 32227;
    // Where the datagram goes; empty: the broadcast addresses and the loopback address.
    QList<QHostAddress> Targets;
    // Where the last Start sent the datagram.
    QList<QHostAddress> SentTo;
    int WaitMs = 1500;        // how long servers may take to answer the datagram
    int RequestMs = 4000;     // time-out of each configured-devices request

signals:
    void finished(const QList<TDeviceChoice>& devices, const QString& error);

private:
    void AskServers();

    QUdpSocket* socket_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    TDeviceKind kind_ = TDeviceKind::Telescope;
    QList<QPair<QHostAddress, int>> servers_;
    QList<TDeviceChoice> found_;
    int pending_ = 0;
    QStringList errors_;
};
