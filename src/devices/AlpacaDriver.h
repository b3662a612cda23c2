#pragma once
// A device of an ASCOM Alpaca server, reached over its REST interface
// (http://host:port/api/v1/<type>/<number>/<member>), behind the program's typed device
// interfaces: TAlpacaTelescope is a TMountDriver, TAlpacaCamera a TCameraDriver. The
// members' names (RightAscension, SlewToCoordinatesAsync, StartExposure, ...) are used
// only here. Every request carries the program's ClientID and a fresh
// ClientTransactionID; a device error (ErrorNumber not 0) ends the call with the device's
// ErrorMessage.
//
// A camera's filter wheel is the first filter wheel that the same server offers; moving
// it waits for the wheel to arrive.
#include "devices/CameraDriver.h"
#include "devices/DeviceDriver.h"
#include "devices/MountDriver.h"
#include "devices/DeviceId.h"

#include <QJsonValue>
#include <QNetworkAccessManager>

#include <functional>

class QNetworkReply;
struct TImageArray;

// What the telescope and the camera share: the requests to their server.
class TAlpacaDriver : public TDeviceDriver {
    Q_OBJECT
public:
    explicit TAlpacaDriver(const TDeviceId& id, QObject* parent = nullptr);

    // The ClientID of this program run (1 .. 65535) and the next transaction id.
    static quint32 ClientId();
    static quint32 NextTransactionId();

    // Turns an Alpaca "ImageArray" value (Value[x][y] or Value[x][y][plane]) into an
    // image array, or says why the value does not have that form.
    static TExpected<TImageArray> ImageArrayFromJson(const QJsonValue& value);
    // Reads one Alpaca answer (HTTP status and body): the Value, or the error text.
    static TExpected<QJsonValue> ParseAnswer(int httpStatus, const QByteArray& body);

protected:
    // Turns an answer's Value into what the reply carries (the Value as a variant when
    // there is none).
    using Converter = std::function<TExpected<QVariant>(const QJsonValue&)>;
    using Params = QList<QPair<QString, QString>>;

    // Reads one member of the device (GET); the reply ends with its Value.
    TDeviceReply* GetMember(const QString& member);
    // Writes one member or calls one method of the device (PUT) with its parameters.
    TDeviceReply* PutMember(const QString& member, const Params& params);
    // Connected = true.
    TDeviceReply* ConnectDevice();
    // One request to path below the server's address; reply ends with the converted Value.
    TDeviceReply* Request(const QByteArray& verb, const QString& path, const Params& params,
                          int timeoutMs, const QString& what, Converter convert = {});
    void Request(TDeviceReply* reply, const QByteArray& verb, const QString& path,
                 const Params& params, Converter convert);
    QString DevicePath(const QString& member) const;
    // A parameter's value as Alpaca wants it written.
    static QString Number(double value);
    static QString Flag(bool value);

    TDeviceId id_;
    QNetworkAccessManager network_;
};

class TAlpacaTelescope : public TAlpacaDriver, public TMountDriver {
    Q_OBJECT
public:
    explicit TAlpacaTelescope(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Connect() override { return ConnectDevice(); }
    TDeviceReply* ReadEquatorialSystem() override;
    TDeviceReply* ReadRightAscension() override;
    TDeviceReply* ReadDeclination() override;
    TDeviceReply* ReadSiteLatitude() override;
    TDeviceReply* ReadSiteLongitude() override;
    TDeviceReply* ReadSlewing() override;
    TDeviceReply* ReadTracking() override;
    TDeviceReply* SetTracking(bool on) override;
    TDeviceReply* SlewTo(double raHours, double dec) override;
    TDeviceReply* SyncTo(double raHours, double dec) override;
    TDeviceReply* AbortSlew() override;
    bool LinkLost() const override { return false; }
    void SetTimeouts(const TDeviceTimeouts& timeouts) override { Timeouts = timeouts; }
};

class TAlpacaCamera : public TAlpacaDriver, public TCameraDriver {
    Q_OBJECT
public:
    explicit TAlpacaCamera(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Connect() override { return ConnectDevice(); }
    TDeviceReply* ReadSensorWidth() override;
    TDeviceReply* ReadSensorHeight() override;
    TDeviceReply* ReadPixelSize() override;
    TDeviceReply* ReadSensorType() override;
    TDeviceReply* ReadBinX() override;
    TDeviceReply* ReadBinY() override;
    TDeviceReply* SetBinX(int bin) override;
    TDeviceReply* SetBinY(int bin) override;
    TDeviceReply* SetFrame(const TSubframe& frame) override;
    TDeviceReply* StartExposure(double seconds, bool light) override;
    TDeviceReply* AbortExposure() override;
    TDeviceReply* ReadImageReady() override;
    TDeviceReply* ReadCameraState() override;
    bool DeliversImageFiles() const override { return false; }
    TDeviceReply* SaveImage(const QString& path) override;
    TDeviceReply* ReadImageArray() override;
    TDeviceReply* ReadHasFilterWheel() override;
    TDeviceReply* ReadFilterNames() override;
    TDeviceReply* MoveFilter(int index) override;
    bool LinkLost() const override { return false; }
    void SetTimeouts(const TDeviceTimeouts& timeouts) override { Timeouts = timeouts; }

private:
    // Finds the server's first filter wheel, then runs next (number, or -1 for none).
    void WithFilterWheel(TDeviceReply* reply, std::function<void(int)> next);
    void PollFilterPosition(TDeviceReply* reply, int wheel, int wanted);

    int filterWheel_ = -2;  // -2 not looked up yet, -1 none
};

std::unique_ptr<TMountDriver> CreateAlpacaMount(const TDeviceId& id);
std::unique_ptr<TCameraDriver> CreateAlpacaCamera(const TDeviceId& id);
