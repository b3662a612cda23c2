#include "install/IndexInstallJob.h"

#include "install/FileDownload.h"
#include "install/IndexTexts.h"
#include "install/ServiceClient.h"
#include "install/ZipExtractJob.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>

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

void TIndexInstallJob::Start(const QList<TIndexSeries>& rows, int first, int last, int missing)
{
    rows_ = rows;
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
    QDir().mkpath(folder_);
    if (service_ && settings_)
        ReportVersion(*service_, *settings_);
    QTimer::singleShot(0, this, &TIndexInstallJob::next);
}

void TIndexInstallJob::Abort()
{
    if (!running_)
        return;
    aborted_ = true;
    if (download_)
        download_->Abort();
    if (extract_)
        extract_->Abort();
}

void TIndexInstallJob::next()
{
    while (!aborted_) {
        if (!pending_.isEmpty()) {
            startArchive(pending_.takeFirst());
            return;
        }
        if (row_ >= 0)
            emit catalogueChanged();
        if (++row_ >= rows_.size())
            break;
        const TIndexSeries& row = rows_.at(row_);
        if (row.OrderId >= first_ && row.OrderId <= last_)
            pending_ = FilesToFetch(row, folder_);
    }
    running_ = false;
    emit catalogueChanged();
    emit finished();
}

void TIndexInstallJob::startArchive(const QString& indexFile)
{
    current_ = indexFile;
    ++counter_;
    QString label = IndexText(QStringLiteral("Downing"));
    label = FillPlaceholder(label, QStringLiteral("FileName"), indexFile);
    label = FillPlaceholder(label, QStringLiteral("Count"), QString::number(counter_));
    label = FillPlaceholder(label, QStringLiteral("NumFiles"), QString::number(missing_));
    emit labelChanged(label);

    download_ = new TFileDownload(network_, this);
    download_->SetStallTimeout(stallSeconds_);
    connect(download_, &TFileDownload::started, this, &TIndexInstallJob::transferStarted);
    connect(download_, &TFileDownload::progress, this, &TIndexInstallJob::transferProgress);
    connect(download_, &TFileDownload::finished, this, &TIndexInstallJob::downloadDone);
    download_->Start(base_.resolved(QUrl(ArchiveUrlPath(indexFile))), folder_ + '/' + ArchiveName(indexFile));
}

void TIndexInstallJob::downloadDone()
{
    TFileDownload* download = download_;
    download_ = nullptr;
    download->deleteLater();
    emit transferEnded();
    if (aborted_ || !download->Succeeded())
        return archiveEnded(aborted_ ? QString() : download->ErrorText());

    emit labelChanged(QStringLiteral("Installing ") + current_ + QStringLiteral("..."));
    TZipOptions options;
    options.TargetFolder = folder_;
    extract_ = new TZipExtractJob(folder_ + '/' + ArchiveName(current_), options, this);
    connect(extract_, &TZipExtractJob::finished, this, &TIndexInstallJob::extractDone);
    extract_->Start();
}

void TIndexInstallJob::extractDone()
{
    TZipExtractJob* extract = extract_;
    extract_ = nullptr;
    extract->deleteLater();
    if (aborted_)
        return archiveEnded(QString());
    if (!extract->Succeeded())
        return archiveEnded(extract->ErrorText());
    const bool installed = rows_.at(row_).IsTycho()
                               ? CountLocalFiles(rows_.at(row_), folder_) >= rows_.at(row_).NumFiles
                               : IndexFilePresent(folder_ + '/' + current_);
    if (extract->EntryCount() == 0 || !installed)
        return archiveEnded(FillPlaceholder(IndexText(QStringLiteral("ErrInsling")), QStringLiteral("FileName"), current_));
    archiveEnded(QString());
}

void TIndexInstallJob::archiveEnded(const QString& error)
{
    QFile::remove(folder_ + '/' + ArchiveName(current_));
    emit labelChanged(QString());
    emit catalogueChanged();
    if (!error.isEmpty()) {
        failed_.append(current_);
        failures_.append(current_ + QStringLiteral(": ") + QString(error).replace(u'\r', u' '));
        emit archiveFailed(current_, error);
    }
    QTimer::singleShot(0, this, &TIndexInstallJob::next);
}
