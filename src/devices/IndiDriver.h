#pragma once
// A telescope or camera of an INDI server, offered under the names the program's device
// code uses (see TDeviceDriver), in ASCOM units. The telescope and the camera of one
// server share one connection (TIndiSession); the property names are in IndiProperties.h.
//
//   telescope  Connected, Tracking, RightAscension, Declination, SiteLatitude,
//              SiteLongitude, Slewing; SlewToCoordinatesAsync, SyncToCoordinates, AbortSlew
//              (EQUATORIAL_EOD_COORD with ON_COORD_SET, TELESCOPE_TRACK_STATE,
//              GEOGRAPHIC_COORD, TELESCOPE_ABORT_MOTION)
//   camera     Connected, CameraXSize, CameraYSize, PixelSizeX, BinX, BinY, NumX, NumY,
//              StartX, StartY, ImageReady, CameraStatus, HasFilterWheel, FilterNames,
//              Filter; StartExposure, AbortExposure, SaveImage(path)
//              (CCD_INFO, CCD_BINNING, CCD_FRAME, CCD_EXPOSURE, the CCD1 image, and the
//              filter wheel named by the camera's ACTIVE_DEVICES, else the camera's own)
//
// INDI frames count unbinned pixels; NumX .. StartY here count binned ones, as ASCOM does,
// and are sent as one CCD_FRAME when the exposure starts. The image arrives as the FITS file
// the camera wrote; SaveImage stores it as it came.
#include "devices/DeviceDriver.h"
#include "devices/DeviceId.h"
#include "devices/IndiSession.h"

#include <functional>
#include <memory>

// What the telescope and the camera share: the device on its server's session.
class TIndiDriver : public TDeviceDriver {
    Q_OBJECT
public:
    TIndiDriver(const TDeviceId& id, QObject* parent = nullptr);

    bool LinkLost() const override { return session_->LinkLost(); }
    TIndiSession& Session() { return *session_; }
    TIndiClient& Client() { return session_->Client(); }

protected:
    // "Connected" (true connects the device on its server; false leaves it connected there
    // for other programs); prepare runs once the device is connected.
    TDeviceReply* SetConnected(bool on, std::function<void()> prepare = {});
    // Opens the connection when needed, then runs next.
    void WhenOpen(TDeviceReply* reply, std::function<void()> next);
    // Runs next(property) once the device has defined the property.
    void WhenDefined(TDeviceReply* reply, const QString& device, const QString& property,
                     std::function<void(const TIndiProperty&)> next);
    // A number element of this device's property, converted as the caller's name wants.
    TDeviceReply* ReadNumber(const QString& property, const QString& element,
                             std::function<QVariant(double)> convert = {});
    TDeviceReply* SetNumbers(const QString& device, const QString& property,
                             const QList<QPair<QString, double>>& values, int timeoutMs);
    // Presses one switch of this device and ends on its answer.
    TDeviceReply* PressSwitch(const QString& what, const QString& property, const QString& element);
    QString Missing(const QString& what) const;
    // A call this device does not answer: "Orvane cannot read|set|call <name> ...".
    TDeviceReply* Refused(const char* verb, const QString& name);

    TDeviceId id_;
    std::shared_ptr<TIndiSession> session_;
};

class TIndiTelescope : public TIndiDriver {
    Q_OBJECT
public:
    explicit TIndiTelescope(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Get(const QString& name) override;
    TDeviceReply* Set(const QString& name, const QVariant& value) override;
    TDeviceReply* Call(const QString& method, const QVariantList& args = {}) override;

private:
    TDeviceReply* MoveOrSync(bool sync, double raHours, double dec);
    TDeviceReply* SetTracking(bool on);
};

class TIndiCamera : public TIndiDriver {
    Q_OBJECT
public:
    explicit TIndiCamera(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Get(const QString& name) override;
    TDeviceReply* Set(const QString& name, const QVariant& value) override;
    TDeviceReply* Call(const QString& method, const QVariantList& args = {}) override;
    bool DeliversImageFiles() const override { return true; }

private:
    void OnBlob(const TIndiBlob& blob);
    void PrepareCamera();
    TDeviceReply* ExposureState(const QString& name);
    TDeviceReply* HasFilterWheel();
    TDeviceReply* FilterNames();
    TDeviceReply* MoveFilter(int index);
    TDeviceReply* StartExposure(double seconds, bool light);
    TDeviceReply* AbortExposure();
    TDeviceReply* SaveImage(const QString& path);
    QString FilterDevice() const;

    int numX_ = 0, numY_ = 0, startX_ = 0, startY_ = 0;
    bool frameSet_ = false;
    bool exposing_ = false;
    bool imageReady_ = false;
    TIndiBlob image_;
};

// The telescope or the camera named by id.
std::unique_ptr<TDeviceDriver> CreateIndiDriver(const TDeviceId& id, TDeviceKind kind);
