/*
 * Maps the typed mount and camera calls onto INDI properties through the server's shared
 * TIndiSession. Each operation makes a TDeviceReply with its time-out, waits through WhenOpen for
 * the server connection and through WhenDefined for the property. It then either answers from the
 * property as last received or sends new values and hands the session a Watch predicate. That
 * predicate judges each later state of the property: returning true after succeeding or failing
 * the reply ends the watch, false keeps waiting. The factories give callers the drivers behind
 * their base interfaces.
 */
#include "devices/IndiDriver.h"

#include "devices/IndiProperties.h"

#include <cmath>

namespace {

bool near(double a, double b, double tolerance)
{
    // Inclusive: near(10, 10.0005, 1e-3) holds.
    return std::abs(a - b) <= tolerance;
}

}  // namespace

std::unique_ptr<TMountDriver> CreateIndiMount(const TDeviceId& id)
{
    return std::make_unique<TIndiTelescope>(id);
}

std::unique_ptr<TCameraDriver> CreateIndiCamera(const TDeviceId& id)
{
    return std::make_unique<TIndiCamera>(id);
}

// ---- what the telescope and the camera share -----------------------------------------

TIndiDriver::TIndiDriver(const TDeviceId& id, QObject* parent)
    : TDeviceDriver(parent), id_(id), session_(TIndiSession::Shared(id.Host, id.Port))
{
}

QString TIndiDriver::Missing(const QString& what) const
{
    return session_->Missing(id_.DeviceName, what);
}

TDeviceReply* TIndiDriver::Refused(const QString& name)
{
    return FailedReply(QStringLiteral("Orvane cannot read %1 from the INDI device \"%2\".")
                           .arg(name, id_.DeviceName));
}

void TIndiDriver::WhenOpen(TDeviceReply* reply, std::function<void()> next)
{
    // Opening the server connection is bounded by the connect time-out, not the call time-out.
    session_->WhenOpen(reply, Timeouts.ConnectMs, std::move(next));
}

void TIndiDriver::WhenDefined(TDeviceReply* reply, const QString& device, const QString& property,
                              std::function<void(const TIndiProperty&)> next)
{
    session_->WhenDefined(reply, device, property, Timeouts.CallMs, std::move(next));
}

TDeviceReply* TIndiDriver::ReadNumber(const QString& property, const QString& element,
                                      std::function<QVariant(double)> convert)
{
    // One reply with the call time-out covers opening, waiting for the definition and reading.
    TDeviceReply* reply = NewReply(Timeouts.CallMs, property);
    WhenOpen(reply, [this, reply, property, element, convert] {
        WhenDefined(reply, id_.DeviceName, property,
                    [this, reply, property, element, convert](const TIndiProperty& p) {
            bool ok = false;
            // A missing element or text that parses neither as decimal nor sexagesimal fails the
            // reply naming "property.element"; without convert the raw double is the answer.
            const double value = p.Number(element, &ok);
            if (!ok)
                reply->Fail(Missing(property + QLatin1Char('.') + element));
            else
                reply->Succeed(convert ? convert(value) : QVariant(value));
        });
    });
    return reply;
}

TDeviceReply* TIndiDriver::SetNumbers(const QString& device, const QString& property,
                                      const QList<QPair<QString, double>>& values, int timeoutMs)
{
    // Here the reply uses the caller's time-out; the session gets both it and the call time-out.
    TDeviceReply* reply = NewReply(timeoutMs, property);
    WhenOpen(reply, [this, reply, device, property, values, timeoutMs] {
        session_->SetNumbers(reply, device, property, values, Timeouts.CallMs, timeoutMs);
    });
    return reply;
}

TDeviceReply* TIndiDriver::PressSwitch(const QString& what, const QString& property,
                                       const QString& element)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, what);
    const QString dev = id_.DeviceName;
    WhenOpen(reply, [=, this] {
        WhenDefined(reply, dev, property, [=, this](const TIndiProperty&) {
            session_->PressSwitch(reply, dev, property, element);
        });
    });
    return reply;
}

TDeviceReply* TIndiDriver::ConnectDevice(std::function<void()> prepare)
{
    // prepare runs before the reply succeeds, so whatever it sets up is in place when callers see
    // true.
    TDeviceReply* reply = NewReply(Timeouts.ConnectMs, QStringLiteral("Connected"));
    WhenOpen(reply, [=, this] {
        session_->ConnectDevice(reply, id_.DeviceName, Timeouts.ConnectMs, [=] {
            if (prepare)
                prepare();
            reply->Succeed(true);
        });
    });
    return reply;
}

// ---- the telescope ---------------------------------------------------------------------

TIndiTelescope::TIndiTelescope(const TDeviceId& id, QObject* parent)
    : TIndiDriver(id, parent)
{
}

TDeviceReply* TIndiTelescope::MoveOrSync(bool sync, double raHours, double dec)
{
    // Names the operation in the reply and in the refusal message.
    const QString what = sync ? QStringLiteral("SyncToCoordinates")
                              : QStringLiteral("SlewToCoordinatesAsync");
    TDeviceReply* reply = NewReply(Timeouts.CallMs, what);
    TIndiClient& client = Client();
    WhenOpen(reply, [=, this, &client] {
        WhenDefined(reply, id_.DeviceName, Indi::EquatorialEod, [=, this, &client](const TIndiProperty&) {
            const QString dev = id_.DeviceName;
            // ON_COORD_SET decides what the next coordinates do, Sync or Track; a mount without it
            // just gets the coordinates.
            if (client.Property(dev, Indi::OnCoordSet))
                client.SendSwitches(dev, Indi::OnCoordSet, {{sync ? Indi::Sync : Indi::Track, true}});
            client.SendNumbers(dev, Indi::EquatorialEod, {{Indi::Ra, raHours}, {Indi::Dec, dec}});
            session_->Watch(reply, dev, Indi::EquatorialEod, false, [=, this, &client](const TIndiProperty* p) {
                // A null property keeps waiting.
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    reply->Fail(session_->Refusal(dev, QStringLiteral("The INDI mount \"%1\" refused %2.")
                                                           .arg(dev, what)));
                    return true;
                }
                // Tolerances: 1e-3 hours of right ascension (3.6 seconds of time) and 1e-2 degrees
                // of declination; a missing element reads as 0.
                const bool there = near(p->Number(Indi::Ra), raHours, 1e-3)
                    && near(p->Number(Indi::Dec), dec, 1e-2);
                if (sync) {
                    // Done once the mount shows the position and is not moving: Ok while it
                    // tracks, Idle when it does not (tracking is the mount's own affair).
                    if (p->State == TIndiState::Busy || !there)
                        return false;
                    // Later coordinates sent by anyone should move the mount again.
                    if (client.Property(dev, Indi::OnCoordSet))
                        client.SendSwitches(dev, Indi::OnCoordSet, {{Indi::Track, true}});
                    reply->Succeed();
                    return true;
                }
                // A slew succeeds as soon as the mount is moving or already at the target, so it
                // does not wait for arrival; Ok or Idle away from the target keeps waiting.
                if (p->State == TIndiState::Busy || there) {
                    reply->Succeed();
                    return true;
                }
                return false;
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiTelescope::SetTracking(bool on)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("Tracking"));
    const QString dev = id_.DeviceName;
    WhenOpen(reply, [=, this] {
        WhenDefined(reply, dev, Indi::TrackState, [=, this](const TIndiProperty& current) {
            // Already in the asked state without an Alert: succeeds with nothing sent.
            if (current.SwitchOn(Indi::TrackOn) == on && current.State != TIndiState::Alert) {
                reply->Succeed();
                return;
            }
            // Sends both switches, the asked one On and the other Off.
            Client().SendSwitches(dev, Indi::TrackState, {{Indi::TrackOn, on}, {Indi::TrackOff, !on}});
            // A tracking mount keeps the property Busy for as long as it tracks: the answer is
            // the switch as the device shows it, whatever the state.
            session_->Watch(reply, dev, Indi::TrackState, false, [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    reply->Fail(session_->Refusal(
                        dev, QStringLiteral("The INDI mount \"%1\" refused to change tracking.").arg(dev)));
                    return true;
                }
                if (p->SwitchOn(Indi::TrackOn) != on)
                    return false;
                reply->Succeed();
                return true;
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiTelescope::ReadRightAscension()
{
    return ReadNumber(Indi::EquatorialEod, Indi::Ra);
}

TDeviceReply* TIndiTelescope::ReadDeclination()
{
    return ReadNumber(Indi::EquatorialEod, Indi::Dec);
}

TDeviceReply* TIndiTelescope::ReadSiteLatitude()
{
    return ReadNumber(Indi::GeographicCoord, Indi::Latitude);
}

TDeviceReply* TIndiTelescope::ReadSiteLongitude()
{
    // INDI counts longitude 0..360 eastwards; the program's east-positive range is
    // -180..180.
    return ReadNumber(Indi::GeographicCoord, Indi::Longitude,
                      [](double v) { return QVariant(v > 180 ? v - 360 : v); });
}

TDeviceReply* TIndiTelescope::ReadSlewing()
{
    return ReadMotion(true);
}

TDeviceReply* TIndiTelescope::ReadTracking()
{
    return ReadMotion(false);
}

TDeviceReply* TIndiTelescope::ReadMotion(bool slewing)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, slewing ? QStringLiteral("Slewing")
                                                            : QStringLiteral("Tracking"));
    WhenOpen(reply, [=, this] {
        WhenDefined(reply, id_.DeviceName, slewing ? Indi::EquatorialEod : Indi::TrackState,
                    [=](const TIndiProperty& p) {
            // Answers from the property as last received, with nothing sent: slewing is the
            // coordinates' Busy state, tracking the TrackOn switch.
            reply->Succeed(slewing ? p.State == TIndiState::Busy : p.SwitchOn(Indi::TrackOn));
        });
    });
    return reply;
}

TDeviceReply* TIndiTelescope::AbortSlew()
{
    // Success or failure comes from the session's PressSwitch once the abort property is defined.
    return PressSwitch(QStringLiteral("AbortSlew"), Indi::AbortMotion, Indi::Abort);
}
