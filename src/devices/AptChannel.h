#pragma once
// The command channel of the APT capture program: a TCP connection to APT's host and port
// (settings), one command text sent, the reply text read until APT closes the connection,
// ends the line or the time-out runs out.
//
// Failures come back as the channel's own reply codes, which the camera turns into
// messages: "TOUT" no answer in time, "EC" no connection, "EWR" the command could not be
// sent or the reply not read.
#include <QObject>
#include <QString>

#include <functional>

class QTcpSocket;
class QTimer;

class TAptChannel : public QObject {
    Q_OBJECT
public:
    TAptChannel(const QString& host, int port, QObject* parent = nullptr);
    // Sends command; done(reply) runs on the event loop exactly once.
    void Send(const QString& command, int timeoutSeconds, std::function<void(QString)> done);

private:
    QString host_;
    int port_;
};
