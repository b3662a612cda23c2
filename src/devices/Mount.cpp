/*
 * Runs a mount through a TMountDriver that Factory builds from the mount chosen in the settings.
 * Every operation first goes through EnsureConnected, and those that deal with positions also go
 * through EnsureEpoch; each then chains driver replies with WhenDone. After each answer it
 * compares the raw driver pointer with driver_, because Release may have dropped the driver in the
 * meantime. A slew moves through SlewState (Connecting, Commanding, Moving, then Settling, or
 * Stopping after a stop) and back to Idle. Stop, StopThen and the stops_ counter cut a slew short.
 * Positions are in degrees in the program and in hours at the driver, and they are converted
 * between the program's coordinate type and the device's equatorial system.
 */
#include "devices/Mount.h"

#include "devices/MountEpoch.h"
#include "devices/PointingError.h"
#include "astro/CoordConverter.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"

#include <QTimer>

#include <cmath>
#include <utility>

namespace {
const QString kTelescope = QStringLiteral("Telescope");
}

TMount::TMount(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    // The poll timer repeats every PollMs; the settle timer is single-shot and fires once, after
    // SettleMs.
    pollTimer_ = new QTimer(this);
    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
}

TMount::~TMount() = default;

// A null Done is skipped.
void TMount::Call(const Done& done, bool ok)
{
    if (done)
        done(ok);
}

// Destroys the driver, so every later answer compares against a different driver_ and is ignored.
// It also clears the tracking and epoch flags so that the next driver is asked again, and it
// signals a change only when the mount was connected.
void TMount::Release()
{
    const bool was = connected_;
    connected_ = false;
    driver_.reset();
    trackingAsked_ = false;
    epochKnown_ = false;
    deviceSystem_ = EquatorialSystem::Other;
    if (was)
        emit connectedChanged(false);
}

void TMount::Disconnect()
{
    Release();
}

// DriverFailed releases the driver and reports the error only when from is the current driver.
void TMount::DriverFailed(TMountDriver* from, const QString& text, const QString& error)
{
    // A call cut short because its driver was released (a Disconnect, or another call's
    // failure that was reported already) is no new device error.
    if (from != driver_.get())
        return;
    Release();
    Report(text + QLatin1Char('\r') + error, kTelescope, MsgFlags::IconError);
}

void TMount::EnsureConnected(Done next)
{
    // A lost link releases the driver, so a new one is built just below.
    if (driver_ && driver_->LinkLost())
        Release();
    if (!driver_) {
        QString error;
        if (Factory) {
            TExpected<std::unique_ptr<TMountDriver>> made = Factory(settings_.Mount);
            // A failed Factory leaves driver_ null and supplies its own error text.
            driver_ = made.Ok() ? std::move(made).Value() : nullptr;
            error = made.Error();
        }
        if (!driver_) {
            connected_ = false;
            if (error.isEmpty())
                error = QStringLiteral("No mount is chosen.");
            // Said after the call returns, like every other outcome.
            QTimer::singleShot(0, this, [this, error, next] {
                Report(QStringLiteral("Cannot use the INDI or Alpaca mount ") + settings_.Mount
                                  + QLatin1Char('\r') + error,
                              kTelescope, MsgFlags::IconError);
                next(false);
            });
            return;
        }
        // Timeouts are set once, when each new driver is made.
        driver_->SetTimeouts(Timeouts);
    }
    TMountDriver* driver = driver_.get();
    WhenDone(driver->Connect(), this,
             [this, driver, next](TDeviceReply& r) {
        if (r.Failed()) {
            // Cut short because the driver was released meanwhile (a Disconnect): no device error.
            DriverFailed(driver, QStringLiteral("Error connecting the INDI or Alpaca mount ") + settings_.Mount,
                         r.ErrorText());
            next(false);
            return;
        }
        // The driver can be released while the connect reply is pending, so a successful answer is
        // still ignored.
        if (driver != driver_.get()) {  // released meanwhile by another operation
            next(false);
            return;
        }
        // connectedChanged is emitted only on the change from disconnected to connected.
        const bool was = connected_;
        connected_ = true;
        if (!was)
            emit connectedChanged(true);
        next(true);
    });
}

void TMount::TrackUnlessSlewing(TMountDriver* driver, Done next)
{
    // During a slew the tracking request is skipped, and the call still counts as done.
    if (slewState_ != SlewState::Idle) {
        next(true);
        return;
    }
    // A mount that cannot track (or will not say) is still usable.
    WhenDone(driver->ReadSlewing(), this, [this, driver, next](TDeviceReply& r) {
        // Tracking is switched on only when the mount says it is not slewing, the driver is
        // unchanged and no slew has begun meanwhile; the answer to SetTracking is ignored.
        if (r.Failed() || r.Value().toBool() || driver != driver_.get() || slewState_ != SlewState::Idle) {
            next(true);
            return;
        }
        WhenDone(driver->SetTracking(true), this,
                 [next](TDeviceReply&) { next(true); });
    });
}

void TMount::EnsureEpoch(Done next)
{
    EnsureConnected([this, next](bool ok) {
        // epochKnown_ makes the system question a once-per-driver step, since Release clears it.
        if (!ok || epochKnown_) {
            next(ok);
            return;
        }
        // Asked once per driver. A driver that cannot say keeps its positions unconverted,
        // as they always were.
        TMountDriver* driver = driver_.get();
        WhenDone(driver->ReadEquatorialSystem(), this,
                 [this, driver, next](TDeviceReply& r) {
            if (driver != driver_.get()) {
                next(false);
                return;
            }
            bool number = false;
            const int system = r.Value().toInt(&number);
            // A failed reply, or one that is not a number, leaves the positions unconverted
            // (Other).
            deviceSystem_ = !r.Failed() && number ? system : EquatorialSystem::Other;
            epochKnown_ = true;
            next(true);
        });
    });
}

void TMount::Connect(Done done)
{
    EnsureConnected([this, done](bool ok) {
        // trackingAsked_ limits the tracking request to one per driver; Connect succeeds whether
        // or not tracking could be set.
        if (!ok || trackingAsked_ || !driver_) {
            Call(done, ok);
            return;
        }
        trackingAsked_ = true;
        TrackUnlessSlewing(driver_.get(), [done](bool) { Call(done, true); });
    });
}

void TMount::ReadPosition(Done done)
{
    EnsureEpoch([this, done](bool ok) {
        if (!ok) {
            Call(done, false);
            return;
        }
        TMountDriver* driver = driver_.get();
        const QString text = QStringLiteral("Error getting equatorial coordinates of the mount");
        WhenDone(driver->ReadRightAscension(), this,
                 [this, driver, done, text](TDeviceReply& r) {
            bool number = false;
            const double hours = r.Value().toDouble(&number);
            if (r.Failed() || !number) {
                DriverFailed(driver, text, r.Failed() ? r.ErrorText()
                                                      : QStringLiteral("RightAscension is not a number."));
                Call(done, false);
                return;
            }
            // The driver gives hours: 5.5 h becomes 82.5 degrees.
            RA = hours * 15.0;
            if (driver != driver_.get()) {
                Call(done, false);
                return;
            }
            WhenDone(driver->ReadDeclination(), this,
                     [this, driver, done, text](TDeviceReply& r) {
                bool number = false;
                const double dec = r.Value().toDouble(&number);
                if (r.Failed() || !number) {
                    DriverFailed(driver, text, r.Failed() ? r.ErrorText()
                                                          : QStringLiteral("Declination is not a number."));
                    Call(done, false);
                    return;
                }
                Dec = dec;
                // Back from the mount's epoch into the one the program shows.
                DeviceToProgram(deviceSystem_, settings_.CoordType, QDateTime::currentDateTimeUtc(), RA, Dec);
                Call(done, true);
            });
        });
    });
}

void TMount::ReadSite(SiteDone done)
{
    EnsureConnected([this, done](bool ok) {
        if (!ok) {
            // A failure here is not reported as a device error; the caller only gets false and
            // zeros.
            done(false, 0, 0);
            return;
        }
        TMountDriver* driver = driver_.get();
        WhenDone(driver->ReadSiteLatitude(), this,
                 [this, driver, done](TDeviceReply& r) {
            bool number = false;
            const double latitude = r.Value().toDouble(&number);
            if (r.Failed() || !number || driver != driver_.get()) {
                done(false, 0, 0);
                return;
            }
            WhenDone(driver->ReadSiteLongitude(), this,
                     [done, latitude](TDeviceReply& r) {
                bool number = false;
                const double longitude = r.Value().toDouble(&number);
                if (r.Failed() || !number)
                    done(false, 0, 0);
                else
                    done(true, latitude, longitude);
            });
        });
    });
}

void TMount::SetSlewState(SlewState state)
{
    // slewStateChanged is emitted only on a real change of state.
    if (slewState_ == state)
        return;
    slewState_ = state;
    emit slewStateChanged(state);
}

void TMount::SlewTo(double ra, double dec, Done done)
{
    // The refusal arrives asynchronously and leaves the running slew and its done untouched.
    if (slewState_ != SlewState::Idle) {
        // One slew at a time: a second one would leave the first without anyone watching.
        QTimer::singleShot(0, this, [this, done] {
            Report(QStringLiteral("The mount is still slewing."), QStringLiteral("Slewing telescope"),
                   MsgFlags::IconError);
            Call(done, false);
        });
        return;
    }
    slewDone_ = std::move(done);
    slewStopped_ = false;
    slewDriver_ = nullptr;
    SetSlewState(SlewState::Connecting);
    // A Stop during EnsureEpoch raises stops_, so this slew is marked as stopped when EnsureEpoch
    // answers.
    const quint64 stops = stops_;
    EnsureEpoch([this, ra, dec, stops](bool ok) {
        if (stops != stops_)
            slewStopped_ = true;
        OnSlewConnected(ok, ra, dec);
    });
}

void TMount::OnSlewConnected(bool ok, double ra, double dec)
{
    // Any other state means the slew has already been ended in the meantime.
    if (slewState_ != SlewState::Connecting)
        return;
    if (!ok || slewStopped_) {
        EndSlew(false);
        return;
    }
    // 0 h and the equator are places like any other; only a target that is no number at
    // all is refused.
    if (!std::isfinite(ra) || !std::isfinite(dec)) {
        Report(QStringLiteral("Target RA and/or Dec is not a number."), QStringLiteral("Slewing telescope"),
               MsgFlags::IconError);
        EndSlew(false);
        return;
    }
    TMountDriver* driver = driver_.get();
    // slewDriver_ ties every later answer and poll to the driver that took this command.
    slewDriver_ = driver;
    SetSlewState(SlewState::Commanding);
    double mountRa = ra, mountDec = dec;
    ProgramToDevice(settings_.CoordType, deviceSystem_, QDateTime::currentDateTimeUtc(), mountRa, mountDec);
    // Degrees go out as hours: 82.5 degrees becomes 5.5 h.
    WhenDone(driver->SlewTo(mountRa / 15.0, mountDec), this,
             [this, driver](TDeviceReply& r) { OnSlewCommandAnswered(driver, r); });
}

void TMount::OnSlewCommandAnswered(TMountDriver* driver, TDeviceReply& reply)
{
    // An answer from another driver, or one that arrives after the slew has ended, is ignored.
    if (slewState_ != SlewState::Commanding || driver != slewDriver_)
        return;
    if (reply.Failed()) {
        FailSlew(driver, reply.ErrorText());
        return;
    }
    // A Stop() while the command was on its way: the mount has started, so it is told to
    // stop at once.
    if (slewStopped_) {
        AbortMovingSlew();
        return;
    }
    SetSlewState(SlewState::Moving);
    // A slewStateChanged listener may have called Stop in the meantime.
    if (slewState_ == SlewState::Moving)  // not stopped by a listener meanwhile
        PollSlew();
}

void TMount::PollSlew()
{
    // Cleared because a query of an earlier slew may never have answered.
    slewingQueryRunning_ = false;
    // Drops the timeout handlers left by an earlier slew.
    pollTimer_->disconnect(this);
    pollTimer_->setInterval(PollMs);
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        TMountDriver* driver = slewDriver_;
        if (slewState_ != SlewState::Moving) {
            pollTimer_->stop();
            return;
        }
        if (driver != driver_.get()) {
            FailSlew(driver, QStringLiteral("The connection to the mount was closed."));
            return;
        }
        // Only one Slewing query is out at a time: if the mount is slower to answer than PollMs,
        // ticks are skipped until it does.
        if (slewingQueryRunning_)
            return;
        slewingQueryRunning_ = true;
        WhenDone(driver->ReadSlewing(), this,
                 [this, driver](TDeviceReply& r) { OnSlewingRead(driver, r); });
    });
    pollTimer_->start();
}

void TMount::OnSlewingRead(TMountDriver* driver, TDeviceReply& reply)
{
    slewingQueryRunning_ = false;
    if (slewState_ != SlewState::Moving || driver != slewDriver_)
        return;  // ended otherwise (stopped, failed) meanwhile
    if (reply.Failed()) {
        FailSlew(driver, reply.ErrorText());
        return;
    }
    // Only the device ends a slew: its own Slewing, never a reading of the position.
    if (!reply.Value().toBool()) {
        pollTimer_->stop();
        FinishSlew(true);
    }
}

void TMount::AbortMovingSlew()
{
    pollTimer_->stop();
    TMountDriver* driver = slewDriver_;
    // Stopping also makes any further Stop a no-op while the abort is under way.
    SetSlewState(SlewState::Stopping);
    // An error of the stop itself is a slew error like any other.
    StopSlew([this, driver](const QString& error) {
        // The slew may have ended some other way while the stop was running.
        if (slewState_ != SlewState::Stopping)
            return;
        if (!error.isEmpty())
            FailSlew(driver, error);
        else
            FinishSlew(false);
    });
}

void TMount::FailSlew(TMountDriver* driver, const QString& error)
{
    pollTimer_->stop();
    // Releases the driver and reports the error only when it is still the current driver; the slew
    // ends either way.
    DriverFailed(driver, QStringLiteral("Error slewing telescope"), error);
    EndSlew(false);
}

void TMount::FinishSlew(bool result)
{
    // After the slew (or its abort) the mount is given SettleMs to settle; a Stop() then
    // ends the wait.
    if (SettleMs <= 0) {
        EndSlew(result);
        return;
    }
    SetSlewState(SlewState::Settling);
    settleTimer_->disconnect(this);
    connect(settleTimer_, &QTimer::timeout, this, [this, result] { EndSlew(result); });
    settleTimer_->start(SettleMs);
}

void TMount::EndSlew(bool result)
{
    pollTimer_->stop();
    settleTimer_->stop();
    // slewDone_ is taken before anything is called, so a new SlewTo started from done keeps its
    // own callback.
    const Done done = std::exchange(slewDone_, nullptr);
    const bool stopped = slewStopped_;
    slewDriver_ = nullptr;
    SetSlewState(SlewState::Idle);
    // A stopped slew reports false even when the mount finished moving.
    Call(done, result && !stopped);
    // Every StopThen caller waiting on this slew is told true, whatever the slew's result.
    for (const Done& waiter : std::exchange(stopWaiters_, {}))
        Call(waiter, true);
}

void TMount::Stop()
{
    // Counted in every state, so that a slew or sync waiting in EnsureEpoch sees the stop.
    ++stops_;
    switch (slewState_) {
    case SlewState::Idle:
    case SlewState::Stopping:
        return;
    case SlewState::Connecting:
    case SlewState::Commanding:
        // Nothing was sent yet, or the command's answer decides (OnSlewCommandAnswered).
        slewStopped_ = true;
        return;
    case SlewState::Moving:
        slewStopped_ = true;
        AbortMovingSlew();
        return;
    case SlewState::Settling:
        slewStopped_ = true;
        EndSlew(false);
        return;
    }
}

void TMount::StopThen(Done done)
{
    if (slewState_ == SlewState::Idle) {
        // With no slew under way, done still runs asynchronously, with true.
        QTimer::singleShot(0, this, [done] { Call(done, true); });
        return;
    }
    // Waits until EndSlew, which may come later than the Stop below, as with Connecting or
    // Commanding.
    stopWaiters_.append(std::move(done));
    Stop();
}

void TMount::AbortSlew(Done done)
{
    StopSlew([done](const QString& error) { Call(done, error.isEmpty()); });
}

void TMount::StopSlew(std::function<void(const QString& error)> done)
{
    // With no driver, done gets an error text on the next pass of the event loop.
    if (!driver_) {
        QTimer::singleShot(0, this, [done] { done(QStringLiteral("No mount is connected.")); });
        return;
    }
    TMountDriver* driver = driver_.get();
    // Sends the abort without first reading Slewing, as long as the same driver is still current.
    auto secondTry = [this, driver, done] {
        if (driver != driver_.get()) {
            done(QStringLiteral("The connection to the mount was closed."));
            return;
        }
        WhenDone(driver->AbortSlew(), this,
                 [done](TDeviceReply& r) { done(r.Failed() ? r.ErrorText() : QString()); });
    };
    WhenDone(driver->ReadSlewing(), this,
             [this, driver, done, secondTry](TDeviceReply& r) {
        // A failed read, or a driver that has changed, goes straight to the second try; secondTry
        // then reports a closed connection if the driver is gone.
        if (r.Failed() || driver != driver_.get()) {
            secondTry();
            return;
        }
        // A mount that is not slewing needs no abort, and done gets an empty error.
        if (!r.Value().toBool()) {
            done(QString());
            return;
        }
        // A failed abort is tried once more: a second success gives an empty error, and a second
        // failure gives its text.
        WhenDone(driver->AbortSlew(), this,
                 [done, secondTry](TDeviceReply& r) {
            if (r.Failed())
                secondTry();
            else
                done(QString());
        });
    });
}

void TMount::SyncTo(double ra, double dec, Done done)
{
    const quint64 stops = stops_;
    EnsureEpoch([this, ra, dec, done, stops](bool ok) {
        // Stopped before it could be sent: the mount is not touched.
        if (!ok || stops != stops_) {
            Call(done, false);
            return;
        }
        TMountDriver* driver = driver_.get();
        double mountRa = ra, mountDec = dec;
        ProgramToDevice(settings_.CoordType, deviceSystem_, QDateTime::currentDateTimeUtc(), mountRa, mountDec);
        WhenDone(driver->SyncTo(mountRa / 15.0, mountDec), this,
                 [this, driver, done](TDeviceReply& r) {
            if (r.Failed()) {
                DriverFailed(driver, QStringLiteral("Error setting RA/Dec mount coordinates"),
                             r.ErrorText());
                Call(done, false);
                return;
            }
            Call(done, true);
        });
    });
}

void TMount::ComputeError(const TCoordConverter& converter, double latitude, double lstHours,
                          double solvedDec, double solvedRa)
{
    // Seeded with the current error fields, so the free ComputeError starts from them; its results
    // are then copied back one by one.
    TPointingError error{ErrRA, ErrDec, ErrRADec, ErrAz, ErrAlt, ErrAltAz};
    ::ComputeError(error, converter, RA, Dec, latitude, lstHours, solvedDec, solvedRa);
    ErrRA = error.ErrRA;
    ErrDec = error.ErrDec;
    ErrRADec = error.ErrRADec;
    ErrAz = error.ErrAz;
    ErrAlt = error.ErrAlt;
    ErrAltAz = error.ErrAltAz;
}

// Every error of the mount leaves through this one signal.
void TMount::Report(const QString& text, const QString& caption, int flags)
{
    // Whoever owns the device shows its errors (the session's window, a window with a
    // device of its own); the device itself never asks anyone.
    emit errorReported(text, caption, flags);
}
