#pragma once
// A device of an ASCOM Alpaca server, reached over its REST interface
// (http://host:port/api/v1/<type>/<number>/<member>). Every request carries the program's
// ClientID and a fresh ClientTransactionID; a device error (ErrorNumber not 0) ends the
// call with the device's ErrorMessage.
//
// Beyond the device's own members, a camera driver answers "HasFilterWheel",
// "FilterNames" (list of names) and "Filter" (write: position, from 0) from the first
// filter wheel that the same server offers, and waits for the wheel to arrive.
#include "devices/DeviceDriver.h"
#include "devices/DeviceId.h"

#include <QJsonValue>
#include <QNetworkAccessManager>

#include <functional>

class QNetworkReply;

class TAlpacaDriver : public TDeviceDriver {
    Q_OBJECT
public:
    TAlpacaDriver(const TDeviceId& id, TDeviceKind kind, QObject* parent = nullptr);

    TDeviceReply* Get(const QString& name) override;
    TDeviceReply* Set(const QString& name, const QVariant& value) override;
    TDeviceReply* Call(const QString& method, const QVariantList& args = {}) override;

    // The ClientID of this program run (1 .. 65535) and the next transaction id.
    static quint32 ClientId();
    static quint32 NextTransactionId();

    // Turns an Alpaca "ImageArray" value (Value[x][y] or Value[x][y][plane]) into an
    // image array; false with error when the value does not have that form.
    static bool ImageArrayFromJson(const QJsonValue& value, class TImageArray& image,
                                   QString& error);
    // Reads one Alpaca answer (HTTP status and body): the Value, or the error text.
    static bool ParseAnswer(int httpStatus, const QByteArray& body, QJsonValue& value,
                            QString& error);

private:
    using Converter = std::function<bool(const QJsonValue&, QVariant&, QString&)>;
    using Params = QList<QPair<QString, QString>>;

    // One request to path below the server's address; reply ends with the converted Value.
    TDeviceReply* Request(const QByteArray& verb, const QString& path, const Params& params,
                          int timeoutMs, const QString& what, Converter convert = {});
    void Request(TDeviceReply* reply, const QByteArray& verb, const QString& path,
                 const Params& params, Converter convert);
    QString DevicePath(const QString& member) const;
    // Finds the server's first filter wheel, then runs next (number, or -1 for none).
    void WithFilterWheel(TDeviceReply* reply, std::function<void(int)> next);
    void PollFilterPosition(TDeviceReply* reply, int wheel, int wanted);

    TDeviceId id_;
    TDeviceKind kind_;
    QNetworkAccessManager network_;
    int filterWheel_ = -2;  // -2 not looked up yet, -1 none
};
