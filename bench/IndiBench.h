/*
 * Runs one indiserver with the telescope and CCD simulator drivers out of a private temporary
 * directory, which holds a bin directory put first on PATH, a separate HOME, the Unix socket and
 * the error log. Start must succeed before SetProp or Id are useful, because both use the port
 * that Start picks. waitFor keeps processing events while it waits, so device callbacks can
 * arrive.
 */
#pragma once
// indiserver with the telescope and CCD simulators for the benchmarks, on a free port of
// 127.0.0.1, in its own process group (ended whole); the CCD simulator's "gsc" is the
// given stand-in, so the simulated camera photographs the real sky. And a wait that lets
// the event loop run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace bench {

class TIndiServer {
public:
    bool Start(const QString& gsc, QString& error)
    {
        QDir().mkpath(dir_.filePath("bin"));
        QDir().mkpath(dir_.filePath("home"));
        QFile::link(gsc, dir_.filePath("bin/gsc"));
        {
            // Listening on port 0 lets the system pick a free port; the probe closes at the end of
            // this block so indiserver can bind it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port_ = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir_.filePath("bin") + ":" + env.value("PATH"));
        env.insert("HOME", dir_.filePath("home"));
        server_.setProcessEnvironment(env);
        server_.setWorkingDirectory(dir_.path());
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(dir_.filePath("server.log"));
        // Runs in the child before exec, making the server the leader of a new process group whose
        // id is its pid; the drivers it spawns inherit that group.
        server_.setChildProcessModifier([] { ::setpgid(0, 0); });
        server_.start("indiserver", {"-p", QString::number(port_), "-u", dir_.filePath("indi.sock"),
                                     "indi_simulator_telescope", "indi_simulator_ccd"});
        if (!server_.waitForStarted(10000)) {
            error = "indiserver did not start: " + server_.errorString();
            return false;
        }
        // Up to 100 tries of a 200 ms connect plus a 100 ms sleep, about 30 s at most.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", quint16(port_));
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        error = "indiserver does not accept connections";
        return false;
    }
    ~TIndiServer()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        // A negative pid signals the whole group, drivers included: SIGTERM first, and SIGKILL
        // only if nothing finished within 5 s.
        const pid_t group = pid_t(server_.processId());
        ::kill(-group, SIGTERM);
        if (!server_.waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            server_.waitForFinished(5000);
        }
    }
    bool SetProp(const QString& assignment)
    {
        QProcess p;
        p.start("indi_setprop", {"-p", QString::number(port_), assignment});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    QString Id(const QString& device) const
    {
        return QString("indi://127.0.0.1:%1/%2").arg(port_).arg(device);
    }

private:
    // Members are destroyed in reverse order, so the directory goes only after server_ has been
    // ended.
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
};

template <class F>
bool waitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    // done() is checked again on return, so a condition that turns true at the deadline still
    // counts.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

}  // namespace bench
