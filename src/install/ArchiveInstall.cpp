/*
 * Drives one archive installation as a chain of steps, each started by a zero-delay timer or by
 * the previous step's finished signal. The chain can fetch the published sum, fetch or reuse the
 * archive, hash it in slices against the sum, extract it with TZipExtractJob, and then extract any
 * inner .zip files one at a time. Every path ends in end(), which clears running_, deletes the
 * archive and the sum file, records the outcome and emits finished() once. Abort() only sets
 * aborted_ and cuts the live download or extraction; each step checks aborted_ on entry, so the
 * chain stops there. created_ and createdFolders_ gather entries from the outer and the inner
 * extractions, so Discard() can undo all of them.
 */
#include "install/ArchiveInstall.h"

#include "install/FileDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// The sum is taken a slice per turn of the event loop: the solver package is large.
constexpr qint64 SumSliceBytes = qint64(4) << 20;

// Case-insensitive, so "DATA.ZIP" is queued as an inner archive just like "data.zip".
bool endsWithZip(const QString& path)
{
    return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// The sum is downloaded beside the archive under its name plus ".sha256", so end() and the
// destructor can remove both together.
QString sumPath(const TArchiveRequest& request)
{
    return request.ArchivePath + QStringLiteral(".sha256");
}

}  // namespace

TArchiveInstall::TArchiveInstall(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network)
{
}

// No finished() is emitted here. The hashed file is closed before the archive is removed, so the
// removal does not meet a file still open for reading.
TArchiveInstall::~TArchiveInstall()
{
    // Gone in the middle of a run (its owner was closed): nothing of the transfer stays.
    if (running_) {
        hashed_.reset();
        QFile::remove(request_.ArchivePath);
        QFile::remove(sumPath(request_));
    }
}

void TArchiveInstall::Start(const TArchiveRequest& request)
{
    // Every result of an earlier run is reset, so one object can run again. The archive's folder
    // is made first so the download and its .part file have somewhere to go.
    request_ = request;
    running_ = true;
    succeeded_ = aborted_ = stalled_ = false;
    error_.clear();
    extracted_.clear();
    skipped_.clear();
    created_.clear();
    createdFolders_.clear();
    inner_.clear();
    files_ = total_ = 0;
    entryCount_ = 0;
    expectedSum_.clear();
    QDir().mkpath(QFileInfo(request_.ArchivePath).path());
    // Each branch only queues its first step, so finished() never comes from inside Start(), even
    // when that step fails at once. A reused archive without a SumUrl goes straight to unpack with
    // no check.
    if (!request_.SumUrl.isEmpty())
        return QTimer::singleShot(0, this, &TArchiveInstall::fetchSum);
    if (request_.ReuseArchive && QFileInfo::exists(request_.ArchivePath))
        return QTimer::singleShot(0, this, &TArchiveInstall::unpack);
    QTimer::singleShot(0, this, &TArchiveInstall::fetchArchive);
}

void TArchiveInstall::Abort()
{
    if (!running_)
        return;
    // Only marks the run and cuts what is running. The cut job's finished handler, or the next
    // queued step such as a pending hashSlice, sees aborted_ and calls end(false).
    aborted_ = true;
    if (download_)
        download_->Abort();
    if (extract_)
        extract_->Abort();
}

void TArchiveInstall::end(bool ok, const QString& error)
{
    if (!running_)
        return;
    running_ = false;
    hashed_.reset();
    QFile::remove(request_.ArchivePath);
    QFile::remove(sumPath(request_));
    // An abort overrides the outcome: even ok=true then counts as a failure, and the error becomes
    // "Stopped" whatever text was passed.
    succeeded_ = ok && !aborted_;
    error_ = aborted_ ? QStringLiteral("Stopped") : error;
    emit finished();
}

TFileDownload* TArchiveInstall::newDownload()
{
    // Each transfer gets a fresh download parented to this object. download_ is a QPointer, so
    // Abort() reaches only the live one and never a deleted one.
    download_ = new TFileDownload(network_, this);
    download_->SetStallTimeout(request_.StallSeconds);
    return download_;
}

// A transfer that ended without its file: a stall is said as such before the failure.
void TArchiveInstall::noteStall(const TFileDownload& d)
{
    if (!d.Stalled())
        return;
    stalled_ = true;
    emit stalled(d.ErrorText());
}

// The published sum comes first, so an archive already present is checked as well.
void TArchiveInstall::fetchSum()
{
    if (aborted_)
        return end(false);
    TFileDownload* d = newDownload();
    connect(d, &TFileDownload::finished, this, [this, d] {
        download_ = nullptr;
        // deleteLater because this lambda runs inside d's own finished() emission; deleting the
        // sender here would destroy it mid-signal.
        d->deleteLater();
        const QString name = QFileInfo(request_.ArchivePath).fileName();
        if (aborted_)
            return end(false);
        if (!d->Succeeded()) {
            noteStall(*d);
            return end(false, QStringLiteral("%1 cannot be checked without its published sum:\r%2").arg(name, d->ErrorText()));
        }
        QFile file(sumPath(request_));
        // At most 4096 bytes are read, and the file is removed at once; only the parsed sum is
        // kept.
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
        file.close();
        file.remove();
        // Takes the first whitespace-separated word, lowercased: "AB12… pkg.zip\n" gives "ab12…".
        // Only the length is checked next; a word that is not hex can never equal the hex digest
        // later.
        expectedSum_ = text.simplified().split(' ').value(0).toLower();
        if (expectedSum_.size() != 64)
            return end(false, QStringLiteral("%1.sha256 holds no SHA-256 sum.").arg(name));
        // A reused archive is hashed at once. Otherwise fetchArchive runs and hashes afterwards,
        // because expectedSum_ is now set.
        if (request_.ReuseArchive && QFileInfo::exists(request_.ArchivePath))
            return QTimer::singleShot(0, this, &TArchiveInstall::hashSlice);
        fetchArchive();
    });
    d->Start(request_.SumUrl, sumPath(request_));
}

void TArchiveInstall::fetchArchive()
{
    if (aborted_)
        return end(false);
    TFileDownload* d = newDownload();
    // Only the archive's own transfer is forwarded as started and progress; the sum file's
    // transfer is not reported.
    connect(d, &TFileDownload::started, this, &TArchiveInstall::transferStarted);
    connect(d, &TFileDownload::progress, this, &TArchiveInstall::transferProgress);
    connect(d, &TFileDownload::finished, this, [this, d] {
        download_ = nullptr;
        d->deleteLater();
        // Emitted for every outcome, before the abort or failure is handled, so the caller can
        // close its progress display first.
        emit transferEnded();
        if (aborted_)
            return end(false);
        if (!d->Succeeded()) {
            noteStall(*d);
            return end(false, d->ErrorText());
        }
        // expectedSum_ is non-empty only when fetchSum ran and accepted a 64-character sum.
        if (!expectedSum_.isEmpty())
            return hashSlice();
        unpack();
    });
    d->Start(request_.Url, request_.ArchivePath);
}

// Reads up to 4 MiB per call and re-queues itself, so the event loop and Abort() run between
// slices. A 10 MiB archive takes slices of 4, 4 and 2 MiB, then a fourth call that reads nothing
// and compares.
void TArchiveInstall::hashSlice()
{
    if (aborted_)
        return end(false);
    // A null hashed_ marks the first slice of a run, so the hash is reset and the file opened only
    // then.
    if (!hashed_) {
        hashed_ = std::make_unique<QFile>(request_.ArchivePath);
        hash_.reset();
        if (!hashed_->open(QIODevice::ReadOnly))
            return end(false, QStringLiteral("Cannot read %1: %2").arg(request_.ArchivePath, hashed_->errorString()));
    }
    const QByteArray data = hashed_->read(SumSliceBytes);
    if (!data.isEmpty()) {
        hash_.addData(data);
        QTimer::singleShot(0, this, &TArchiveInstall::hashSlice);
        return;
    }
    hashed_.reset();
    // toHex() yields lowercase digits, matching the lowercased expectedSum_.
    if (hash_.result().toHex() != expectedSum_)
        return end(false, QStringLiteral("%1 does not match the sum its server publishes; it is not installed.")
                              .arg(QFileInfo(request_.ArchivePath).fileName()));
    unpack();
}

void TArchiveInstall::unpack()
{
    if (aborted_)
        return end(false);
    emit unpacking();
    // false marks the outer archive, so extractDone keeps its entry count and skipped entries and
    // ends the run when it fails.
    extractStart(request_.ArchivePath, request_.Zip, false);
}

void TArchiveInstall::extractStart(const QString& archive, const TZipOptions& options, bool inner)
{
    extract_ = new TZipExtractJob(archive, options, this);
    connect(extract_, &TZipExtractJob::fileExtracted, this, [this](const QString& path) {
        emit unpackProgress(++files_, total_);
        // This handler serves inner jobs too, so a .zip found inside an inner archive is queued as
        // well.
        if (request_.UnpackInner && endsWithZip(path))
            inner_.append(path);
    });
    connect(extract_, &TZipExtractJob::finished, this, [this, inner, archive] { extractDone(inner, archive); });
    extract_->Start();
    // total_ grows by each job's count after it starts, so with inner archives the shown total
    // rises during the run.
    total_ += extract_->FilesToWrite();
    emit unpackProgress(files_, total_);
}

void TArchiveInstall::extractDone(bool inner, const QString& archive)
{
    // extract_ is cleared first, so a later Abort() cannot reach the finished job.
    TZipExtractJob* job = extract_;
    extract_ = nullptr;
    job->deleteLater();
    // Results of every job, outer and inner, accumulate for Extracted() and Discard().
    extracted_.append(job->Extracted());
    created_.append(job->Created());
    createdFolders_.append(job->CreatedFolders());
    if (inner) {
        // An inner archive is deleted whatever its outcome. Its failure becomes only a note, and
        // the run goes on with the next one.
        QFile::remove(archive);
        if (!job->Succeeded() && !aborted_) {
            const QString text = QStringLiteral("%1 was not unpacked completely: %2").arg(QFileInfo(archive).fileName(), job->ErrorText());
            emit note(text);
        }
        return unpackNextInner();
    }
    // The entry count and skipped entries come from the outer archive only.
    entryCount_ = job->EntryCount();
    skipped_ = job->Skipped();
    if (aborted_)
        return end(false);
    if (!skipped_.isEmpty())
        emit skipped(skipped_);
    if (!job->Succeeded())
        return end(false, job->ErrorText());
    if (request_.UnpackInner)
        return unpackNextInner();
    end(true);
}

// An archive inside unpacks beside itself; the folder named after it is made first.
void TArchiveInstall::unpackNextInner()
{
    if (aborted_)
        return end(false);
    if (inner_.isEmpty())
        return end(true);
    // Queued archives are taken first in, first out, so archives found during an inner extraction
    // wait behind those already queued.
    const QString path = inner_.takeFirst();
    const QFileInfo info(path);
    // completeBaseName drops only the last suffix: "a/b/maps.v2.zip" gives "a/b/maps.v2".
    const QString target = info.path() + '/' + info.completeBaseName();
    if (!QFileInfo(target).isDir()) {
        if (QDir().mkpath(target))
            createdFolders_.append(target);
    }
    // Checked again because mkpath can fail, or a file may already stand under that name. Such an
    // archive is dropped with a note, and the next one is tried.
    if (!QFileInfo(target).isDir()) {
        QFile::remove(path);
        const QString text = QStringLiteral("%1 was not unpacked: cannot create folder %2").arg(info.fileName(), target);
        emit note(text);
        return unpackNextInner();
    }
    TZipOptions options;
    options.TargetFolder = info.path();
    options.SkipExisting = true;
    options.SkipUnderscoreNoSuffix = true;
    // Only the limits come from the request; the other inner options are fixed.
    options.Limits = request_.Zip.Limits;
    extractStart(path, options, true);
}

void TArchiveInstall::Discard()
{
    // Undone in reverse order of creation, so a folder made after its parent is tried before it.
    // rmdir leaves any folder that still holds files, and the lists are cleared so a second call
    // does nothing.
    for (auto it = created_.crbegin(); it != created_.crend(); ++it)
        QFile::remove(*it);
    for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
        QDir().rmdir(*it);  // only when empty
    created_.clear();
    createdFolders_.clear();
}
