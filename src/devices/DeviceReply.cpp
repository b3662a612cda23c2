/*
 * Implements the one-shot device reply and the step runner built on it. Succeed and Fail take
 * effect only while finished_ is false. Finish stops any time-out timer and queues finished(), so
 * the signal comes from the event loop even when the call ended at once. runFrom walks a shared
 * list of steps: it starts each step's call, skips a step whose Start returns null, and continues
 * with the next step inside the WhenDone callback, so steps never overlap.
 */
#include "devices/DeviceReply.h"

#include <QTimer>

TDeviceReply::TDeviceReply(QObject* parent) : QObject(parent) {}

void TDeviceReply::Succeed(const QVariant& value)
{
    if (finished_)
        return;
    value_ = value;
    Finish();
}

void TDeviceReply::Fail(const QString& text)
{
    if (finished_)
        return;
    failed_ = true;
    // An empty text becomes a fixed message, so a failed reply always carries an error text.
    error_ = text.isEmpty() ? QStringLiteral("The device reported an error without a text.")
                            : text;
    Finish();
}

void TDeviceReply::FailAfter(int ms, const QString& text)
{
    if (finished_)
        return;
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
    }
    // Dropping the timer's earlier connections makes a second FailAfter replace the first one's
    // delay and text instead of adding a second failure.
    timer_->disconnect(this);
    connect(timer_, &QTimer::timeout, this, [this, text] { Fail(text); });
    timer_->start(ms);
}

void TDeviceReply::Finish()
{
    finished_ = true;
    if (timer_)
        timer_->stop();
    QMetaObject::invokeMethod(this, &TDeviceReply::finished, Qt::QueuedConnection);
}

namespace {
void runFrom(QObject* context, std::shared_ptr<std::vector<TDeviceStep>> steps, size_t index,
             std::function<void(const QString&)> done)
{
    while (index < steps->size()) {
        TDeviceReply* reply = (*steps)[index].Start();
        if (!reply) {
            ++index;
            continue;
        }
        WhenDone(reply, context, [context, steps, index, done](TDeviceReply& r) {
            if (r.Failed()) {
                done(r.ErrorText());
                return;
            }
            if (const auto& use = (*steps)[index].Use) {
                const QString error = use(r);
                if (!error.isEmpty()) {
                    done(error);
                    return;
                }
            }
            // The next step starts from a callback run by the event loop, so a long list of steps
            // does not make the stack deeper.
            runFrom(context, steps, index + 1, done);
        });
        return;
    }
    // Always from the event loop, like every device answer.
    QMetaObject::invokeMethod(context, [done] { done(QString()); }, Qt::QueuedConnection);
}
}  // namespace

void RunDeviceSteps(QObject* context, std::vector<TDeviceStep> steps,
                    std::function<void(const QString& error)> done)
{
    runFrom(context, std::make_shared<std::vector<TDeviceStep>>(std::move(steps)), 0,
            std::move(done));
}
