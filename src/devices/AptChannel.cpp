/*
 * Sends one text command to APT over a new TCP connection and hands back APT's reply text or one
 * of the channel's own failure codes. Each Send makes its own socket and time-out timer. The first
 * of these ends the exchange through a single finish routine: a line end, the remote close, a
 * socket error or the time-out.
 */
#include "devices/AptChannel.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TAptChannel::TAptChannel(const QString& host, int port, QObject* parent)
    : QObject(parent), host_(host), port_(port)
{
}

void TAptChannel::Send(const QString& command, int timeoutSeconds,
                       std::function<void(QString)> done)
{
    // The socket is a child of the channel and the timer a child of the socket, so finish's
    // deleteLater removes both.
    auto* socket = new QTcpSocket(this);
    auto* timer = new QTimer(socket);
    auto received = std::make_shared<QByteArray>();
    // The shared flag lets finish act once; later signals that still reach it are ignored.
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, finished, done](const QString& reply) {
        if (*finished)
            return;
        *finished = true;
        // All socket signals are cut before abort, so nothing raised by the abort reaches these
        // handlers again.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        // done runs from the event loop, never from inside a socket handler or from inside Send.
        QTimer::singleShot(0, [done, reply] { done(reply); });
    };
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [finish, received] {
        // What arrived before the time-out is APT's answer; nothing at all is a time-out.
        finish(received->isEmpty() ? QStringLiteral("TOUT")
                                   : QString::fromUtf8(*received).trimmed());
    });
    connect(socket, &QTcpSocket::connected, socket, [socket, command, finish] {
        const QByteArray bytes = command.toUtf8();
        if (socket->write(bytes) != bytes.size())
            finish(QStringLiteral("EWR"));
    });
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received, finish] {
        *received += socket->readAll();
        // Either line-end byte completes the reply; pieces that arrive separately are gathered
        // until then.
        if (received->contains('\n') || received->contains('\r'))
            finish(QString::fromUtf8(*received).trimmed());
    });
    connect(socket, &QTcpSocket::errorOccurred, socket,
            [socket, received, finish](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            *received += socket->readAll();
            finish(received->isEmpty() ? QStringLiteral("EWR")
                                       : QString::fromUtf8(*received).trimmed());
            return;
        }
        // EC is given only for a failure before any connection and before any data, such as a
        // refused port. An error after connecting gives EWR.
        if (socket->state() != QAbstractSocket::ConnectedState && received->isEmpty()
            && (error == QAbstractSocket::ConnectionRefusedError
                || error == QAbstractSocket::HostNotFoundError
                || error == QAbstractSocket::NetworkError))
            finish(QStringLiteral("EC"));
        else
            finish(QStringLiteral("EWR"));
    });
    // The timer starts before connecting, so the limit covers connecting as well as waiting for
    // the answer: 10 seconds gives 10000 ms.
    timer->start(timeoutSeconds * 1000);
    socket->connectToHost(host_, quint16(port_));
}
