#pragma once
// TMount: the program's one way to a telescope mount. The driver is named by the Mount
// setting (an INDI or Alpaca device identifier) and created on demand; every operation
// connects first, so each one re-asserts Connected and Tracking on the driver.
//
// Angles in and out are degrees; the driver speaks hours of right ascension. Positions in
// and out are of the epoch CoordType names (what the user sees); the driver's own epoch
// (its "EquatorialSystem", asked once per driver) is what the mount is sent and what it
// reports, converted on the way (see MountEpoch.h). A driver that names no epoch gets the
// positions unconverted.
//
// Operations are asynchronous: each takes a completion function that runs later on the
// event loop (never inside the call, never after the TMount is gone), with true on success.
// A driver error in Connect, ReadPosition, SlewTo or SyncTo is shown in a message box and
// releases the driver, so the next operation starts with a fresh one; ReadSite fails
// quietly. A slew is watched every 100 ms and stopped after Stop().
#include "devices/DeviceDriver.h"
#include "devices/PointingError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TProgramSettings;
class QTimer;

class TMount : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;
    using SiteDone = std::function<void(bool ok, double latitude, double longitude)>;

    explicit TMount(TProgramSettings& settings, QObject* parent = nullptr);
    ~TMount() override;

    void Connect(Done done = {});
    // Releases the driver (the device itself is not told to disconnect).
    void Disconnect();
    bool IsConnected() const { return connected_; }
    // True while SlewTo waits for the mount.
    bool IsSlewing() const { return slewing_; }

    void ReadPosition(Done done = {});
    void ReadSite(SiteDone done);
    // Refuses a target that is not a number (0 h and the equator are real places). After
    // the slew (or its abort) the mount is given SettleMs to settle before done runs.
    void SlewTo(double ra, double dec, Done done = {});
    void SyncTo(double ra, double dec, Done done = {});
    // Stops a slew: reads Slewing and calls AbortSlew when it is true; when either fails,
    // calls AbortSlew once more and reports that call's result. Never shows a message.
    void AbortSlew(Done done = {});
    // Ends the SlewTo under way as stopped by the user at its next poll.
    void Stop() { stopRequested_ = true; }

    // Last position read (degrees).
    double RA = 0;
    double Dec = 0;
    // Pointing error of the last check (degrees), filled by ComputeError; NotMeasured
    // (see PointingError.h) until measured.
    double ErrRA = NotMeasured;
    double ErrDec = NotMeasured;
    double ErrRADec = NotMeasured;
    double ErrAz = NotMeasured;
    double ErrAlt = NotMeasured;
    double ErrAltAz = NotMeasured;

    // Creates drivers; tests may wrap it to watch or replace drivers.
    TDriverFactory Factory = CreateDeviceDriver;
    TDeviceTimeouts Timeouts;
    int PollMs = 100;
    int SettleMs = 1000;

    // The pointing check's measurement against a solved position (degrees; sidereal time
    // in hours): fills the error fields above, see ComputeError in PointingError.h.
    void ComputeError(const class TCoordConverter& converter, double latitude, double lstHours,
                      double solvedDec, double solvedRa);

signals:
    void connectedChanged(bool connected);
    // A device error, in the words and with the flags of a message box; emitted instead of
    // showing the box when something listens.
    void errorReported(const QString& text, const QString& caption, int flags);

private:
    bool stopRequested_ = false;
    void Report(const QString& text, const QString& caption, int flags);
    // Runs next(true) once connected, next(false) after the failure was reported.
    void EnsureConnected(Done next);
    // EnsureConnected, then learns the driver's epoch unless known.
    void EnsureEpoch(Done next);
    void Release();
    // Reports a driver error of operation text, releasing the driver it came from (if
    // that is still the current one).
    void DriverFailed(TDeviceDriver* from, const QString& text, const QString& error);
    void PollSlew(TDeviceDriver* driver, Done done);
    // AbortSlew with the error text of its last call (empty when it succeeded).
    void StopSlew(std::function<void(const QString& error)> done);
    void FinishSlew(bool result, Done done);
    static void Call(const Done& done, bool ok);

    TProgramSettings& settings_;
    std::unique_ptr<TDeviceDriver> driver_;
    bool connected_ = false;
    bool slewing_ = false;
    QTimer* pollTimer_ = nullptr;
    bool slewingQueryRunning_ = false;
    // The driver's EquatorialSystem, Other (0) when it names none; valid while epochKnown_.
    int deviceSystem_ = 0;
    bool epochKnown_ = false;
};
