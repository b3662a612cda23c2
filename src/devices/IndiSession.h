#pragma once
// One connection to an INDI server, shared by every driver that talks to a device on it: the
// telescope and the camera of one server are served over the same TCP connection, which
// sees every property once and asks for images once. A driver takes the session of its
// server with Shared() and keeps it while it lives; the last one gone closes it.
//
// The session also carries the waiting that every driver call needs: for the connection to
// open, for a property to be defined, for a property to change the way the call expects.
// Waits end a TDeviceReply the driver made; a reply that has already ended (answered, timed
// out, or failed because its driver went away) is never looked at again, so a wait never
// reaches a driver that no longer exists.
#include "devices/DeviceDriver.h"
#include "devices/IndiClient.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TIndiSession : public QObject {
    Q_OBJECT
public:
    // The open session of host:port, or a new one (also when the old one lost its link).
    static std::shared_ptr<TIndiSession> Shared(const QString& host, int port);

    TIndiSession(const QString& host, int port);

    TIndiClient& Client() { return client_; }
    const TIndiClient& Client() const { return client_; }
    QString Address() const { return client_.Address(); }
    // True once the connection, having been open, has ended: the session is not used again.
    bool LinkLost() const;

    // Looks at the watched property after each change (null while it is not defined) and
    // returns true when the waiting is over (having ended the reply or moved on).
    using Check = std::function<bool(const TIndiProperty* property)>;
    // checkNow: look at the property as it stands before waiting for its next change (off
    // when only the device's answer to a request just sent may end the wait).
    void Watch(TDeviceReply* reply, const QString& device, const QString& property, bool checkNow,
               Check test);
    // Opens the connection when needed (failing the reply after connectMs), then runs next.
    void WhenOpen(TDeviceReply* reply, int connectMs, std::function<void()> next);
    // Runs next(property) once the device has defined the property (failing the reply
    // after timeoutMs otherwise).
    void WhenDefined(TDeviceReply* reply, const QString& device, const QString& property,
                     int timeoutMs, std::function<void(const TIndiProperty&)> next);
    // Connects the device on the server when it is not yet, then runs next.
    void ConnectDevice(TDeviceReply* reply, const QString& device, int connectMs,
                       std::function<void()> next);
    // On an open connection: sends a number vector whole (elements not given keep their
    // values) once the device has defined it (within definedMs), and ends the reply when
    // the device shows the values given (within timeoutMs).
    void SetNumbers(TDeviceReply* reply, const QString& device, const QString& property,
                    const QList<QPair<QString, double>>& values, int definedMs, int timeoutMs);
    // Presses one switch of a vector and ends the reply on the device's answer (an alert
    // fails it with the device's last message).
    void PressSwitch(TDeviceReply* reply, const QString& device, const QString& property,
                     const QString& element);

    // The device's last message, else fallback: what a refusal is reported with.
    QString Refusal(const QString& device, const QString& fallback) const;
    QString Missing(const QString& device, const QString& what) const;

signals:
    void blobReceived(const TIndiBlob& blob);

private:
    struct Waiter {
        quint64 Id = 0;
        QPointer<TDeviceReply> Reply;
        QString Device;
        QString Property;
        Check Test;
    };

    void OnPropertyChanged(const QString& device, const QString& property);
    void OnClosed(const QString& reason);

    TIndiClient client_;
    QList<Waiter> waiters_;
    quint64 nextWaiter_ = 1;
    bool everOpened_ = false;
};
