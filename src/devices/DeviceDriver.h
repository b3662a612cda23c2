#pragma once
// What every device driver shares, whatever the device and the protocol: the time-outs of
// its calls, and the promise that every call it started ends, also when the driver goes
// away. The operations themselves are typed, one interface per device kind: TMountDriver
// (MountDriver.h) and TCameraDriver (CameraDriver.h), implemented for INDI (IndiDriver.h)
// and Alpaca (AlpacaDriver.h). The protocols' property and member names live only in
// those implementations.
//
// Every call is asynchronous: it returns a TDeviceReply that ends on the event loop, after
// the device answered or its time-out ran out.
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

// The base of the INDI and Alpaca drivers: the replies of their calls.
class TDeviceDriver : public QObject {
    Q_OBJECT
public:
    explicit TDeviceDriver(QObject* parent = nullptr);
    // Fails every call still running ("the connection was closed"), so nobody waits for
    // an answer that cannot come.
    ~TDeviceDriver() override;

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
