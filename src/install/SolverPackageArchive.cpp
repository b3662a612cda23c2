/*
 * Drives one solver-package installation on top of TArchiveInstall. InstallSolverPackage makes
 * sure SolverRoot exists, builds the archive request, relays the chain's transfer and unpack
 * signals as two-step progress and collects its notes. When the chain finishes, archiveDone either
 * fails the run or hands it to finishPackage. finishPackage renames the shipped home folder to the
 * user's name, writes the marker and makes tmp. These steps share running_, aborted_ and install_,
 * and fail and finishPackage each end a run by emitting finished.
 */
#include "install/SolverPackageArchive.h"

#include "install/ArchiveInstall.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {

QString folderMessage(const QString& folder)
{
    return "Cannot create folder\r" + folder + "\r\rTry again by launching the program as Administrator.";
}

}  // namespace

QString PackageProgressLabel(int step, qint64 position, qint64 maximum)
{
    QString percent = QStringLiteral("0");
    // Zero or unknown sizes stay at "0"; otherwise the share is capped at 100 with one decimal,
    // e.g. 453 of 1000 gives "45.3" and the label "Step 1/2:  (45.3%)".
    if (position > 0 && maximum > 0)
        percent = QString::asprintf("%1.1f", qMin(100.0, position * 100.0 / maximum)).trimmed();
    return QStringLiteral("Step %1/2:  (%2%)").arg(step).arg(percent);
}

TArchiveRequest TSolverPackageInstall::ArchiveRequest(const QUrl& base, const QString& archivePath,
                                                        const QString& solverRoot)
{
    TArchiveRequest request;
    request.Url = base.resolved(QUrl(ArchiveUrlPath()));
    request.SumUrl = base.resolved(QUrl(ArchiveUrlPath() + QStringLiteral(".sha256")));
    request.ArchivePath = archivePath;
    // An archive already at archivePath is used again rather than downloaded.
    request.ReuseArchive = true;
    request.Zip.TargetFolder = QDir::cleanPath(solverRoot);
    request.Zip.TopFolder = QStringLiteral("Astrometry");
    request.UnpackInner = true;
    return request;
}

TSolverPackageInstall::TSolverPackageInstall(TProgramSettings& settings, QNetworkAccessManager& network,
                                                 const QUrl& base, const QString& archivePath, QObject* parent)
    : QObject(parent), settings_(settings), network_(network), base_(base), archive_(archivePath)
{
}

TSolverPackageInstall::~TSolverPackageInstall() = default;

void TSolverPackageInstall::InstallSolverPackage()
{
    running_ = true;
    // Each run clears the last run's flags, error and notes, so Succeeded, Aborted, ErrorText and
    // Notes describe only this run.
    aborted_ = succeeded_ = false;
    error_.clear();
    notes_.clear();
    const QString root = QDir::cleanPath(settings_.SolverRoot);
    if (!QFileInfo(root).isDir())
        QDir().mkpath(root);
    if (!QFileInfo(root).isDir()) {
        // The failure is posted to the event loop rather than raised here, so finished() reaches
        // the caller only after InstallSolverPackage has returned.
        QTimer::singleShot(0, this, [this, root] { fail(folderMessage(root)); });
        return;
    }
    install_ = new TArchiveInstall(network_, this);
    connect(install_, &TArchiveInstall::transferStarted, this, [this](qint64 expected) {
        emit progress(1, 0, expected, PackageProgressLabel(1, 0, expected));
    });
    connect(install_, &TArchiveInstall::transferProgress, this, [this](qint64 got, qint64 expected) {
        emit progress(1, got, expected, PackageProgressLabel(1, got, expected));
    });
    connect(install_, &TArchiveInstall::transferEnded, this, [this] { emit progress(1, 0, 0, PackageProgressLabel(1, 0, 0)); });
    connect(install_, &TArchiveInstall::unpackProgress, this, [this](qint64 files, qint64 total) {
        emit progress(2, files, total, PackageProgressLabel(2, files, total));
    });
    connect(install_, &TArchiveInstall::note, this, [this](const QString& text) {
        notes_.append(text);
        emit note(text);
    });
    connect(install_, &TArchiveInstall::finished, this, &TSolverPackageInstall::archiveDone);
    TArchiveRequest request = ArchiveRequest(base_, archive_, root);
    request.StallSeconds = stallSeconds_;
    // A first 0% step-1 label goes out before Start, so a window has something to show before the
    // transfer reports anything.
    emit progress(1, 0, 0, PackageProgressLabel(1, 0, 0));
    install_->Start(request);
}

void TSolverPackageInstall::Abort()
{
    if (!running_)
        return;
    // Only the flag is set and the chain is told to stop; aborted_ later makes fail leave
    // ErrorText empty, so a stop is not reported as an error.
    aborted_ = true;
    if (install_)
        install_->Abort();
}

// Ends a run that did not install the package; what it unpacked goes again.
void TSolverPackageInstall::fail(const QString& text)
{
    // Guards against a second end of the same run, so one run emits finished() only once from
    // here.
    if (!running_)
        return;
    running_ = false;
    error_ = aborted_ ? QString() : text;
    if (install_) {
        // Discard takes back what the chain unpacked, and the archive file is removed as well, so
        // the next run downloads it again.
        install_->Discard();
        install_->deleteLater();
        install_ = nullptr;
    }
    QFile::remove(archive_);
    emit finished(false);
}

void TSolverPackageInstall::archiveDone()
{
    // The stop is checked before success, so an archive that completed just as the user aborted
    // still ends as not installed.
    if (aborted_ || !install_->Succeeded())
        return fail(install_->ErrorText());
    finishPackage();
}

void TSolverPackageInstall::finishPackage()
{
    const QString root = settings_.SolverRoot;
    const QString shipped = root + "home/user";
    const QString home = root + "home/" + settings_.UserName;
    // The archive ships its home as home/user; it is renamed to the user's name only when that
    // folder does not exist yet, so an existing home is kept.
    if (QFileInfo(shipped).isDir() && !QFileInfo::exists(home))
        QDir().rename(shipped, home);
    if (!QFileInfo(home).isDir() && !QDir().mkpath(home))
        return fail(folderMessage(home));
    QSaveFile marker(home + "/done");
    // QSaveFile writes to a temporary file, and only commit puts the marker in place, so a
    // half-written marker never makes the package count as installed; 5 is the length of "done\n".
    if (!marker.open(QIODevice::WriteOnly) || marker.write("done\n") != 5 || !marker.commit())
        return fail(QStringLiteral("Cannot write %1/done").arg(home));
    if (!QFileInfo(root + "tmp").isDir())
        QDir().mkpath(root + "tmp");
    // deleteLater rather than delete, because this runs from inside the chain's own finished
    // signal.
    install_->deleteLater();
    install_ = nullptr;
    running_ = false;
    succeeded_ = true;
    emit finished(true);
}
