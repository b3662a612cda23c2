/*
 * Keeps the web service's password either in the desktop secret store, through QtKeychain, or in a
 * private file under the configuration folder. Read looks at the file first and asks the secret
 * store only when no file exists. Write tries the secret store first and removes the file when
 * that succeeds; otherwise it writes the file whole through a temporary and a rename. Every
 * keychain call goes through runJob, which waits at most KeychainWaitMs. The file-level flags
 * keychainSilent and lastWriteProblem hold state for the rest of the process.
 */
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
// Once set, this stays true for the whole process: runJob then returns a default TOutcome with
// Answered false and starts no thread, so Read reports nothing stored and Write goes straight to
// the file.
bool keychainSilent = false;
QString lastWriteProblem;

// The default value (Answered false, OtherError) is what a skipped or timed-out job yields, so
// callers test Answered and NoError together.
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
    // The promise is shared so that the queued lambda and the finished handler each hold it,
    // independent of this stack frame.
    auto promise = std::make_shared<std::promise<TOutcome>>();
    std::future<TOutcome> future = promise->get_future();
    QThread thread;
    thread.start();
    // The starter object is moved to the new thread so the queued lambda, and the job it makes,
    // run there; the calling thread only blocks on the future.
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
    // The thread is quit and joined on both paths, so the QThread on the stack has stopped before
    // it is destroyed.
    const bool ready = future.wait_for(std::chrono::milliseconds(KeychainWaitMs)) == std::future_status::ready;
    thread.quit();
    thread.wait();
    if (!ready) {
        // A store that does not answer within 3000 ms is never asked again, so a later Write in
        // the same run falls back to the file without waiting.
        keychainSilent = true;
        return {};
    }
    TOutcome outcome = future.get();
    // These errors mean no usable store, so later calls skip it. Other errors, such as a missing
    // entry, leave the flag clear and the next call asks again.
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
TResult privateFolder()
{
    const QString folder = folderPath();
    // mkpath makes only the parent folders. The private folder itself comes from mkdir with 0700,
    // and an already existing folder is accepted. chmod then enforces 0700 regardless of umask and
    // narrows a folder that existed with wider rights.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return TResult::Failure(QStringLiteral("Cannot create %1: %2")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (::chmod(path.constData(), 0700) != 0)
        return TResult::Failure(QStringLiteral("Cannot make %1 private: %2")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

// Writes the file whole or not at all: a new file of mode 0600 renamed over the old one.
TResult writePrivateFile(const QString& password)
{
    if (TResult folder = privateFolder(); folder.Failed())
        return folder;
    const QByteArray target = QFile::encodeName(ServiceSecret::PrivateFilePath());
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return TResult::Failure(
            QStringLiteral("Cannot write %1: %2")
                .arg(QFile::decodeName(temporary), QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray data = password.toUtf8();
    // A short write or a failed fsync counts as failure. The data is flushed before the rename, so
    // the target only ever holds complete content.
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        // The message is built before unlink so that errno still describes the call that failed.
        // The old target stays as it was.
        const QString why = QStringLiteral("Cannot write %1: %2")
                                .arg(QFile::decodeName(target), QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return TResult::Failure(why);
    }
    return {};
}

}  // namespace

namespace ServiceSecret {

QString PrivateFilePath()
{
    return Platform::ConfigFolder() + QStringLiteral("/ORVS/private/service-password");
}

TExpected<std::optional<QString>> Read()
{
    // An existing file wins even when it is empty, which yields an empty password rather than
    // nullopt. Only a file that exists but cannot be opened is reported as a failure.
    QFile file(PrivateFilePath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return TExpected<std::optional<QString>>::Failure(
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return std::optional<QString>(QString::fromUtf8(file.readAll()));
    }
    const TOutcome read = runJob([] {
        auto* job = new QKeychain::ReadPasswordJob(KeychainService);
        job->setKey(KeychainKey);
        return job;
    });
    // A timeout, a skipped store, a missing entry or any store error is reported as nothing
    // stored, not as a failure.
    if (read.Answered && read.Error == QKeychain::NoError)
        return std::optional<QString>(read.Text);
    return std::optional<QString>();
}

QString LastWriteProblem()
{
    return lastWriteProblem;
}

TResult Write(const QString& password)
{
    // Cleared first, so a write that succeeds through the secret store leaves it empty.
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
        return {};
    }
    // Reached when the store did not answer or returned an error; lastWriteProblem takes the error
    // text of the file write.
    TResult toFile = writePrivateFile(password);
    lastWriteProblem = toFile.Error();
    return toFile;
}

}  // namespace ServiceSecret
