#pragma once
// Watching an indiserver of TIndiTestRig from outside the program: which commands its
// clients sent (from the server's log, which the rig writes with LogClientMessages), and
// how the devices' properties changed, in the order the server sent them to a client of
// the test's own.
#include "IndiTestRig.h"

#include "devices/IndiClient.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

// One command a client sent: a new number, switch or text vector.
struct TIndiCommand {
    int Client = 0;
    QString Device;
    QString Property;
};

// Every command clients sent so far, in the order the server read them.
inline QList<TIndiCommand> IndiClientCommands(const TIndiTestRig& rig)
{
    QList<TIndiCommand> commands;
    QFile log(rig.Folder() + "/server.log");
    if (!log.open(QIODevice::ReadOnly))
        return commands;
    static const QRegularExpression line(
        "Client (\\d+): read <new(?:Number|Switch|Text|BLOB)Vector device='([^']*)' name='([^']*)'");
    for (auto it = line.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();) {
        const auto m = it.next();
        commands.append({m.captured(1).toInt(), m.captured(2), m.captured(3)});
    }
    return commands;
}

// The properties named by the commands from index from on ("DEVICE.PROPERTY").
inline QStringList IndiCommandsSince(const TIndiTestRig& rig, qsizetype from)
{
    QStringList names;
    const QList<TIndiCommand> all = IndiClientCommands(rig);
    for (qsizetype i = from; i < all.size(); ++i)
        names << all[i].Device + "." + all[i].Property;
    return names;
}

// A mark in the server's log, sent over a client's own connection (the program's): a
// request for the properties of a device that does not exist. The server reads a
// connection's messages in order, so every command sent before the mark is logged before it.
inline QString MarkIndiLog(TIndiClient& client)
{
    static int count = 0;
    const QString name = QString("orvane-test-mark-%1").arg(++count);
    client.GetProperties(name);
    return name;
}

// The commands logged after the mark ("DEVICE.PROPERTY"); waits for the mark to be logged.
inline QStringList IndiCommandsAfterMark(const TIndiTestRig& rig, const QString& mark)
{
    QString log;
    const bool marked = QTest::qWaitFor([&] {
        QFile file(rig.Folder() + "/server.log");
        log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return log.contains("device='" + mark + "'");
    }, 20000);
    if (!marked)
        return {"(the mark " + mark + " never reached the server)"};
    log = log.mid(log.indexOf("device='" + mark + "'"));
    static const QRegularExpression line(
        "Client \\d+: read <new(?:Number|Switch|Text|BLOB)Vector device='([^']*)' name='([^']*)'");
    QStringList names;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        names << m.captured(1) + "." + m.captured(2);
    }
    return names;
}

// A client of the test's own that records each change of the properties it is asked to
// watch, in arrival order.
class TIndiWatch {
public:
    struct Change {
        QString Device;
        QString Property;
        TIndiState State = TIndiState::Idle;
        TIndiProperty Value;
    };

    TIndiWatch(int port, const QStringList& properties) : client_("127.0.0.1", port), watched_(properties)
    {
        QObject::connect(&client_, &TIndiClient::opened, &client_, [this] { client_.GetProperties(); });
        QObject::connect(&client_, &TIndiClient::propertyChanged, &client_,
                         [this](const QString& device, const QString& name) {
            if (!watched_.contains(name))
                return;
            if (const TIndiProperty* p = client_.Property(device, name))
                Changes.append({device, name, p->State, *p});
        });
        client_.Open();
    }

    // Waits until the watched property has been seen.
    bool WaitFor(const QString& device, const QString& property, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return client_.Property(device, property) != nullptr; }, ms);
    }
    const TIndiProperty* Now(const QString& device, const QString& property) const
    {
        return client_.Property(device, property);
    }
    // Index of the first change of property at or after from whose state test accepts; -1.
    qsizetype Find(const QString& property, qsizetype from, const std::function<bool(const Change&)>& test) const
    {
        for (qsizetype i = from; i < Changes.size(); ++i)
            if (Changes[i].Property == property && test(Changes[i]))
                return i;
        return -1;
    }

    QList<Change> Changes;

private:
    TIndiClient client_;
    QStringList watched_;
};
