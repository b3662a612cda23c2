#pragma once
// Installing the index files of a range of series: for every missing file, one archive
// is fetched from the download server ("download/astrometry/<name>.zip"), unpacked into
// the index folder and deleted (the download-then-extract chain TArchiveInstall, with the
// index files' policy below). A failed file is reported and the run goes on with the
// next; Abort cuts the transfer in hand, discards its archive and ends the run, and a
// later run fetches only what is still missing.
//
// An archive installs only the index file it was fetched for (the 4100 archive: the 41xx
// files still missing), found by name wherever it lies in the archive, and only after its
// FITS header was checked; every other entry is skipped and reported (archiveNote). A file or
// link that works is never replaced. One installation runs per index folder at a time: a
// second one is refused at once with a message saying so (the lock file .install.lock).
#include "install/IndexCatalogue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLockFile;
class QNetworkAccessManager;
class TArchiveInstall;
struct TArchiveRequest;
class TServiceClient;
class TProgramSettings;

class TIndexInstallJob : public QObject {
    Q_OBJECT
public:
    // base: the download server's base address (DownloadBaseUrl).
    TIndexInstallJob(QNetworkAccessManager& network, const QUrl& base, const QString& indexFolder,
                     QObject* parent = nullptr);
    ~TIndexInstallJob() override;

    // The version report sent when a run starts (not awaited; its failures are ignored).
    void SetServiceClient(TServiceClient* client, const TProgramSettings* settings);
    void SetStallTimeout(int seconds) { stallSeconds_ = seconds; }

    // Installs the missing files of the rows whose OrderId lies in first..last; missing is
    // the count shown in the progress texts.
    void Start(const QList<TIndexSeries>& rows, int first, int last, int missing);
    void Abort();

    bool Running() const { return running_; }
    bool Aborted() const { return aborted_; }
    int Downloaded() const { return counter_; }      // archives started
    const QStringList& FailedFiles() const { return failed_; }
    // "index-4210.fits: the server answered 404 Not Found", one per failed file.
    const QStringList& Failures() const { return failures_; }

    static QString ArchiveUrlPath(const QString& indexFileName);  // download/astrometry/<archive>
    // Whether an archive fetched for indexFile may install an entry of this file name into
    // the folder.
    static bool ArchiveMayInstall(const QString& indexFile, const QString& entryName, const QString& folder);
    // The index files' policy for the archive of indexFile: only the files it was fetched
    // for (ArchiveMayInstall), straight into the folder, each a FITS file before it takes
    // its name.
    static TArchiveRequest ArchiveRequest(const QUrl& base, const QString& folder, const QString& indexFile);

signals:
    void labelChanged(const QString& text);
    void transferStarted(qint64 expectedBytes);
    void transferProgress(qint64 received, qint64 expected);
    void transferEnded();
    void catalogueChanged();
    // message: the text of the error box (the error's own text, or "ErrInsling").
    void archiveFailed(const QString& indexFile, const QString& message);
    // Something the user may want to know that is no failure ("skipped entries ...").
    void archiveNote(const QString& text);
    void finished();

private:
    void next();
    void startArchive(const QString& indexFile);
    void archiveDone();
    void archiveEnded(const QString& error);

    QNetworkAccessManager& network_;
    QUrl base_;
    QString folder_;
    TServiceClient* service_ = nullptr;
    const TProgramSettings* settings_ = nullptr;
    int stallSeconds_ = 60;

    QList<TIndexSeries> rows_;
    int first_ = 0, last_ = 0, missing_ = 0;
    int row_ = -1;
    QStringList pending_;  // files of the row in hand
    QString current_;      // index file in hand
    QPointer<TArchiveInstall> archive_;
    int counter_ = 0;
    bool running_ = false;
    bool aborted_ = false;
    QStringList failed_;
    QStringList failures_;
    std::unique_ptr<QLockFile> lock_;
};
