#include "devices/Mount.h"

#include "devices/MountEpoch.h"
#include "devices/PointingError.h"
#include "astro/CoordConverter.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"

#include <QMetaMethod>
#include <QTimer>

#include <cmath>

namespace {
const QString kTelescope = QStringLiteral("Telescope");
}

TMount::TMount(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    pollTimer_ = new QTimer(this);
}

TMount::~TMount() = default;

void TMount::Call(const Done& done, bool ok)
{
    if (done)
        done(ok);
}

void TMount::Release()
{
    const bool was = connected_;
    connected_ = false;
    driver_.reset();
    epochKnown_ = false;
    deviceSystem_ = EquatorialSystem::Other;
    if (was)
        emit connectedChanged(false);
}

void TMount::Disconnect()
{
    Release();
}

void TMount::DriverFailed(TDeviceDriver* from, const QString& text, const QString& error)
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
    if (driver_ && driver_->LinkLost())
        Release();
    if (!driver_) {
        QString error;
        driver_ = Factory ? Factory(settings_.Mount, TDeviceKind::Telescope, error) : nullptr;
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
        driver_->Timeouts = Timeouts;
    }
    TDeviceDriver* driver = driver_.get();
    WhenDone(driver->Set(QStringLiteral("Connected"), true), this,
             [this, driver, next](TDeviceReply& r) {
        if (r.Failed()) {
            if (driver == driver_.get())
                Release();
            Report(QStringLiteral("Error connecting the INDI or Alpaca mount ") + settings_.Mount
                              + QLatin1Char('\r') + r.ErrorText(),
                          kTelescope, MsgFlags::IconError);
            next(false);
            return;
        }
        if (driver != driver_.get()) {  // released meanwhile by another operation
            next(false);
            return;
        }
        const bool was = connected_;
        connected_ = true;
        if (!was)
            emit connectedChanged(true);
        // A mount that cannot track (or will not say) is still usable.
        WhenDone(driver->Set(QStringLiteral("Tracking"), true), this,
                 [next](TDeviceReply&) { next(true); });
    });
}

void TMount::EnsureEpoch(Done next)
{
    EnsureConnected([this, next](bool ok) {
        if (!ok || epochKnown_) {
            next(ok);
            return;
        }
        // Asked once per driver. A driver that cannot say keeps its positions unconverted,
        // as they always were.
        TDeviceDriver* driver = driver_.get();
        WhenDone(driver->Get(QStringLiteral("EquatorialSystem")), this,
                 [this, driver, next](TDeviceReply& r) {
            if (driver != driver_.get()) {
                next(false);
                return;
            }
            bool number = false;
            const int system = r.Value().toInt(&number);
            deviceSystem_ = !r.Failed() && number ? system : EquatorialSystem::Other;
            epochKnown_ = true;
            next(true);
        });
    });
}

void TMount::Connect(Done done)
{
    EnsureConnected([done](bool ok) { Call(done, ok); });
}

void TMount::ReadPosition(Done done)
{
    EnsureEpoch([this, done](bool ok) {
        if (!ok) {
            Call(done, false);
            return;
        }
        TDeviceDriver* driver = driver_.get();
        const QString text = QStringLiteral("Error getting equatorial coordinates of the mount");
        WhenDone(driver->Get(QStringLiteral("RightAscension")), this,
                 [this, driver, done, text](TDeviceReply& r) {
            bool number = false;
            const double hours = r.Value().toDouble(&number);
            if (r.Failed() || !number) {
                DriverFailed(driver, text, r.Failed() ? r.ErrorText()
                                                      : QStringLiteral("RightAscension is not a number."));
                Call(done, false);
                return;
            }
            RA = hours * 15.0;
            if (driver != driver_.get()) {
                Call(done, false);
                return;
            }
            WhenDone(driver->Get(QStringLiteral("Declination")), this,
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
            done(false, 0, 0);
            return;
        }
        TDeviceDriver* driver = driver_.get();
        WhenDone(driver->Get(QStringLiteral("SiteLatitude")), this,
                 [this, driver, done](TDeviceReply& r) {
            bool number = false;
            const double latitude = r.Value().toDouble(&number);
            if (r.Failed() || !number || driver != driver_.get()) {
                done(false, 0, 0);
                return;
            }
            WhenDone(driver->Get(QStringLiteral("SiteLongitude")), this,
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

void TMount::SlewTo(double ra, double dec, Done done)
{
    stopRequested_ = false;
    EnsureEpoch([this, ra, dec, done](bool ok) {
        if (!ok) {
            Call(done, false);
            return;
        }
        // 0 h and the equator are places like any other; only a target that is no number
        // at all is refused.
        if (!std::isfinite(ra) || !std::isfinite(dec)) {
            Report(QStringLiteral("Target RA and/or Dec is not a number."),
                          QStringLiteral("Slewing telescope"), MsgFlags::IconError);
            Call(done, false);
            return;
        }
        TDeviceDriver* driver = driver_.get();
        slewing_ = true;
        double mountRa = ra, mountDec = dec;
        ProgramToDevice(settings_.CoordType, deviceSystem_, QDateTime::currentDateTimeUtc(), mountRa, mountDec);
        WhenDone(driver->Call(QStringLiteral("SlewToCoordinatesAsync"), {mountRa / 15.0, mountDec}), this,
                 [this, driver, done](TDeviceReply& r) {
            if (r.Failed()) {
                slewing_ = false;
                DriverFailed(driver, QStringLiteral("Error slewing telescope"), r.ErrorText());
                Call(done, false);
                return;
            }
            PollSlew(driver, done);
        });
    });
}

void TMount::PollSlew(TDeviceDriver* driver, Done done)
{
    // Every tick looks at the abort request first, so a stop reaches the mount within one
    // tick even while a Slewing query is still on its way.
    slewingQueryRunning_ = false;
    pollTimer_->disconnect(this);
    pollTimer_->setInterval(PollMs);
    auto failed = [this, driver, done](const QString& error) {
        pollTimer_->stop();
        slewing_ = false;
        DriverFailed(driver, QStringLiteral("Error slewing telescope"), error);
        Call(done, false);
    };
    connect(pollTimer_, &QTimer::timeout, this, [this, driver, done, failed] {
        if (driver != driver_.get()) {
            failed(QStringLiteral("The connection to the mount was closed."));
            return;
        }
        if (stopRequested_) {
            pollTimer_->stop();
            pollTimer_->disconnect(this);
            // An error of the stop itself is a slew error like any other.
            StopSlew([this, driver, done](const QString& error) {
                if (!error.isEmpty()) {
                    slewing_ = false;
                    DriverFailed(driver, QStringLiteral("Error slewing telescope"), error);
                    Call(done, false);
                    return;
                }
                FinishSlew(false, done);
            });
            return;
        }
        if (slewingQueryRunning_)
            return;
        slewingQueryRunning_ = true;
        WhenDone(driver->Get(QStringLiteral("Slewing")), this,
                 [this, done, failed](TDeviceReply& r) {
            slewingQueryRunning_ = false;
            if (!pollTimer_->isActive())
                return;  // the slew ended otherwise (abort) meanwhile
            if (r.Failed()) {
                failed(r.ErrorText());
                return;
            }
            if (!r.Value().toBool()) {
                pollTimer_->stop();
                pollTimer_->disconnect(this);
                FinishSlew(true, done);
            }
        });
    });
    pollTimer_->start();
}

void TMount::FinishSlew(bool result, Done done)
{
    QTimer::singleShot(SettleMs, this, [this, result, done] {
        slewing_ = false;
        Call(done, result);
    });
}

void TMount::AbortSlew(Done done)
{
    StopSlew([done](const QString& error) { Call(done, error.isEmpty()); });
}

void TMount::StopSlew(std::function<void(const QString& error)> done)
{
    if (!driver_) {
        QTimer::singleShot(0, this, [done] { done(QStringLiteral("No mount is connected.")); });
        return;
    }
    TDeviceDriver* driver = driver_.get();
    auto secondTry = [this, driver, done] {
        if (driver != driver_.get()) {
            done(QStringLiteral("The connection to the mount was closed."));
            return;
        }
        WhenDone(driver->Call(QStringLiteral("AbortSlew")), this,
                 [done](TDeviceReply& r) { done(r.Failed() ? r.ErrorText() : QString()); });
    };
    WhenDone(driver->Get(QStringLiteral("Slewing")), this,
             [this, driver, done, secondTry](TDeviceReply& r) {
        if (r.Failed() || driver != driver_.get()) {
            secondTry();
            return;
        }
        if (!r.Value().toBool()) {
            done(QString());
            return;
        }
        WhenDone(driver->Call(QStringLiteral("AbortSlew")), this,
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
    EnsureEpoch([this, ra, dec, done](bool ok) {
        if (!ok) {
            Call(done, false);
            return;
        }
        TDeviceDriver* driver = driver_.get();
        double mountRa = ra, mountDec = dec;
        ProgramToDevice(settings_.CoordType, deviceSystem_, QDateTime::currentDateTimeUtc(), mountRa, mountDec);
        WhenDone(driver->Call(QStringLiteral("SyncToCoordinates"), {mountRa / 15.0, mountDec}), this,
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
    TPointingError error{ErrRA, ErrDec, ErrRADec, ErrAz, ErrAlt, ErrAltAz};
    ::ComputeError(error, converter, RA, Dec, latitude, lstHours, solvedDec, solvedRa);
    ErrRA = error.ErrRA;
    ErrDec = error.ErrDec;
    ErrRADec = error.ErrRADec;
    ErrAz = error.ErrAz;
    ErrAlt = error.ErrAlt;
    ErrAltAz = error.ErrAltAz;
}

void TMount::Report(const QString& text, const QString& caption, int flags)
{
    // A program that shows device errors itself (the session) listens; a device used on
    // its own keeps the application's message box.
    if (isSignalConnected(QMetaMethod::fromSignal(&TMount::errorReported)))
        emit errorReported(text, caption, flags);
    else
        AppMessageBox(text, caption, flags);
}
