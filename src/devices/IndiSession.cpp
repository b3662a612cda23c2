/*
 * Shares one INDI client connection per host and port, and turns its property changes into the
 * ends of driver calls. Each wait is a Waiter holding a reply, a device, a property and a test;
 * OnPropertyChanged runs the tests that match the changed property and drops waiters whose reply
 * has ended, and OnClosed fails every wait still live. The helpers are built on Watch and chain
 * into one another: WhenOpen opens the link, ConnectDevice switches the device on, WhenDefined
 * waits for a property, and SetNumbers and PressSwitch send values and wait for the device's
 * answer. Each helper arms a FailAfter timeout on the reply, which a later helper may re-arm for
 * its own step.
 */
#include "devices/IndiSession.h"

#include "devices/IndiProperties.h"

#include <QMap>

#include <cmath>

namespace {

// The bound is inclusive: with a tolerance of 0.1, near(1.0, 1.1, 0.1) holds only if the
// floating-point difference does not round above 0.1.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// A reply that has been destroyed (its QPointer is then null), that a test has finished with, or
// that has already ended is never looked at again.
bool alive(const TDeviceReply* reply)
{
    return reply && !reply->IsFinished();
}

}  // namespace

std::shared_ptr<TIndiSession> TIndiSession::Shared(const QString& host, int port)
{
    // Weak pointers: a session lives only as long as some driver holds it, and an expired entry
    // stays in the map but no longer locks.
    static QMap<QString, std::weak_ptr<TIndiSession>> sessions;
    // For example, host "localhost" and port 7624 give the key "localhost:7624".
    const QString key = host + QLatin1Char(':') + QString::number(port);
    // A session whose link has been lost is replaced under the same key by a fresh one.
    if (std::shared_ptr<TIndiSession> open = sessions.value(key).lock(); open && !open->LinkLost())
        return open;
    // The last driver may let go of its session inside one of the session's own signals:
    // it goes once that has returned.
    std::shared_ptr<TIndiSession> session(new TIndiSession(host, port),
                                          [](TIndiSession* s) { s->deleteLater(); });
    sessions.insert(key, session);
    return session;
}

TIndiSession::TIndiSession(const QString& host, int port)
    : client_(host, port)
{
    // everOpened_ separates a session that has not opened yet from one whose link has ended;
    // asking for every property once the link is open makes the server define them.
    connect(&client_, &TIndiClient::opened, this, [this] {
        everOpened_ = true;
        client_.GetProperties();
    });
    connect(&client_, &TIndiClient::propertyChanged, this, &TIndiSession::OnPropertyChanged);
    connect(&client_, &TIndiClient::closed, this, &TIndiSession::OnClosed);
    connect(&client_, &TIndiClient::blobReceived, this, &TIndiSession::blobReceived);
}

bool TIndiSession::LinkLost() const
{
    // A session that has never been open does not count as lost, whatever state its client is in.
    return everOpened_ && client_.IsClosed();
}

QString TIndiSession::Missing(const QString& device, const QString& what) const
{
    return QStringLiteral("The INDI device \"%1\" on %2 does not offer %3.")
        .arg(device, Address(), what);
}

QString TIndiSession::Refusal(const QString& device, const QString& fallback) const
{
    const QString message = client_.LastMessage(device);
    return message.isEmpty() ? fallback : message;
}

void TIndiSession::Watch(TDeviceReply* reply, const QString& device, const QString& property,
                         bool checkNow, Check test)
{
    if (!alive(reply))
        return;
    // Only with checkNow: a test that is already satisfied ends the wait without queuing it.
    if (checkNow && test(client_.Property(device, property)))
        return;
    // The Id lets OnPropertyChanged find this waiter again in the live list after walking a copy
    // of it.
    waiters_.append({nextWaiter_++, reply, device, property, std::move(test)});
}

void TIndiSession::OnPropertyChanged(const QString& device, const QString& property)
{
    // A test may start new waits: work on the list as it stands.
    const QList<Waiter> waiters = waiters_;
    for (const Waiter& w : waiters) {
        if (!alive(w.Reply) || w.Device != device || w.Property != property)
            continue;
        // The finished waiter is marked in waiters_ itself, not in the copy, so that waits the
        // test has just added stay untouched.
        if (w.Test(client_.Property(device, property))) {
            for (Waiter& live : waiters_)
                if (live.Id == w.Id)
                    live.Reply = nullptr;
        }
    }
    // Drops the waiters that were finished above and those whose reply ended some other way, such
    // as by a timeout.
    waiters_.removeIf([](const Waiter& w) { return !alive(w.Reply); });
}

void TIndiSession::OnClosed(const QString& reason)
{
    // The list is emptied first, so any wait a Fail handler starts goes into the new list instead
    // of the one being walked.
    const QList<Waiter> waiters = std::exchange(waiters_, {});
    for (const Waiter& w : waiters)
        if (alive(w.Reply))
            w.Reply->Fail(reason);
}

void TIndiSession::WhenOpen(TDeviceReply* reply, int connectMs, std::function<void()> next)
{
    // An open link runs next at once, before WhenOpen returns.
    if (client_.IsOpen()) {
        next();
        return;
    }
    if (LinkLost()) {
        reply->Fail(client_.CloseReason());
        return;
    }
    // With connectMs = 5000 the text reads "within 5 s".
    reply->FailAfter(connectMs, QStringLiteral("The INDI server %1 did not answer within %2 s.")
                                    .arg(Address()).arg(connectMs / 1000.0));
    // Single-shot connections with the reply as context: each fires at most once, and neither
    // fires after the reply is gone.
    connect(&client_, &TIndiClient::opened, reply,
            [reply, next = std::move(next)] {
                if (alive(reply))
                    next();
            },
            Qt::SingleShotConnection);
    connect(&client_, &TIndiClient::closed, reply,
            [this, reply](const QString&) {
                reply->Fail(QStringLiteral("Orvane could not reach the INDI server %1: %2")
                                .arg(Address(), client_.CloseReason()));
            },
            Qt::SingleShotConnection);
    // Both handlers are in place before Open is called.
    client_.Open();
}

void TIndiSession::WhenDefined(TDeviceReply* reply, const QString& device,
                               const QString& property, int timeoutMs,
                               std::function<void(const TIndiProperty&)> next)
{
    if (const TIndiProperty* p = client_.Property(device, property)) {
        next(*p);
        return;
    }
    reply->FailAfter(timeoutMs, Missing(device, property));
    Watch(reply, device, property, false, [next](const TIndiProperty* p) {
        if (!p)
            return false;
        next(*p);
        return true;
    });
}

void TIndiSession::ConnectDevice(TDeviceReply* reply, const QString& device, int connectMs,
                                 std::function<void()> next)
{
    // The device-missing timeout is armed only while the server has not yet defined the device's
    // CONNECTION property.
    if (!client_.Property(device, Indi::Connection))
        reply->FailAfter(connectMs, QStringLiteral("The INDI server %1 has no device \"%2\".")
                                        .arg(Address(), device));
    Watch(reply, device, Indi::Connection, true,
          [this, reply, device, connectMs, next](const TIndiProperty* p) {
        if (!p)
            return false;
        // A device that is already connected, and not in alert, goes straight on to next without a
        // request being sent.
        if (p->SwitchOn(Indi::Connect) && p->State != TIndiState::Alert) {
            next();
            return true;
        }
        // The device-missing timeout is replaced by a connect timeout that starts when the request
        // is sent.
        reply->FailAfter(connectMs,
                         QStringLiteral("The INDI device \"%1\" did not connect within %2 s.")
                             .arg(device).arg(connectMs / 1000.0));
        client_.SendSwitches(device, Indi::Connection, {{Indi::Connect, true}, {Indi::Disconnect, false}});
        // This inner wait ends on an alert, which fails the reply with the device's own message,
        // or on Ok with Connect on; a Busy state keeps waiting.
        Watch(reply, device, Indi::Connection, false,
              [this, reply, device, next](const TIndiProperty* p) {
            if (!p)
                return false;
            if (p->State == TIndiState::Alert) {
                reply->Fail(Refusal(device, QStringLiteral("The INDI device \"%1\" could not connect.")
                                                .arg(device)));
                return true;
            }
            if (p->State == TIndiState::Ok && p->SwitchOn(Indi::Connect)) {
                next();
                return true;
            }
            return false;
        });
        // Ends the outer wait so that only the inner wait watches the reply from here on.
        return true;
    });
}

void TIndiSession::SetNumbers(TDeviceReply* reply, const QString& device, const QString& property,
                              const QList<QPair<QString, double>>& values, int definedMs,
                              int timeoutMs)
{
    WhenDefined(reply, device, property, definedMs, [=, this](const TIndiProperty& current) {
            // A vector is sent whole: elements not given keep their present values.
            QList<QPair<QString, double>> all;
            for (const TIndiElement& e : current.Elements) {
                double v = 0;
                ParseIndiNumber(e.Value, v);
                for (const auto& [name, value] : values)
                    if (name == e.Name)
                        v = value;
                all.append({e.Name, v});
            }
            // The set timeout starts only once the property is defined; until then, the definedMs
            // timeout from WhenDefined applies.
            reply->FailAfter(timeoutMs, QStringLiteral("The INDI device \"%1\" did not set %2 "
                                                       "within %3 s.")
                                            .arg(device, property).arg(timeoutMs / 1000.0));
            client_.SendNumbers(device, property, all);
            Watch(reply, device, property, false, [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    reply->Fail(Refusal(device, QStringLiteral("The INDI device \"%1\" refused %2.")
                                                    .arg(device, property)));
                    return true;
                }
                // A Busy device has not finished yet, so the wait goes on.
                if (p->State == TIndiState::Busy)
                    return false;
                for (const auto& [name, value] : values)
                    if (!near(p->Number(name), value, 1e-6 + std::abs(value) * 1e-9))
                        return false;
                reply->Succeed();
                return true;
            });
    });
}

void TIndiSession::PressSwitch(TDeviceReply* reply, const QString& device, const QString& property,
                               const QString& element)
{
    // Sent at once, with no check that the vector is defined, and only the element pressed is
    // named.
    client_.SendSwitches(device, property, {{element, true}});
    Watch(reply, device, property, false, [this, reply, device](const TIndiProperty* p) {
        if (!p)
            return false;
        // The next change of the property ends the wait: an alert fails the reply, and any other
        // state, Busy included, succeeds it.
        if (p->State == TIndiState::Alert)
            reply->Fail(client_.LastMessage(device));
        else
            reply->Succeed();
        return true;
    });
}
