#pragma once
// One call to a device driver (a property read or write, a method call) that finishes
// later, on the event loop. Every call ends exactly once: with a value, or with the text of
// what went wrong (the driver's own error, a time-out, a lost connection), so a caller is
// never left waiting.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <utility>

class QTimer;

class TDeviceReply : public QObject {
    Q_OBJECT
public:
    explicit TDeviceReply(QObject* parent = nullptr);

    bool IsFinished() const { return finished_; }
    bool Failed() const { return failed_; }
    const QVariant& Value() const { return value_; }
    const QString& ErrorText() const { return error_; }

    // Ends the call. Only the first Succeed or Fail counts; finished() is emitted from the
    // event loop, never from inside the function that ended the call, so callers may
    // connect to it after starting the call and are never re-entered.
    void Succeed(const QVariant& value = {});
    void Fail(const QString& text);
    // Fails the call with text unless it ends within ms milliseconds.
    void FailAfter(int ms, const QString& text);

signals:
    void finished();

private:
    void Finish();

    bool finished_ = false;
    bool failed_ = false;
    QVariant value_;
    QString error_;
    QTimer* timer_ = nullptr;
};

// Runs done(reply) when the reply has finished, provided context still exists, then
// deletes the reply. context also keeps the reply alive: it becomes the reply's parent
// when the reply has none.
template <class F>
void WhenDone(TDeviceReply* reply, QObject* context, F&& done)
{
    if (!reply->parent())
        reply->setParent(context);
    QObject::connect(reply, &TDeviceReply::finished, context,
                     [reply, f = std::forward<F>(done)]() mutable {
                         f(*reply);
                         reply->deleteLater();
                     });
}

#include <functional>
#include <memory>
#include <vector>

// One step of a device sequence: Start begins a call (or returns null to skip the step);
// Use, when given, looks at the answer and returns an error text to stop the sequence
// (empty to go on).
struct TDeviceStep {
    std::function<TDeviceReply*()> Start;
    std::function<QString(const TDeviceReply&)> Use = {};
};

// Runs the steps one after another on the event loop; done(error) runs once at the end,
// with the first error, or an empty text when every step succeeded. Nothing runs once
// context is gone.
void RunDeviceSteps(QObject* context, std::vector<TDeviceStep> steps,
                    std::function<void(const QString& error)> done);
