#pragma once
// A telescope or camera driver reached by name, the way the program's device code was
// written against ASCOM drivers: properties ("RightAscension", "BinX", "Connected") and
// methods ("SlewToCoordinatesAsync", "StartExposure") in the units of ASCOM (right
// ascension in hours, declination in degrees, subframes in binned pixels). A telescope
// names the epoch of its coordinates in "EquatorialSystem" (ASCOM's values, see
// MountEpoch.h).
//
// Unlike TLateBoundObject every call is asynchronous: it returns a TDeviceReply that ends
// on the event loop, after the device answered or its time-out ran out. The INDI and
// Alpaca backends translate the names into their protocols.
#include "devices/DeviceReply.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

enum class TDeviceKind { Telescope, Camera };

// How long one device call may take before it counts as failed. A device that stops
// answering ends in an error message, never in a hang.
struct TDeviceTimeouts {
    int ConnectMs = 10000;       // reaching the server, connecting the device
    int CallMs = 10000;          // one property read, write or method call
    int ImageMs = 120000;        // fetching a camera image
    int FilterMoveMs = 60000;    // a filter wheel turning to its position
};

class TDeviceDriver : public QObject {
    Q_OBJECT
public:
    explicit TDeviceDriver(QObject* parent = nullptr);
    // Fails every call still running ("the connection was closed"), so nobody waits for
    // an answer that cannot come.
    ~TDeviceDriver() override;

    virtual TDeviceReply* Get(const QString& name) = 0;
    virtual TDeviceReply* Set(const QString& name, const QVariant& value) = 0;
    virtual TDeviceReply* Call(const QString& method, const QVariantList& args = {}) = 0;

    // True once the link to the device is gone for good (an INDI server closed the
    // connection): the owner then creates a fresh driver instead of using this one.
    virtual bool LinkLost() const { return false; }
    // True when the driver hands over finished image files ("SaveImage"(path)) instead of
    // an "ImageArray".
    virtual bool DeliversImageFiles() const { return false; }

    TDeviceTimeouts Timeouts;

protected:
    // A new call, failed with the standard time-out text after ms milliseconds.
    TDeviceReply* NewReply(int timeoutMs, const QString& what);
    // A call that fails at once (on the event loop) with text.
    TDeviceReply* FailedReply(const QString& text);
    // A call that succeeds at once (on the event loop) with value.
    TDeviceReply* SucceededReply(const QVariant& value);

private:
    QList<QPointer<TDeviceReply>> pending_;
};

// Creates the driver named by an identifier, for the kind of device the caller needs.
// Null with error set when the identifier cannot be used.
using TDriverFactory = std::function<std::unique_ptr<TDeviceDriver>(
    const QString& identifier, TDeviceKind kind, QString& error)>;

// The standard factory: INDI and Alpaca identifiers.
std::unique_ptr<TDeviceDriver> CreateDeviceDriver(const QString& identifier, TDeviceKind kind,
                                                  QString& error);
