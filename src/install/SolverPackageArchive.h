#pragma once
// Installing the solver package from the download server's archive: downloads
// "downloads/Astrometry.zip" into DataFolder unless it is already there, checks it against
// the SHA-256 sum the server publishes beside it ("Astrometry.zip.sha256"; the package
// holds programs that will run), unpacks its top folder Astrometry into SolverRoot and
// every archive inside it into the folder beside it, then prepares the home folder, the
// installation marker and the scratch folder. Progress in two steps: 1 the download,
// 2 the unpacking.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class TFileDownload;
class TProgramSettings;
class TZipExtractJob;

// "Step 1/2:  (45.3%)"; "0%" while nothing is done.
QString PackageProgressLabel(int step, qint64 position, qint64 maximum);

class TDMInstallAstrometryNet : public QObject {
    Q_OBJECT
public:
    // base: the download server (DownloadBaseUrl); archivePath: DataFolder/Astrometry.zip.
    TDMInstallAstrometryNet(TProgramSettings& settings, QNetworkAccessManager& network, const QUrl& base,
                            const QString& archivePath, QObject* parent = nullptr);
    ~TDMInstallAstrometryNet() override;

    // Starts the installation; finished() follows. Failures are shown with AppMessageBox
    // (a stop is not a failure to report) and left in ErrorText.
    void InstallSolverPackage();
    void Abort();

    bool Succeeded() const { return succeeded_; }
    bool Aborted() const { return aborted_; }
    QString ErrorText() const { return error_; }

    static QString ArchiveUrlPath() { return QStringLiteral("downloads/Astrometry.zip"); }

signals:
    void progress(int step, qint64 position, qint64 maximum, const QString& label);
    void finished(bool ok);

private:
    void fetchSum();
    void fetchArchive();
    void checkArchive();
    void unpackOuter();
    void unpackNext();
    void finishPackage();
    void fail(const QString& text, bool show = true);
    void step2(qint64 position);

    TProgramSettings& settings_;
    QNetworkAccessManager& network_;
    QUrl base_;
    QString archive_;
    QByteArray expectedSum_;
    QPointer<TFileDownload> download_;
    QPointer<TZipExtractJob> extract_;
    QStringList nested_;  // archives found inside, waiting to be unpacked
    qint64 counter_ = 0;
    qint64 maximum_ = 0;
    bool running_ = false;
    bool aborted_ = false;
    bool succeeded_ = false;
    QString error_;
};
