#pragma once
// A telescope or camera of an INDI server, behind the program's typed device interfaces
// (TMountDriver, TCameraDriver). The telescope and the camera of one server share one
// connection (TIndiSession); the property names are in IndiProperties.h and used only
// here and in IndiCamera.cpp.
//
//   telescope  EQUATORIAL_EOD_COORD (position; slews and syncs with ON_COORD_SET; its Busy
//              state is the slew), TELESCOPE_TRACK_STATE, GEOGRAPHIC_COORD,
//              TELESCOPE_ABORT_MOTION
//   camera     CCD_INFO, CCD_BINNING, CCD_FRAME, CCD_EXPOSURE, CCD_ABORT_EXPOSURE, the CCD1
//              image, and the filter wheel named by the camera's ACTIVE_DEVICES, else the
//              camera's own (FILTER_SLOT, FILTER_NAME)
//
// INDI frames count unbinned pixels; the frame the camera is given counts binned ones and
// is sent as one CCD_FRAME when the exposure starts. The image arrives as the FITS file
// the camera wrote; SaveImage stores it as it came.
#include "devices/CameraDriver.h"
#include "devices/DeviceDriver.h"
#include "devices/MountDriver.h"
#include "devices/DeviceId.h"
#include "devices/IndiSession.h"

#include <functional>
#include <memory>

// What the telescope and the camera share: the device on its server's session.
class TIndiDriver : public TDeviceDriver {
    Q_OBJECT
public:
    TIndiDriver(const TDeviceId& id, QObject* parent = nullptr);

    bool IndiLinkLost() const { return session_->LinkLost(); }
    TIndiSession& Session() { return *session_; }
    TIndiClient& Client() { return session_->Client(); }

protected:
    // Connects the device on its server; prepare runs once it is connected.
    TDeviceReply* ConnectDevice(std::function<void()> prepare = {});
    // Opens the connection when needed, then runs next.
    void WhenOpen(TDeviceReply* reply, std::function<void()> next);
    // Runs next(property) once the device has defined the property.
    void WhenDefined(TDeviceReply* reply, const QString& device, const QString& property,
                     std::function<void(const TIndiProperty&)> next);
    // A number element of this device's property, converted as the operation needs it.
    TDeviceReply* ReadNumber(const QString& property, const QString& element,
                             std::function<QVariant(double)> convert = {});
    TDeviceReply* SetNumbers(const QString& device, const QString& property,
                             const QList<QPair<QString, double>>& values, int timeoutMs);
    // Presses one switch of this device and ends on its answer.
    TDeviceReply* PressSwitch(const QString& what, const QString& property, const QString& element);
    QString Missing(const QString& what) const;
    // A value this device does not give: "Orvane cannot read <name> from ...".
    TDeviceReply* Refused(const QString& name);

    TDeviceId id_;
    std::shared_ptr<TIndiSession> session_;
};

class TIndiTelescope : public TIndiDriver, public TMountDriver {
    Q_OBJECT
public:
    explicit TIndiTelescope(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Connect() override { return ConnectDevice(); }
    // EQUATORIAL_EOD_COORD: the current epoch.
    TDeviceReply* ReadEquatorialSystem() override { return SucceededReply(1); }
    TDeviceReply* ReadRightAscension() override;
    TDeviceReply* ReadDeclination() override;
    TDeviceReply* ReadSiteLatitude() override;
    TDeviceReply* ReadSiteLongitude() override;
    TDeviceReply* ReadSlewing() override;
    TDeviceReply* ReadTracking() override;
    TDeviceReply* SetTracking(bool on) override;
    TDeviceReply* SlewTo(double raHours, double dec) override { return MoveOrSync(false, raHours, dec); }
    TDeviceReply* SyncTo(double raHours, double dec) override { return MoveOrSync(true, raHours, dec); }
    TDeviceReply* AbortSlew() override;
    bool LinkLost() const override { return IndiLinkLost(); }
    void SetTimeouts(const TDeviceTimeouts& timeouts) override { Timeouts = timeouts; }

private:
    TDeviceReply* MoveOrSync(bool sync, double raHours, double dec);
    // The state of EQUATORIAL_EOD_COORD (slewing: Busy) or the tracking switch.
    TDeviceReply* ReadMotion(bool slewing);
};

class TIndiCamera : public TIndiDriver, public TCameraDriver {
    Q_OBJECT
public:
    explicit TIndiCamera(const TDeviceId& id, QObject* parent = nullptr);

    TDeviceReply* Connect() override;
    TDeviceReply* ReadSensorWidth() override;
    TDeviceReply* ReadSensorHeight() override;
    TDeviceReply* ReadPixelSize() override;
    TDeviceReply* ReadSensorType() override { return Refused(QStringLiteral("the sensor type")); }
    TDeviceReply* ReadBinX() override;
    TDeviceReply* ReadBinY() override;
    TDeviceReply* SetBinX(int bin) override;
    TDeviceReply* SetBinY(int bin) override;
    TDeviceReply* SetFrame(const TSubframe& frame) override;
    TDeviceReply* StartExposure(double seconds, bool light) override;
    TDeviceReply* AbortExposure() override;
    TDeviceReply* ReadImageReady() override;
    TDeviceReply* ReadCameraState() override;
    bool DeliversImageFiles() const override { return true; }
    TDeviceReply* SaveImage(const QString& path) override;
    TDeviceReply* ReadImageArray() override { return Refused(QStringLiteral("the image's pixels")); }
    TDeviceReply* ReadHasFilterWheel() override;
    TDeviceReply* ReadFilterNames() override;
    TDeviceReply* MoveFilter(int index) override;
    bool LinkLost() const override { return IndiLinkLost(); }
    void SetTimeouts(const TDeviceTimeouts& timeouts) override { Timeouts = timeouts; }

private:
    void OnBlob(const TIndiBlob& blob);
    void PrepareCamera();
    QString FilterDevice() const;
    TDeviceReply* ReadSensorSize(const QString& element);

    TSubframe frame_;
    bool frameSet_ = false;
    bool exposing_ = false;
    bool imageReady_ = false;
    TIndiBlob image_;
};

std::unique_ptr<TMountDriver> CreateIndiMount(const TDeviceId& id);
std::unique_ptr<TCameraDriver> CreateIndiCamera(const TDeviceId& id);
