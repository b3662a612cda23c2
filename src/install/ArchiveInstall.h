#pragma once
// The one download-then-extract chain of the program, for the index files and the solver
// package alike: an archive is fetched from the download server (when asked, after the
// SHA-256 sum the server publishes beside it, which the archive must match), unpacked as
// its request admits, and deleted, whatever the outcome.
//
// What lands where is the request's policy (TZipOptions: target folder, top folder, the
// names admitted, the check before a file takes its final name), so the index files and
// the solver package differ only in the request they pass. The run reports by signals and
// keeps no window: progress, a stalled transfer, skipped entries and notes as they come,
// and finished() exactly once, with Succeeded()/Aborted()/ErrorText() for the caller to
// say in its own words. Abort() stops it at the next turn of the event loop.
#include "install/ZipExtractJob.h"

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class TFileDownload;

struct TArchiveRequest {
    QUrl Url;             // the archive on the server
    QString ArchivePath;  // where it is kept while it is unpacked; deleted at the end
    // When set, the archive must match the SHA-256 sum published at this address ("<hex>
    // [name]") before anything of it is unpacked.
    QUrl SumUrl;
    // An archive already at ArchivePath is used instead of fetched (checked against the
    // sum all the same).
    bool ReuseArchive = false;
    int StallSeconds = 60;  // seconds without data before a transfer is given up
    TZipOptions Zip;        // what the archive may write, and where
    // Every .zip the archive writes is unpacked beside itself, never over a file already
    // there and without the "_name" files that have no extension, and then deleted. One
    // that fails ends only its own unpacking (a note says so).
    bool UnpackInner = false;
};

class TArchiveInstall : public QObject {
    Q_OBJECT
public:
    explicit TArchiveInstall(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~TArchiveInstall() override;

    // Starts the run; finished() follows once, also when it cannot start.
    void Start(const TArchiveRequest& request);
    void Abort();

    bool Running() const { return running_; }
    bool Succeeded() const { return succeeded_; }
    bool Aborted() const { return aborted_; }
    bool Stalled() const { return stalled_; }
    QString ErrorText() const { return error_; }
    int EntryCount() const { return entryCount_; }  // entries of the archive itself
    const QStringList& Extracted() const { return extracted_; }
    const QStringList& Skipped() const { return skipped_; }

    // Takes back what the run brought into being: the files it wrote where nothing stood
    // before and the folders it made, when they are empty again. A file it replaced stays
    // (complete: every file takes its name only when whole).
    void Discard();

signals:
    void transferStarted(qint64 expectedBytes);  // -1 when the server does not say
    void transferProgress(qint64 received, qint64 expected);
    void transferEnded();
    void unpacking();                               // the archive passed; unpacking begins
    void unpackProgress(qint64 files, qint64 total);  // total grows with inner archives
    void stalled(const QString& text);
    void skipped(const QStringList& entryNames);    // entries of the archive left out
    void note(const QString& text);                 // no failure, but worth telling
    void finished();

private:
    void fetchSum();
    void fetchArchive();
    void hashSlice();
    void unpack();
    void unpackNextInner();
    void extractStart(const QString& archive, const TZipOptions& options, bool inner);
    void extractDone(bool inner, const QString& archive);
    TFileDownload* newDownload();
    void noteStall(const TFileDownload& download);
    void end(bool ok, const QString& error = {});

    QNetworkAccessManager& network_;
    TArchiveRequest request_;
    QPointer<TFileDownload> download_;
    QPointer<TZipExtractJob> extract_;
    std::unique_ptr<QFile> hashed_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    QByteArray expectedSum_;
    QStringList inner_;  // archives found inside, waiting to be unpacked
    qint64 files_ = 0;
    qint64 total_ = 0;
    int entryCount_ = 0;
    bool running_ = false;
    bool succeeded_ = false;
    bool aborted_ = false;
    bool stalled_ = false;
    QString error_;
    QStringList extracted_;
    QStringList skipped_;
    QStringList created_;
    QStringList createdFolders_;
};
