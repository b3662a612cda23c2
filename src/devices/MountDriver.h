#pragma once
// A telescope mount as the program drives it, whatever reaches it: the operations TMount
// is made of, typed, so no caller names a protocol's property. Implemented for INDI
// (TIndiTelescope) and Alpaca (TAlpacaTelescope).
//
// Every operation returns a TDeviceReply (DeviceReply.h) that ends later, on the event
// loop, with the value said here or with the text of what went wrong. Units are the
// mount's: right ascension in hours, declination and the site in degrees (longitude
// east-positive, -180 .. 180), positions of the epoch ReadEquatorialSystem names.
#include "devices/DeviceDriver.h"
#include "platform/Result.h"

#include <QString>

#include <functional>
#include <memory>

class TMountDriver {
public:
    virtual ~TMountDriver() = default;

    // Connects the mount (INDI: connects the device on its server). Ends with true.
    // Releasing the driver leaves the device connected for other programs.
    virtual TDeviceReply* Connect() = 0;
    // The epoch of the mount's coordinates, as an EquatorialSystem value (MountEpoch.h).
    virtual TDeviceReply* ReadEquatorialSystem() = 0;
    // Where the mount points: hours, degrees (numbers).
    virtual TDeviceReply* ReadRightAscension() = 0;
    virtual TDeviceReply* ReadDeclination() = 0;
    // The site: degrees (numbers).
    virtual TDeviceReply* ReadSiteLatitude() = 0;
    virtual TDeviceReply* ReadSiteLongitude() = 0;
    // Whether the mount moves to a target now, and whether it tracks (bool).
    virtual TDeviceReply* ReadSlewing() = 0;
    virtual TDeviceReply* ReadTracking() = 0;
    // Ends once the mount shows the tracking asked for.
    virtual TDeviceReply* SetTracking(bool on) = 0;
    // Ends once the mount has taken the target; ReadSlewing tells when it has arrived.
    virtual TDeviceReply* SlewTo(double raHours, double dec) = 0;
    // Ends once the mount has taken the position as where it points.
    virtual TDeviceReply* SyncTo(double raHours, double dec) = 0;
    virtual TDeviceReply* AbortSlew() = 0;

    // True once the link to the mount is gone for good (an INDI server closed the
    // connection): the owner then creates a fresh driver instead of using this one.
    virtual bool LinkLost() const = 0;
    virtual void SetTimeouts(const TDeviceTimeouts& timeouts) = 0;
};

// Creates the mount driver named by an identifier (INDI or Alpaca, see DeviceId.h), or says
// why the identifier cannot be used.
using TMountDriverFactory =
    std::function<TExpected<std::unique_ptr<TMountDriver>>(const QString& identifier)>;
TExpected<std::unique_ptr<TMountDriver>> CreateMountDriver(const QString& identifier);
