#pragma once
// TMount: the program's one way to a telescope mount. The driver is named by the Mount
// setting (an INDI or Alpaca device identifier) and created on demand; every operation
// connects first (re-asserting the connection). Tracking is the device's own: only Connect()
// asks for it, once per driver and never while the mount slews. Reading the mount, as the
// windows do ten times a second, never changes what it does, since a driver that is told to
// track during a slew may take the slew as over while the mount still moves.
//
// The mount is reached through a TMountDriver (MountDriver.h), whatever its protocol.
// Angles in and out are degrees; the driver speaks hours of right ascension. Positions in
// and out are of the epoch CoordType names (what the user sees); the driver's own epoch
// (ReadEquatorialSystem, asked once per driver) is what the mount is sent and what it
// reports, converted on the way (see MountEpoch.h). A driver that names no epoch gets the
// positions unconverted.
//
// Operations are asynchronous: each takes a completion function that runs later on the
// event loop (never inside the call, never after the TMount is gone), with true on success.
// A driver error in Connect, ReadPosition, SlewTo or SyncTo is shown in a message box and
// releases the driver, so the next operation starts with a fresh one; ReadSite fails
// quietly.
//
// A slew is a small state machine (SlewState): it ends only when the device says it has
// (ReadSlewing false: INDI's coordinates leave Busy, Alpaca's Slewing property), or when
// Stop() ends it. Stop() is honoured in every state: before the command was sent nothing is
// sent; once it was, the mount is told to abort at once. A SyncTo or SlewTo asked for
// before a Stop() and not yet sent is never sent.
#include "devices/MountDriver.h"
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
    // Where SlewTo stands: Idle, waiting for the connection, the slew command on its way, the
    // mount moving, being told to abort, or given SettleMs to settle.
    enum class SlewState { Idle, Connecting, Commanding, Moving, Stopping, Settling };
    Q_ENUM(SlewState)
    SlewState CurrentSlewState() const { return slewState_; }
    // True while SlewTo waits for the mount.
    bool IsSlewing() const { return slewState_ != SlewState::Idle; }

    void ReadPosition(Done done = {});
    void ReadSite(SiteDone done);
    // Refuses a target that is not a number (0 h and the equator are real places), and a
    // second slew while one runs.
    // After the slew (or its abort) the mount is given SettleMs to settle before done runs;
    // done(false) when it was stopped.
    void SlewTo(double ra, double dec, Done done = {});
    void SyncTo(double ra, double dec, Done done = {});
    // Stops a slew: reads Slewing and calls AbortSlew when it is true; when either fails,
    // calls AbortSlew once more and reports that call's result. Never shows a message.
    void AbortSlew(Done done = {});
    // Stops what the mount was asked to do: the SlewTo under way ends with false (an abort
    // is sent when its command has gone out), and a SyncTo or SlewTo not yet sent is not.
    void Stop();
    // Stop(), then done(true) once the slew under way has ended (at once when none runs):
    // what a program that closes during a slew waits for.
    void StopThen(Done done);

    // Last position read (degrees).
    double RA = 0;
    double Dec = 0;
    // Pointing error of the last check (degrees), filled by ComputeError.
    double ErrRA = NotMeasured;
    double ErrDec = NotMeasured;
    double ErrRADec = NotMeasured;
    double ErrAz = NotMeasured;
    double ErrAlt = NotMeasured;
    double ErrAltAz = NotMeasured;

    // Creates drivers; tests may wrap it to watch or replace drivers.
    TMountDriverFactory Factory = CreateMountDriver;
    TDeviceTimeouts Timeouts;
    int PollMs = 100;
    int SettleMs = 1000;

    // The pointing check's measurement against a solved position (degrees; sidereal time
    // in hours): fills the error fields above, see ComputeError in PointingError.h.
    void ComputeError(const class TCoordConverter& converter, double latitude, double lstHours,
                      double solvedDec, double solvedRa);

signals:
    void connectedChanged(bool connected);
    void slewStateChanged(TMount::SlewState state);
    // A device error, in the words and with the flags of a message box: the owner of the
    // device shows it (nobody is asked from inside the device's work).
    void errorReported(const QString& text, const QString& caption, int flags);

private:
    void Report(const QString& text, const QString& caption, int flags);
    // Runs next(true) once connected, next(false) after the failure was reported.
    void EnsureConnected(Done next);
    // EnsureConnected, then learns the driver's epoch unless known.
    void EnsureEpoch(Done next);
    void Release();
    // Reports a driver error of operation text, releasing the driver it came from (if
    // that is still the current one).
    void DriverFailed(TMountDriver* from, const QString& text, const QString& error);
    // The slew's events, each handled in one place.
    void SetSlewState(SlewState state);
    void OnSlewConnected(bool ok, double ra, double dec);
    void OnSlewCommandAnswered(TMountDriver* driver, TDeviceReply& reply);
    void PollSlew();
    void OnSlewingRead(TMountDriver* driver, TDeviceReply& reply);
    void AbortMovingSlew();
    void FailSlew(TMountDriver* driver, const QString& error);
    void FinishSlew(bool result);
    void EndSlew(bool result);
    // AbortSlew with the error text of its last call (empty when it succeeded).
    void StopSlew(std::function<void(const QString& error)> done);
    // Asks the device to track, unless it is slewing (see the header comment).
    void TrackUnlessSlewing(TMountDriver* driver, Done next);
    static void Call(const Done& done, bool ok);

    TProgramSettings& settings_;
    std::unique_ptr<TMountDriver> driver_;
    bool connected_ = false;
    // Connect() asked this driver to track already.
    bool trackingAsked_ = false;
    // Counts Stop() calls: a command asked for before the latest one is not sent.
    quint64 stops_ = 0;
    SlewState slewState_ = SlewState::Idle;
    Done slewDone_;
    TMountDriver* slewDriver_ = nullptr;
    bool slewStopped_ = false;
    QList<Done> stopWaiters_;
    QTimer* pollTimer_ = nullptr;
    QTimer* settleTimer_ = nullptr;
    bool slewingQueryRunning_ = false;
    // The driver's epoch in years, 0 when it names none; valid while epochKnown_.
    int deviceSystem_ = 0;
    bool epochKnown_ = false;
};
