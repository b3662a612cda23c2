#include "settings/ServiceSecret.h"

#include "platform/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cerrno>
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

enum class TKeychainResult { Done, NotFound, NoAnswer };

// Runs a keychain job to its end (or the wait) in a local event loop.
TKeychainResult runJob(QKeychain::Job& job)
{
    if (keychainSilent)
        return TKeychainResult::NoAnswer;
    job.setAutoDelete(false);
    job.setInsecureFallback(false);  // never a clear-text file of its own making
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(KeychainWaitMs);
    job.start();
    if (!finished)
        loop.exec();
    if (!finished || job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::OtherError
        || job.error() == QKeychain::NotImplemented || job.error() == QKeychain::AccessDenied) {
        keychainSilent = true;
        return TKeychainResult::NoAnswer;
    }
    if (job.error() == QKeychain::EntryNotFound)
        return TKeychainResult::NotFound;
    return job.error() == QKeychain::NoError ? TKeychainResult::Done : TKeychainResult::NoAnswer;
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
    QKeychain::ReadPasswordJob job(KeychainService);
    job.setKey(KeychainKey);
    if (runJob(job) == TKeychainResult::Done)
        return job.textData();
    return std::nullopt;
}

QString LastWriteProblem()
{
    return lastWriteProblem;
}

bool Write(const QString& password, QString& error)
{
    lastWriteProblem.clear();
    QKeychain::WritePasswordJob job(KeychainService);
    job.setKey(KeychainKey);
    job.setTextData(password);
    if (runJob(job) == TKeychainResult::Done) {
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
