#pragma once
// Unpacking a zip archive into a folder, safely and without holding up the event loop.
//
// Before anything is written every entry is checked: a name that is absolute or climbs
// out of the target folder, a link or other special entry, or entries that would expand
// beyond the limits (total size, compression ratio, free disk space) refuse the whole
// archive with a message naming the entry, and nothing is written. Each file is written
// under a temporary name beside its final one and renamed when complete, so a file that
// is cut short (abort, damaged data, full disk) never appears under its final name.
// The data is copied in slices on the event loop, so windows stay alive and Abort works.
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TZipLimits {
    qint64 MaxTotalBytes = qint64(8) << 30;  // all entries together, unpacked
    double MaxRatio = 200;                   // unpacked : packed, for entries above RatioFromBytes
    qint64 RatioFromBytes = qint64(1) << 20;
    qint64 DiskReserveBytes = qint64(64) << 20;  // left free on the target's disk
    qint64 MaxEntries = 200000;
};

struct TZipOptions {
    QString TargetFolder;  // every file is written below this folder
    // When set, every entry must lie below this top folder of the archive, which stands
    // for TargetFolder (the solver package ships as Astrometry/...).
    QString TopFolder;
    bool SkipExisting = false;          // an entry whose file exists is left alone
    bool SkipUnderscoreNoSuffix = false;  // entries named "_name" without extension
    // When set, only the file entries whose file name (without folders) it accepts are
    // written, each straight into TargetFolder under that name; every other entry is
    // skipped and listed in Skipped().
    std::function<bool(const QString& fileName)> OnlyNames;
    // When set, each written file is checked before it takes its final name: a reason
    // keeps it out (the file or link already there stays as it is) and ends the job.
    std::function<QString(const QString& writtenPath)> Check;
    TZipLimits Limits;
};

// The relative path an entry name stands for ("a/b.fits"), or the reason it is refused:
// the name is absolute, climbs out ("..") or is empty. Backslashes count as separators. A
// name that only names the folder itself ("./") gives "." .
TExpected<QString> SafeEntryPath(const QString& entryName);

// The bytes a user may still write into folder (an existing folder), as its file system
// says; -1 when it cannot be asked.
qint64 FreeBytesIn(const QString& folder);

class TZipExtractJob : public QObject {
    Q_OBJECT
public:
    TZipExtractJob(const QString& archivePath, const TZipOptions& options, QObject* parent = nullptr);
    ~TZipExtractJob() override;

    // Checks the archive and starts unpacking; finished() follows (also on a refusal).
    void Start();
    // Stops after the current slice; the file being written is discarded.
    void Abort();

    bool Succeeded() const { return succeeded_; }
    bool Aborted() const { return aborted_; }
    QString ErrorText() const { return error_; }
    int EntryCount() const { return entryCount_; }         // entries in the archive
    int FilesToWrite() const { return filesToWrite_; }      // files it will write (known after Start)
    const QStringList& Extracted() const { return extracted_; }  // absolute paths written
    const QStringList& Skipped() const { return skipped_; }      // entry names left out (OnlyNames)
    // What this run brought into being: files written where nothing stood before, and the
    // folders it made (parents before children). A file it replaced is not listed.
    const QStringList& Created() const { return created_; }
    const QStringList& CreatedFolders() const { return createdFolders_; }

signals:
    void fileExtracted(const QString& path);
    void finished();

private:
    struct TState;
    void step();
    bool plan();
    bool writeSlice();
    void finish(bool ok, const QString& error = {});

    QString archive_;
    TZipOptions options_;
    std::unique_ptr<TState> state_;
    bool succeeded_ = false;
    bool aborted_ = false;
    bool running_ = false;
    QString error_;
    int entryCount_ = 0;
    int filesToWrite_ = 0;
    QStringList extracted_;
    QStringList skipped_;
    QStringList created_;
    QStringList createdFolders_;
};
