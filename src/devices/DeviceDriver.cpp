/*
 * Holds the reply bookkeeping that device drivers share, and the factories that turn an identifier
 * into an Alpaca or INDI mount or camera driver. NewReply tracks each reply it makes in pending_,
 * so the destructor can fail every reply still open when the driver goes away.
 */
#include "devices/DeviceDriver.h"

#include "devices/AlpacaDriver.h"
#include "devices/DeviceId.h"
#include "devices/IndiDriver.h"

TDeviceDriver::TDeviceDriver(QObject* parent) : QObject(parent) {}

TDeviceDriver::~TDeviceDriver()
{
    for (const QPointer<TDeviceReply>& reply : std::as_const(pending_)) {
        if (reply && !reply->IsFinished()) {
            // A reply parented to the driver is detached first, so that QObject's deletion of the
            // driver's children does not destroy it before its failure is delivered. It is then
            // deleted later on the event loop.
            if (reply->parent() == this)
                reply->setParent(nullptr);
            reply->Fail(QStringLiteral("The connection to the device was closed."));
            if (!reply->parent())
                reply->deleteLater();
        }
    }
}

TDeviceReply* TDeviceDriver::NewReply(int timeoutMs, const QString& what)
{
    // Forgets finished or deleted replies, so pending_ holds only open ones.
    pending_.removeIf([](const QPointer<TDeviceReply>& r) { return !r || r->IsFinished(); });
    auto* reply = new TDeviceReply;
    pending_.append(reply);
    // A timeout of 2500 ms reads as 2.5 s.
    reply->FailAfter(timeoutMs, QStringLiteral("The device did not answer within %1 s (%2).")
                                    .arg(timeoutMs / 1000.0, 0, 'g', 3).arg(what));
    return reply;
}

TDeviceReply* TDeviceDriver::FailedReply(const QString& text)
{
    auto* reply = new TDeviceReply;
    reply->Fail(text);
    return reply;
}

TDeviceReply* TDeviceDriver::SucceededReply(const QVariant& value)
{
    auto* reply = new TDeviceReply;
    reply->Succeed(value);
    return reply;
}

TExpected<std::unique_ptr<TMountDriver>> CreateMountDriver(const QString& identifier)
{
    const TExpected<TDeviceId> id = ParseDeviceId(identifier);
    if (id.Failed())
        return TExpected<std::unique_ptr<TMountDriver>>::Failure(id.Error());
    if (id->Scheme == TDeviceScheme::Alpaca)
        return CreateAlpacaMount(*id);
    return CreateIndiMount(*id);
}

TExpected<std::unique_ptr<TCameraDriver>> CreateCameraDriver(const QString& identifier)
{
    const TExpected<TDeviceId> id = ParseDeviceId(identifier);
    if (id.Failed())
        return TExpected<std::unique_ptr<TCameraDriver>>::Failure(id.Error());
    // Any scheme other than Alpaca goes to INDI.
    if (id->Scheme == TDeviceScheme::Alpaca)
        return CreateAlpacaCamera(*id);
    return CreateIndiCamera(*id);
}
