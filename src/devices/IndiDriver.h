#pragma once
// A telescope or camera of an INDI server, offered under the names the program's device
// code uses (see TDeviceDriver), in ASCOM units:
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
#include "devices/IndiClient.h"

#include <functional>

class TIndiDriver : public TDeviceDriver {
    Q_OBJECT
public:
    TIndiDriver(const TDeviceId& id, TDeviceKind kind, QObject* parent = nullptr);

    TDeviceReply* Get(const QString& name) override;
    TDeviceReply* Set(const QString& name, const QVariant& value) override;
    TDeviceReply* Call(const QString& method, const QVariantList& args = {}) override;
    bool LinkLost() const override;
    bool DeliversImageFiles() const override { return kind_ == TDeviceKind::Camera; }

    TIndiClient& Client() { return client_; }

private:
    // Looks at the watched property after each change (null while it is not defined) and
    // returns true when the waiting is over (having ended the reply or moved on).
    using Check = std::function<bool(const TIndiProperty* property)>;
    struct Waiter {
        quint64 Id = 0;
        QPointer<TDeviceReply> Reply;
        QString Device;
        QString Property;
        Check Test;
    };

    // checkNow: look at the property as it stands before waiting for its next change (off
    // when only the device's answer to a request just sent may end the wait).
    void Watch(TDeviceReply* reply, const QString& device, const QString& property, bool checkNow,
               Check test);
    void OnPropertyChanged(const QString& device, const QString& property);
    void OnClosed(const QString& reason);
    void OnBlob(const TIndiBlob& blob);

    // Opens the connection when needed, then runs next.
    void WhenOpen(TDeviceReply* reply, std::function<void()> next);
    // Runs next(property) once the device has defined the property (fails the reply after
    // timeoutMs otherwise).
    void WhenDefined(TDeviceReply* reply, const QString& device, const QString& property,
                     std::function<void(const TIndiProperty&)> next);
    TDeviceReply* ReadNumber(const QString& property, const QString& element,
                             std::function<QVariant(double)> convert = {});
    void ConnectDevice(TDeviceReply* reply, const QString& device, std::function<void()> next);
    void PrepareCamera();
    TDeviceReply* SetNumbers(const QString& device, const QString& property,
                             const QList<QPair<QString, double>>& values, int timeoutMs);
    TDeviceReply* MoveOrSync(bool sync, double raHours, double dec);
    TDeviceReply* StartExposure(double seconds, bool light);
    TDeviceReply* AbortExposure();
    TDeviceReply* SaveImage(const QString& path);
    QString FilterDevice() const;
    QString Missing(const QString& what) const;

    TDeviceId id_;
    TDeviceKind kind_;
    TIndiClient client_;
    QList<Waiter> waiters_;
    quint64 nextWaiter_ = 1;
    bool everOpened_ = false;

    // Camera state.
    int numX_ = 0, numY_ = 0, startX_ = 0, startY_ = 0;
    bool frameSet_ = false;
    bool exposing_ = false;
    bool imageReady_ = false;
    TIndiBlob image_;
};
