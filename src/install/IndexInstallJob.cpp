/*
 * Runs an installation as a queued loop. Start takes the folder lock and schedules next. next
 * walks the sorted rows and queues each in-range row's FilesToFetch, and startArchive hands one
 * file to a new TArchiveInstall. archiveDone judges the result, then archiveEnded records any
 * failure and schedules next again. rows_, row_, pending_ and current_ form the shared cursor, and
 * aborted_ stops the loop on its next turn.
 */
#include "install/IndexInstallJob.h"

#include "install/ArchiveInstall.h"
#include "install/IndexFileCheck.h"
#include "install/IndexTexts.h"
#include "install/ServiceClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

// network_ is held by reference, so the manager must outlive the job.
TIndexInstallJob::TIndexInstallJob(QNetworkAccessManager& network, const QUrl& base,
                                   const QString& indexFolder, QObject* parent)
    : QObject(parent), network_(network), base_(base), folder_(indexFolder)
{
}

TIndexInstallJob::~TIndexInstallJob() = default;

void TIndexInstallJob::SetServiceClient(TServiceClient* client, const TProgramSettings* settings)
{
    service_ = client;
    settings_ = settings;
}

QString TIndexInstallJob::ArchiveUrlPath(const QString& indexFileName)
{
    return QStringLiteral("download/astrometry/") + ArchiveName(indexFileName);
}

bool TIndexInstallJob::ArchiveMayInstall(const QString& indexFile, const QString& entryName, const QString& folder)
{
    // The 4100 archive holds the whole series, index-4107.fits to index-4119.fits.
    static const QRegularExpression tycho(QStringLiteral("^index-41\\d\\d\\.fits$"));
    // For index-4100.fits, any entry named index-41 plus two digits and .fits qualifies; for any
    // other file, only the entry with its own name.
    const bool wanted = indexFile == QStringLiteral("index-%1.fits").arg(TychoSeriesId)
                            ? tycho.match(entryName).hasMatch()
                            : entryName == indexFile;
    if (!wanted)
        return false;
    const QString path = folder + '/' + entryName;
    // An entry is refused only when its target already exists, is not empty and passes the FITS
    // check; an empty or damaged file there may be overwritten.
    return !(IndexFilePresent(path) && IndexFileProblem(path).isEmpty());
}

TArchiveRequest TIndexInstallJob::ArchiveRequest(const QUrl& base, const QString& folder, const QString& indexFile)
{
    TArchiveRequest request;
    // QUrl::resolved follows RFC 3986: with a base path ending in /files/ the archive is looked up
    // under /files/download/astrometry/, and without the trailing slash the last segment is
    // replaced.
    request.Url = base.resolved(QUrl(ArchiveUrlPath(indexFile)));
    request.ArchivePath = folder + '/' + ArchiveName(indexFile);
    request.Zip.TargetFolder = folder;
    request.Zip.OnlyNames = [indexFile, folder](const QString& name) { return ArchiveMayInstall(indexFile, name, folder); };
    request.Zip.Check = [](const QString& path) { return IndexFileProblem(path); };
    return request;
}

void TIndexInstallJob::Start(const QList<TIndexSeries>& rows, int first, int last, int missing)
{
    rows_ = rows;
    // Sorting by OrderId walks the catalogue in order and puts the 4100 row, stored as 9999, last.
    std::sort(rows_.begin(), rows_.end(),
              [](const TIndexSeries& a, const TIndexSeries& b) { return a.OrderId < b.OrderId; });
    first_ = first;
    last_ = last;
    missing_ = missing;
    row_ = -1;
    pending_.clear();
    counter_ = 0;
    aborted_ = false;
    failed_.clear();
    failures_.clear();
    running_ = true;
    // The folder must exist before the lock file can be created in it.
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/.install.lock"));
    lock_->setStaleLockTime(0);  // only a dead holder's lock is taken over
    if (!lock_->tryLock(0)) {
        qint64 pid = 0;
        QString host, application;
        lock_->getLockInfo(&pid, &host, &application);
        lock_.reset();
        const QString text = QStringLiteral("Another installation of index files runs in %1 (process %2): "
                                            "nothing was installed; try again when it has ended.")
                                 .arg(folder_)
                                 .arg(pid);
        failures_.append(text);
        // Sent through the event loop, so Start returns first and the caller receives
        // archiveFailed and finished just as at the end of any run.
        QTimer::singleShot(0, this, [this, text] {
            running_ = false;
            emit archiveFailed(QString(), text);
            emit finished();
        });
        return;
    }
    if (service_ && settings_)
        ReportVersion(*service_, *settings_);
    QTimer::singleShot(0, this, &TIndexInstallJob::next);
}

void TIndexInstallJob::Abort()
{
    if (!running_)
        return;
    // Only sets a flag: next stops on its next turn, and an archive in flight ends with an abort
    // that archiveDone reports as no error.
    aborted_ = true;
    if (archive_)
        archive_->Abort();
}

void TIndexInstallJob::next()
{
    while (!aborted_) {
        if (!pending_.isEmpty()) {
            startArchive(pending_.takeFirst());
            return;
        }
        // A row counts as done when the cursor leaves it, so the grid is refreshed once per row.
        if (row_ >= 0)
            emit catalogueChanged();
        if (++row_ >= rows_.size())
            break;
        const TIndexSeries& row = rows_.at(row_);
        if (row.OrderId >= first_ && row.OrderId <= last_)
            pending_ = FilesToFetch(row, folder_);
    }
    running_ = false;
    // Destroying the QLockFile releases .install.lock for the next run.
    lock_.reset();
    emit catalogueChanged();
    emit finished();
}

void TIndexInstallJob::startArchive(const QString& indexFile)
{
    current_ = indexFile;
    // counter_ counts the archives started; it fills Count, and missing_ fills NumFiles.
    ++counter_;
    QString label = IndexText(IndexWizardTexts::Downloading);
    label = FillPlaceholder(label, QStringLiteral("FileName"), indexFile);
    label = FillPlaceholder(label, QStringLiteral("Count"), QString::number(counter_));
    label = FillPlaceholder(label, QStringLiteral("NumFiles"), QString::number(missing_));
    emit labelChanged(label);

    TArchiveRequest request = ArchiveRequest(base_, folder_, indexFile);
    request.StallSeconds = stallSeconds_;
    archive_ = new TArchiveInstall(network_, this);
    connect(archive_, &TArchiveInstall::transferStarted, this, &TIndexInstallJob::transferStarted);
    connect(archive_, &TArchiveInstall::transferProgress, this, &TIndexInstallJob::transferProgress);
    connect(archive_, &TArchiveInstall::transferEnded, this, &TIndexInstallJob::transferEnded);
    connect(archive_, &TArchiveInstall::unpacking, this, [this] {
        emit labelChanged(QStringLiteral("Installing ") + current_ + QStringLiteral("..."));
    });
    connect(archive_, &TArchiveInstall::skipped, this, [this](const QStringList& entries) {
        emit archiveNote(QStringLiteral("%1: skipped %2 (not the index file it was fetched for, or one "
                                        "already installed)")
                             .arg(ArchiveName(current_), entries.join(QStringLiteral(", "))));
    });
    connect(archive_, &TArchiveInstall::finished, this, &TIndexInstallJob::archiveDone);
    archive_->Start(request);
}

void TIndexInstallJob::archiveDone()
{
    TArchiveInstall* archive = archive_;
    archive_ = nullptr;
    // Deletion is deferred because this slot runs from the archive's own finished signal; clearing
    // archive_ first keeps Abort away from a transfer that has ended.
    archive->deleteLater();
    if (aborted_)
        return archiveEnded(QString());
    if (!archive->Succeeded())
        return archiveEnded(archive->ErrorText());
    // The 4100 archive is judged by the pattern count reaching NumFiles, any other by its file now
    // being present; an archive with no entries fails even when the file is there.
    const bool installed = rows_.at(row_).IsTycho()
                               ? CountLocalFiles(rows_.at(row_), folder_) >= rows_.at(row_).NumFiles
                               : IndexFilePresent(folder_ + '/' + current_);
    if (archive->EntryCount() == 0 || !installed)
        return archiveEnded(FillPlaceholder(IndexText(IndexWizardTexts::InstallFailed), QStringLiteral("FileName"), current_));
    archiveEnded(QString());
}

void TIndexInstallJob::archiveEnded(const QString& error)
{
    emit labelChanged(QString());
    emit catalogueChanged();
    if (!error.isEmpty()) {
        failed_.append(current_);
        // Carriage returns become spaces so each failure stays on one line.
        failures_.append(current_ + QStringLiteral(": ") + QString(error).replace(u'\r', u' '));
        emit archiveFailed(current_, error);
    }
    // Queued rather than called, so next does not run nested inside the archive's signal chain.
    QTimer::singleShot(0, this, &TIndexInstallJob::next);
}
