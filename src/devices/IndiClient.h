#pragma once
// A client of an INDI server: one TCP connection, the server's XML messages read as they
// arrive (QXmlStreamReader fed incrementally, so a large image never blocks the event
// loop), every property of every device kept as last seen, and the few messages a client
// sends (getProperties, enableBLOB, new number and switch vectors).
//
// Written here instead of using libindi's client library: Debian 12 ships libindiclient1
// and libindi-dev (1.9.9), but that client reads the socket on a thread of its own and calls
// back on that thread, its connect call blocks, and its Qt flavour is built against Qt 5.
// Orvane runs every device call on the one event loop with time-outs of its own, which a
// small reader over QTcpSocket does directly.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QXmlStreamReader>

enum class TIndiState { Idle, Ok, Busy, Alert };

struct TIndiElement {
    QString Name;
    QString Label;
    QString Value;  // numbers as sent, switches "On"/"Off", texts, lights
};

struct TIndiProperty {
    QString Device;
    QString Name;
    QString Type;   // "Number", "Switch", "Text", "Light", "BLOB"
    QString Label;
    TIndiState State = TIndiState::Idle;
    QList<TIndiElement> Elements;

    const TIndiElement* Element(const QString& name) const;
    // Value of a number element (decimal or sexagesimal "d:m:s"); ok false when missing.
    double Number(const QString& name, bool* ok = nullptr) const;
    bool SwitchOn(const QString& name) const;
    QString Text(const QString& name) const;
};

struct TIndiBlob {
    QString Device;
    QString Property;
    QString Element;
    QString Format;  // ".fits", ".fits.fz", ...
    QByteArray Data;
};

// Reads an INDI number text: decimal, or sexagesimal with ':' or blanks.
bool ParseIndiNumber(const QString& text, double& value);

class TIndiClient : public QObject {
    Q_OBJECT
public:
    TIndiClient(const QString& host, int port, QObject* parent = nullptr);
    ~TIndiClient() override;

    // Connects to the server; opened() or closed(reason) follows.
    void Open();
    void Close();
    bool IsOpen() const { return open_; }
    // The connection ended (or could not be made); CloseReason says why.
    bool IsClosed() const { return closed_; }
    QString CloseReason() const { return closeReason_; }
    QString Address() const;

    void GetProperties(const QString& device = {});
    void EnableBlob(const QString& device, const QString& mode = QStringLiteral("Also"));
    void SendNumbers(const QString& device, const QString& property,
                     const QList<QPair<QString, double>>& values);
    void SendSwitches(const QString& device, const QString& property,
                      const QList<QPair<QString, bool>>& values);

    // Reads bytes as they came from the server (the socket feeds it; a test or fuzzer may too).
    void ReadServerData(const QByteArray& data);

    const TIndiProperty* Property(const QString& device, const QString& name) const;
    // Devices that defined at least one property, in the order they appeared.
    QStringList Devices() const { return devices_; }
    // The device's last message (from a message element or a property's message).
    QString LastMessage(const QString& device) const { return lastMessage_.value(device); }

signals:
    void opened();
    void closed(const QString& reason);
    void propertyChanged(const QString& device, const QString& name);
    void propertyDeleted(const QString& device, const QString& name);
    void blobReceived(const TIndiBlob& blob);

private:
    void OnReadyRead();
    void HandleStart();
    void HandleEnd();
    void Send(const QByteArray& xml);
    void Fail(const QString& reason);

    QString host_;
    int port_;
    QTcpSocket socket_;
    QXmlStreamReader reader_;
    bool open_ = false;
    bool closed_ = false;
    QString closeReason_;

    QMap<QPair<QString, QString>, TIndiProperty> properties_;
    QStringList devices_;
    QMap<QString, QString> lastMessage_;

    // Parse state of the message being read.
    int depth_ = 0;
    QString topTag_;
    TIndiProperty current_;
    bool currentIsDefinition_ = false;
    TIndiElement element_;
    QString elementFormat_;
    QString text_;
    QList<TIndiBlob> blobs_;
};
