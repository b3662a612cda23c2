#pragma once
// A real orvane-service for a test: its own database in a temporary folder, one user, plain
// HTTP on 127.0.0.1 at a port the system chooses, stopped when the object goes.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtDebug>

class TServiceProcess {
public:
    static QString Binary() { return TestData::BinaryDir() + QStringLiteral("/src/orvane-service"); }
    QString DatabasePath() const { return dir_.filePath(QStringLiteral("service.db")); }

    // Runs an operator command on the database; its standard output, or a null string when it failed.
    QString Command(const QStringList& arguments, const QByteArray& input = QByteArray()) const
    {
        QProcess p;
        p.start(Binary(), QStringList{arguments.first(), QStringLiteral("--db"), DatabasePath()} + arguments.mid(1));
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << "orvane-service" << arguments << p.readAllStandardError();
            return QString();
        }
        return QStringLiteral("") + QString::fromUtf8(p.readAllStandardOutput());
    }

    // Adds the user and starts serving (with any further serve options); false when it did not come up.
    bool Start(const QString& user = QStringLiteral("kalvoro"), const QString& password = QStringLiteral("q4wutn"),
               const QStringList& options = {})
    {
        if (Command({QStringLiteral("user"), user}, password.toUtf8() + '\n').isNull())
            return false;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(Binary(), QStringList{QStringLiteral("serve"), QStringLiteral("--db"), DatabasePath(),
                                             QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("--port"), QStringLiteral("0")}
                                     + options);
        QElapsedTimer clock;
        clock.start();
        QByteArray line;
        while (!line.contains('\n') && clock.elapsed() < 60000 && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(200);
            line += process_.readAllStandardOutput();
        }
        const qsizetype at = line.indexOf("http://");
        if (at < 0) {
            qWarning() << "orvane-service did not start:" << line << process_.readAllStandardError();
            return false;
        }
        url_ = QString::fromUtf8(line.mid(at, line.indexOf('\n', at) - at)).trimmed();
        return true;
    }
    QString Url() const { return url_; }  // http://127.0.0.1:<port>/restkalvoroxe7/
    quint16 Port() const { return quint16(QUrl(url_).port()); }
    QProcess& Process() { return process_; }

    ~TServiceProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString url_;
};
