#pragma once
// A real indiserver with Debian's telescope, CCD and filter-wheel simulators on a free port
// of 127.0.0.1, started and stopped by the test. The CCD simulator asks a "gsc" program for
// the stars around the telescope: a link to orvane-gsc answers from the Tycho-2 index files,
// so the simulated camera photographs the real sky. The server runs with its own HOME (the
// simulators keep their configuration there) and in its own process group, which is ended
// whole; the kernel ends it too when the test program dies first (a time-out's kill).
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

class TIndiTestRig {
public:
    QString Error;
    // The server logs every message a client sends (indiserver -vv), which IndiWatch.h
    // reads back; set before Start().
    bool LogClientMessages = false;

    static QString GscTool() { return TestData::BinaryDir() + "/tools/gsc/orvane-gsc"; }

    bool Start(const QStringList& drivers = {"indi_simulator_telescope", "indi_simulator_ccd",
                                              "indi_simulator_wheel"})
    {
        if (QStandardPaths::findExecutable("indiserver").isEmpty()) {
            Error = "indiserver is not installed (Debian package indi-bin)";
            return false;
        }
        if (!QFile::exists(GscTool())) {
            Error = "orvane-gsc is not built: " + GscTool();
            return false;
        }
        QDir().mkpath(dir_.filePath("bin"));
        QDir().mkpath(dir_.filePath("home"));
        QFile::link(GscTool(), dir_.filePath("bin/gsc"));
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port_ = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir_.filePath("bin") + ":" + env.value("PATH"));
        env.insert("HOME", dir_.filePath("home"));
        server_.setProcessEnvironment(env);
        server_.setWorkingDirectory(dir_.path());
        server_.setStandardOutputFile(dir_.filePath("server.out"));
        server_.setStandardErrorFile(dir_.filePath("server.log"));
        // Its own group, which Stop ends whole; and ended by the kernel when the test
        // program dies without running Stop (CTest's time-out kills it): the drivers then
        // read the end of their input and leave too. A parent already gone before the
        // request was made is caught by its changed pid.
        const pid_t parent = ::getpid();
        server_.setChildProcessModifier([parent] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
        });
        // Its local socket in the test's folder, so servers of parallel tests stay apart.
        server_.start("indiserver", QStringList{LogClientMessages ? "-vv" : "-v", "-p", QString::number(port_), "-u",
                                                dir_.filePath("indiserver.sock")}
                                        + drivers);
        if (!server_.waitForStarted(10000)) {
            Error = "indiserver did not start: " + server_.errorString();
            return false;
        }
        group_ = server_.processId();
        // Ready once it accepts connections.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", quint16(port_));
            if (probe.waitForConnected(200))
                return true;
            QTest::qWait(100);
        }
        Error = "indiserver does not accept connections: " + Log();
        return false;
    }

    ~TIndiTestRig() { Stop(); }

    void Stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        const qint64 group = server_.processId();
        group_ = group;
        ::kill(-pid_t(group), SIGTERM);
        if (!server_.waitForFinished(5000)) {
            ::kill(-pid_t(group), SIGKILL);
            server_.waitForFinished(5000);
        }
        // The drivers were in the same group; give them a moment to go.
        for (int i = 0; i < 50 && ::kill(-pid_t(group), 0) == 0; ++i)
            QTest::qWait(100);
    }

    // Runs indi_setprop against the server ("Device.PROPERTY.ELEMENT=value").
    bool SetProp(const QString& assignment)
    {
        QProcess p;
        p.start("indi_setprop", {"-p", QString::number(port_), assignment});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    // Reads one number through indi_getprop ("Device.PROPERTY.ELEMENT"), apart from the
    // program's own client; NaN when it cannot be read.
    double GetNumber(const QString& element)
    {
        QProcess p;
        p.start("indi_getprop", {"-1", "-h", "127.0.0.1", "-p", QString::number(port_), element});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return std::nan("");
        bool ok = false;
        const double value = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().toDouble(&ok);
        return ok ? value : std::nan("");
    }

    // True while the server or any of its drivers still runs.
    bool AnyRunning() const { return group_ > 0 && ::kill(-pid_t(group_), 0) == 0; }

    int Port() const { return port_; }
    QString Id(const QString& device) const
    {
        return QString("indi://127.0.0.1:%1/%2").arg(port_).arg(device);
    }
    QString Log() const
    {
        QFile f(dir_.filePath("server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(3000)) : QString();
    }
    QString Folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    qint64 group_ = 0;
};
