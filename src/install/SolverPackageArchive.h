#pragma once
// Installing the solver package from the download server's archive: downloads
// "downloads/Astrometry.zip" into DataFolder unless it is already there, checks it against
// the SHA-256 sum the server publishes beside it ("Astrometry.zip.sha256"; the package
// holds programs that will run), unpacks its top folder Astrometry into SolverRoot and
// every archive inside it into the folder beside it (the download-then-extract chain
// TArchiveInstall, with the package's policy), then prepares the home folder, the
// installation marker and the scratch folder. Progress in two steps: 1 the download,
// 2 the unpacking.
//
// A run that fails or is stopped takes back what it unpacked (files that were there before
// stay), so no half package is left; it shows nothing itself: the reason is in ErrorText
// for the window or the command-line run to say.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class TArchiveInstall;
class TProgramSettings;
struct TArchiveRequest;

// "Step 1/2:  (45.3%)"; "0%" while nothing is done.
QString PackageProgressLabel(int step, qint64 position, qint64 maximum);

class TSolverPackageInstall : public QObject {
    Q_OBJECT
public:
    // base: the download server (DownloadBaseUrl); archivePath: DataFolder/Astrometry.zip.
    TSolverPackageInstall(TProgramSettings& settings, QNetworkAccessManager& network, const QUrl& base,
                            const QString& archivePath, QObject* parent = nullptr);
    ~TSolverPackageInstall() override;

    // Seconds without data before a transfer is given up and said to have stalled.
    void SetStallTimeout(int seconds) { stallSeconds_ = seconds; }

    // Starts the installation; finished() follows once. A failure's reason is left in
    // ErrorText (empty after a stop, which is no failure to report).
    void InstallSolverPackage();
    void Abort();

    bool Succeeded() const { return succeeded_; }
    bool Aborted() const { return aborted_; }
    QString ErrorText() const { return error_; }
    // Things worth telling that did not stop the installation (an inner archive that could
    // not be unpacked).
    const QStringList& Notes() const { return notes_; }

    static QString ArchiveUrlPath() { return QStringLiteral("downloads/Astrometry.zip"); }
    // The package's policy: the archive's top folder Astrometry becomes solverRoot, the
    // archives inside unpack beside themselves; the published sum is checked first.
    static TArchiveRequest ArchiveRequest(const QUrl& base, const QString& archivePath, const QString& solverRoot);

signals:
    void progress(int step, qint64 position, qint64 maximum, const QString& label);
    void note(const QString& text);
    void finished(bool ok);

private:
    void archiveDone();
    void finishPackage();
    void fail(const QString& text);

    TProgramSettings& settings_;
    QNetworkAccessManager& network_;
    QUrl base_;
    QString archive_;
    QPointer<TArchiveInstall> install_;
    int stallSeconds_ = 60;
    bool running_ = false;
    bool aborted_ = false;
    bool succeeded_ = false;
    QString error_;
    QStringList notes_;
};
