#include "install/SolverPackageArchive.h"

#include "install/FileDownload.h"
#include "install/ZipExtractJob.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QString folderMessage(const QString& folder)
{
    return "Cannot create folder\r" + folder + "\r\rTry again by launching the program as Administrator.";
}

bool endsWithZip(const QString& path)
{
    return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

constexpr qint64 SumSliceBytes = qint64(4) << 20;

}  // namespace

QString PackageProgressLabel(int step, qint64 position, qint64 maximum)
{
    QString percent = QStringLiteral("0");
    if (position > 0 && maximum > 0)
        percent = QString::asprintf("%1.1f", qMin(100.0, position * 100.0 / maximum)).trimmed();
    return QStringLiteral("Step %1/2:  (%2%)").arg(step).arg(percent);
}

TDMInstallAstrometryNet::TDMInstallAstrometryNet(TProgramSettings& settings, QNetworkAccessManager& network,
                                                 const QUrl& base, const QString& archivePath, QObject* parent)
    : QObject(parent), settings_(settings), network_(network), base_(base), archive_(archivePath)
{
}

TDMInstallAstrometryNet::~TDMInstallAstrometryNet() = default;

void TDMInstallAstrometryNet::InstallSolverPackage()
{
    running_ = true;
    aborted_ = succeeded_ = false;
    error_.clear();
    counter_ = maximum_ = 0;
    nested_.clear();
    QTimer::singleShot(0, this, &TDMInstallAstrometryNet::fetchSum);
}

void TDMInstallAstrometryNet::Abort()
{
    if (!running_)
        return;
    aborted_ = true;
    if (download_)
        download_->Abort();
    if (extract_)
        extract_->Abort();
}

void TDMInstallAstrometryNet::fail(const QString& text, bool show)
{
    running_ = false;
    error_ = text;
    QFile::remove(archive_);
    if (show && !aborted_)
        AppMessageBox(text, QStringLiteral("Error"), MsgFlags::IconError);
    emit finished(false);
}

// The published sum comes first, so an archive already present is checked as well.
void TDMInstallAstrometryNet::fetchSum()
{
    QDir().mkpath(QFileInfo(archive_).path());
    const QString sumPath = archive_ + QStringLiteral(".sha256");
    download_ = new TFileDownload(network_, this);
    connect(download_, &TFileDownload::finished, this, [this, sumPath] {
        TFileDownload* d = download_;
        download_ = nullptr;
        d->deleteLater();
        if (aborted_)
            return fail(QString(), false);
        if (!d->Succeeded())
            return fail(QStringLiteral("The solver package cannot be checked without its published sum:\r") + d->ErrorText());
        QFile file(sumPath);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
        file.remove();
        expectedSum_ = text.simplified().split(' ').value(0).toLower();
        if (expectedSum_.size() != 64)
            return fail(QStringLiteral("Astrometry.zip.sha256 holds no SHA-256 sum."));
        if (QFileInfo::exists(archive_))
            return checkArchive();
        fetchArchive();
    });
    download_->Start(base_.resolved(QUrl(ArchiveUrlPath() + QStringLiteral(".sha256"))), sumPath);
}

void TDMInstallAstrometryNet::fetchArchive()
{
    emit progress(1, 0, 0, PackageProgressLabel(1, 0, 0));
    download_ = new TFileDownload(network_, this);
    connect(download_, &TFileDownload::started, this, [this](qint64 expected) {
        emit progress(1, 0, expected, PackageProgressLabel(1, 0, expected));
    });
    connect(download_, &TFileDownload::progress, this, [this](qint64 got, qint64 expected) {
        emit progress(1, got, expected, PackageProgressLabel(1, got, expected));
    });
    connect(download_, &TFileDownload::finished, this, [this] {
        TFileDownload* d = download_;
        download_ = nullptr;
        d->deleteLater();
        emit progress(1, 0, 0, PackageProgressLabel(1, 0, 0));
        if (aborted_)
            return fail(QString(), false);
        if (!d->Succeeded())
            return fail(d->ErrorText());
        checkArchive();
    });
    download_->Start(base_.resolved(QUrl(ArchiveUrlPath())), archive_);
}

// The sum is taken a slice per turn of the event loop: the package is large.
void TDMInstallAstrometryNet::checkArchive()
{
    auto file = std::make_shared<QFile>(archive_);
    if (!file->open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(archive_, file->errorString()));
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto slice = std::make_shared<std::function<void()>>();
    // Each turn runs a copy held by the timer; the last one clears the stored function,
    // which ends the self-reference.
    *slice = [this, file, hash, slice] {
        const QByteArray data = aborted_ ? QByteArray() : file->read(SumSliceBytes);
        if (!data.isEmpty()) {
            hash->addData(data);
            QTimer::singleShot(0, this, *slice);
            return;
        }
        *slice = nullptr;
        file->close();
        if (aborted_)
            return fail(QString(), false);
        if (hash->result().toHex() != expectedSum_)
            return fail(QStringLiteral("Astrometry.zip does not match the sum its server publishes; it is not installed."));
        unpackOuter();
    };
    QTimer::singleShot(0, this, *slice);
}

void TDMInstallAstrometryNet::step2(qint64 position)
{
    emit progress(2, position, maximum_, PackageProgressLabel(2, position, maximum_));
}

void TDMInstallAstrometryNet::unpackOuter()
{
    step2(0);
    const QString root = QDir::cleanPath(settings_.SolverRoot);
    if (!QFileInfo(root).isDir())
        QDir().mkpath(root);
    if (!QFileInfo(root).isDir())
        return fail(folderMessage(root));

    TZipOptions options;
    options.TargetFolder = root;
    options.TopFolder = QStringLiteral("Astrometry");
    extract_ = new TZipExtractJob(archive_, options, this);
    connect(extract_, &TZipExtractJob::fileExtracted, this, [this](const QString& path) {
        step2(++counter_);
        if (endsWithZip(path))
            nested_.append(path);
    });
    connect(extract_, &TZipExtractJob::finished, this, [this] {
        TZipExtractJob* job = extract_;
        extract_ = nullptr;
        job->deleteLater();
        if (aborted_)
            return fail(QString(), false);
        if (!job->Succeeded())
            return fail(job->ErrorText());
        unpackNext();
    });
    extract_->Start();
    maximum_ = extract_->FilesToWrite();
}

// An archive inside the package unpacks beside itself, never over files already there,
// and goes afterwards. Its failure ends only its own unpacking.
void TDMInstallAstrometryNet::unpackNext()
{
    if (aborted_)
        return fail(QString(), false);
    if (nested_.isEmpty())
        return finishPackage();
    const QString path = nested_.takeFirst();
    const QFileInfo info(path);
    const QString target = info.path() + '/' + info.completeBaseName();
    if (!QFileInfo(target).isDir())
        QDir().mkpath(target);
    if (!QFileInfo(target).isDir()) {
        AppMessageBox(folderMessage(target), QStringLiteral("Error"), MsgFlags::IconError);
        return unpackNext();
    }
    TZipOptions options;
    options.TargetFolder = info.path();
    options.SkipExisting = true;
    options.SkipUnderscoreNoSuffix = true;
    extract_ = new TZipExtractJob(path, options, this);
    connect(extract_, &TZipExtractJob::fileExtracted, this, [this](const QString& file) {
        step2(++counter_);
        if (endsWithZip(file))
            nested_.append(file);
    });
    connect(extract_, &TZipExtractJob::finished, this, [this, path] {
        TZipExtractJob* job = extract_;
        extract_ = nullptr;
        job->deleteLater();
        QFile::remove(path);
        unpackNext();
    });
    extract_->Start();
    maximum_ += extract_->FilesToWrite();
}

void TDMInstallAstrometryNet::finishPackage()
{
    const QString root = settings_.SolverRoot;
    const QString shipped = root + "home/user";
    const QString home = root + "home/" + settings_.UserName;
    if (QFileInfo(shipped).isDir() && !QFileInfo::exists(home))
        QDir().rename(shipped, home);
    if (!QFileInfo(home).isDir() && !QDir().mkpath(home))
        return fail(folderMessage(home));
    QSaveFile marker(home + "/done");
    if (!marker.open(QIODevice::WriteOnly) || marker.write("done\n") != 5 || !marker.commit())
        return fail(QStringLiteral("Cannot write %1/done").arg(home));
    if (!QFileInfo(root + "tmp").isDir())
        QDir().mkpath(root + "tmp");
    QFile::remove(archive_);
    running_ = false;
    succeeded_ = true;
    emit finished(true);
}
