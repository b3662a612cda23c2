#include "settings/ServiceSecret.h"

#include "platform/Paths.h"

#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString KeychainService = QStringLiteral("Orvane");
const QString KeychainKey = QStringLiteral("ServicePassword");
// A secret store that does not answer within this is taken as absent for the rest of the run.
constexpr int KeychainWaitMs = 3000;
bool keychainSilent = false;
QString lastWriteProblem;

struct TOutcome {
    bool Answered = false;
    QKeychain::Error Error = QKeychain::OtherError;
    QString Text;  // what a read found
};

// Runs a keychain job on a thread of its own (its event loop there is that thread's only
// one) and waits for its end, or the time it is given.
TOutcome runJob(std::function<QKeychain::Job*()> make)
{
    if (keychainSilent)
        return {};
    auto promise = std::make_shared<std::promise<TOutcome>>();
    std::future<TOutcome> future = promise->get_future();
    QThread thread;
    thread.start();
    auto* starter = new QObject;
    starter->moveToThread(&thread);
    QMetaObject::invokeMethod(
        starter,
        [make, promise, starter] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);  // never a clear-text file of its own making
            QObject::connect(job, &QKeychain::Job::finished, job, [promise, job] {
                TOutcome outcome;
                outcome.Answered = true;
                outcome.Error = job->error();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                    outcome.Text = read->textData();
                promise->set_value(outcome);
            });
            job->start();
            starter->deleteLater();
        },
        Qt::QueuedConnection);
    const bool ready = future.wait_for(std::chrono::milliseconds(KeychainWaitMs)) == std::future_status::ready;
    thread.quit();
    thread.wait();
    if (!ready) {
        keychainSilent = true;
        return {};
    }
    TOutcome outcome = future.get();
    if (outcome.Error == QKeychain::NoBackendAvailable || outcome.Error == QKeychain::OtherError
        || outcome.Error == QKeychain::NotImplemented || outcome.Error == QKeychain::AccessDenied)
        keychainSilent = true;
    return outcome;
}

QString folderPath()
{
    return QFileInfo(ServiceSecret::PrivateFilePath()).absolutePath();
}

// The private folder, made (or narrowed) to mode 0700.
bool privateFolder(QString& error)
{
    const QString folder = folderPath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::chmod(path.constData(), 0700) != 0) {
        error = QStringLiteral("Cannot make %1 private: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Writes the file whole or not at all: a new file of mode 0600 renamed over the old one.
bool writePrivateFile(const QString& password, QString& error)
{
    if (!privateFolder(error))
        return false;
    const QByteArray target = QFile::encodeName(ServiceSecret::PrivateFilePath());
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(QFile::decodeName(temporary), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray data = password.toUtf8();
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(QFile::decodeName(target), QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace

namespace ServiceSecret {

QString PrivateFilePath()
{
    return Platform::ConfigFolder() + QStringLiteral("/ORVS/private/service-password");
}

std::optional<QString> Read(QString& error)
{
    QFile file(PrivateFilePath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll());
    }
    const TOutcome read = runJob([] {
        auto* job = new QKeychain::ReadPasswordJob(KeychainService);
        job->setKey(KeychainKey);
        return job;
    });
    if (read.Answered && read.Error == QKeychain::NoError)
        return read.Text;
    return std::nullopt;
}

QString LastWriteProblem()
{
    return lastWriteProblem;
}

bool Write(const QString& password, QString& error)
{
    lastWriteProblem.clear();
    const TOutcome written = runJob([password] {
        auto* job = new QKeychain::WritePasswordJob(KeychainService);
        job->setKey(KeychainKey);
        job->setTextData(password);
        return job;
    });
    if (written.Answered && written.Error == QKeychain::NoError) {
        // The secret store has it now; a file left from a machine without one would win.
        QFile::remove(PrivateFilePath());
        return true;
    }
    if (writePrivateFile(password, error))
        return true;
    lastWriteProblem = error;
    return false;
}

}  // namespace ServiceSecret
