/*
 * Unpacks a zip archive with libzip in two phases. Start resets the results and calls plan, which
 * checks each entry's name, type, size and compression ratio against the options and limits and
 * collects the entries to handle in TState; any refusal schedules finish, so nothing is written.
 * step then runs on zero-delay timers for up to TurnMs per turn: it makes and checks each entry's
 * folder and opens the entry and a temporary file beside its destination, and writeSlice copies
 * the data and renames the finished file into place. finish removes any unfinished temporary file,
 * drops the state and emits finished().
 */
#include "install/ZipExtractJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QTimer>

#include <zip.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Size of the reused read buffer; each writeSlice call reads at most this much.
constexpr qint64 SliceBytes = qint64(1) << 20;
// Work done per turn of the event loop before it gets its turn again.
constexpr int TurnMs = 15;

// Turns a libzip error code from zip_open into its message through a temporary zip_error_t, which
// must be finalised.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString sizeText(qint64 bytes)
{
    // The C locale keeps sizes in messages the same whatever the user's locale.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool hasSuffix(const QString& fileName)
{
    // Only a dot after the first character counts: "_index.fits" has a suffix, while "_index" and
    // ".hidden" do not.
    return fileName.lastIndexOf(u'.') > 0;
}

// One planned entry; Mode stays 0644 unless the archive gives Unix attributes.
struct TEntry {
    zip_uint64_t Index = 0;
    QString Path;  // absolute destination
    bool Folder = false;
    qint64 Size = 0;
    mode_t Mode = 0644;
};

}  // namespace

// Backslashes become slashes before any test, so "..\\x" and "C:\\x" are caught too. Empty and "."
// segments are dropped, so "a//./b" gives "a/b".
TExpected<QString> SafeEntryPath(const QString& entryName)
{
    const auto refuse = [](const char* why) { return TExpected<QString>::Failure(QString::fromLatin1(why)); };
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return refuse("empty name");
    if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter()))
        return refuse("absolute name");
    QStringList parts;
    for (const QString& part : name.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return refuse("name climbs out of the folder (..)");
        parts.append(part);
    }
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(u'/');
}

// Exists from Start until finish. A non-null Source means the entry at Next is being copied into
// Temp.
struct TZipExtractJob::TState {
    zip_t* Archive = nullptr;
    QList<TEntry> Entries;
    int Next = 0;
    // The entry being written.
    zip_file_t* Source = nullptr;
    std::unique_ptr<QTemporaryFile> Temp;
    qint64 Written = 0;
    QByteArray Buffer;

    // Closes an open entry and discards the read-only archive.
    ~TState()
    {
        if (Source)
            zip_fclose(Source);
        if (Archive)
            zip_discard(Archive);
    }
};

TZipExtractJob::TZipExtractJob(const QString& archivePath, const TZipOptions& options, QObject* parent)
    : QObject(parent), archive_(archivePath), options_(options)
{
}

TZipExtractJob::~TZipExtractJob() = default;

void TZipExtractJob::Start()
{
    // Every result is cleared, so a job can be started again.
    succeeded_ = aborted_ = false;
    error_.clear();
    extracted_.clear();
    skipped_.clear();
    created_.clear();
    createdFolders_.clear();
    filesToWrite_ = 0;
    running_ = true;
    state_ = std::make_unique<TState>();
    // plan has already scheduled finish on a refusal, so no step is scheduled.
    if (!plan())
        return;
    QTimer::singleShot(0, this, &TZipExtractJob::step);
}

void TZipExtractJob::Abort()
{
    // Only sets the flag; step reads it between slices.
    if (running_)
        aborted_ = true;
}

void TZipExtractJob::finish(bool ok, const QString& error)
{
    if (state_) {
        if (state_->Temp)
            state_->Temp->remove();  // an unfinished file never keeps a name
        state_.reset();
    }
    succeeded_ = ok;
    error_ = error;
    running_ = false;
    emit finished();
}

// Reads the directory and checks every entry; nothing is written unless all pass.
bool TZipExtractJob::plan()
{
    const QString name = QFileInfo(archive_).fileName();
    // A refusal reaches finish through the event loop, so finished() is never emitted from inside
    // Start.
    const auto refuse = [&](const QString& why) {
        QTimer::singleShot(0, this, [this, text = name + ": " + why] { finish(false, text); });
        return false;
    };

    int code = 0;
    state_->Archive = zip_open(QFile::encodeName(archive_).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!state_->Archive)
        return refuse(zipErrorText(code));

    const QString target = QDir::cleanPath(QDir(options_.TargetFolder).absolutePath());
    // The top folder is normalised like an entry name, so "Astrometry\\" matches "Astrometry/bin".
    const QString top = options_.TopFolder.isEmpty() ? QString() : SafeEntryPath(options_.TopFolder).ValueOr({});
    const zip_int64_t count = zip_get_num_entries(state_->Archive, 0);
    // A negative count is a libzip error and is refused just below.
    entryCount_ = int(qMin<zip_int64_t>(count, INT_MAX));
    if (count < 0 || count > options_.Limits.MaxEntries)
        return refuse(QStringLiteral("%1 entries, more than the %2 allowed").arg(count).arg(options_.Limits.MaxEntries));

    qint64 total = 0, toWrite = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(state_->Archive, i, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return refuse(QString::fromLocal8Bit(zip_strerror(state_->Archive)));
        const QString entryName = QString::fromUtf8(st.name);
        const auto refuseEntry = [&](const QString& why) {
            return refuse(QStringLiteral("entry \"%1\" refused: %2").arg(entryName, why));
        };

        const TExpected<QString> safe = SafeEntryPath(entryName);
        if (safe.Failed())
            return refuseEntry(safe.Error());
        QString rel = *safe;
        if (!top.isEmpty()) {
            // With top "Astrometry", "Astrometry/bin/x" becomes "bin/x" and "Astrometry" becomes
            // "."; "AstrometryX/y" is refused because a "/" must follow the top folder.
            if (rel != top && !rel.startsWith(top + '/'))
                return refuseEntry(QStringLiteral("outside the archive's folder %1").arg(top));
            rel = rel == top ? QStringLiteral(".") : rel.mid(top.size() + 1);
        }

        TEntry entry;
        entry.Index = i;
        // Here a folder is known only by a trailing separator; the Unix attributes below can also
        // mark one.
        entry.Folder = entryName.endsWith(u'/') || entryName.endsWith(u'\\') || rel == QLatin1String(".");
        // Folders are flattened away: two entries with the same file name in different folders map
        // to the same path.
        if (options_.OnlyNames) {
            // Only the files asked for, straight into the target; folders are not made.
            const QString fileName = QFileInfo(rel).fileName();
            if (entry.Folder || !options_.OnlyNames(fileName)) {
                if (!entry.Folder)
                    skipped_.append(entryName);
                continue;
            }
            rel = fileName;
        }
        entry.Path = rel == QLatin1String(".") ? target : target + '/' + rel;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // The high 16 bits of Unix external attributes hold st_mode.
        if (zip_file_get_external_attributes(state_->Archive, i, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            const mode_t type = mode & S_IFMT;
            if (type == S_IFLNK)
                return refuseEntry(QStringLiteral("links are not unpacked"));
            // Attributes without any type bits are taken as a plain file.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return refuseEntry(QStringLiteral("not a plain file"));
            // A folder known only by its attributes passed the OnlyNames test above as a file, so
            // it is left out here.
            if (type == S_IFDIR && options_.OnlyNames) {
                skipped_.append(entryName);
                continue;
            }
            if (type == S_IFDIR)
                entry.Folder = true;
            // Example: 04777 gives (04777 & 0755) | 0600 = 0755, and 0444 gives 0644.
            if (mode & 0777)
                entry.Mode = (mode & 0755) | 0600;  // never set-id, never writable by others
        }
        if (entry.Folder) {
            state_->Entries.append(entry);
            continue;
        }

        // Sizes are clamped so a huge value cannot turn negative; -1 marks a size that was not
        // given.
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(qMin<zip_uint64_t>(st.size, INT64_MAX)) : -1;
        const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(qMin<zip_uint64_t>(st.comp_size, INT64_MAX)) : -1;
        if (size < 0)
            return refuseEntry(QStringLiteral("no size given"));
        entry.Size = size;
        // The total counts every file entry, including those skipped below, so the limit covers
        // the whole archive; total < 0 catches overflow.
        total += size;
        if (total > options_.Limits.MaxTotalBytes || total < 0)
            return refuseEntry(QStringLiteral("the archive would unpack to more than %1").arg(sizeText(options_.Limits.MaxTotalBytes)));
        // With a 1 MiB threshold and ratio 200, a 300 MiB entry packed into 1 MiB (300:1) is
        // refused; entries of 1 MiB or less are never ratio-checked. A packed size of 0 counts as
        // 1.
        if (size > options_.Limits.RatioFromBytes && packed >= 0 && double(size) > double(qMax<qint64>(packed, 1)) * options_.Limits.MaxRatio)
            return refuseEntry(QStringLiteral("%1 packed into %2, beyond any real file (a zip bomb?)").arg(sizeText(size), sizeText(packed)));

        const QString fileName = QFileInfo(entry.Path).fileName();
        // isSymLink catches a dangling link, which exists() misses because it follows links.
        if (options_.SkipExisting && (QFileInfo::exists(entry.Path) || QFileInfo(entry.Path).isSymLink()))
            continue;
        if (options_.SkipUnderscoreNoSuffix && fileName.startsWith(u'_') && !hasSuffix(fileName))
            continue;
        toWrite += size;
        ++filesToWrite_;
        state_->Entries.append(entry);
    }

    // statvfs needs an existing path, so the target is made first.
    QDir().mkpath(target);
    const qint64 free = FreeBytesIn(target);
    // An unknown free size (-1) skips the test. Example: 100 MiB to write, 150 MiB free and 64 MiB
    // reserve gives 100 > 86, refused.
    if (free >= 0 && toWrite > free - options_.Limits.DiskReserveBytes)
        return refuse(QStringLiteral("needs %1 but only %2 are free in %3").arg(sizeText(toWrite), sizeText(free), target));
    return true;
}

qint64 FreeBytesIn(const QString& folder)
{
    // Asked of the file system itself: the mount table need not list the folder's mount
    // (a chroot, a container), and then a lookup through it finds nothing.
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    // f_bavail counts blocks free to unprivileged users and f_frsize is the block size.
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

// True while the entry in hand has more to copy. Errors end the job.
bool TZipExtractJob::writeSlice()
{
    // Needs s.Source and s.Temp open for Entries[Next].
    TState& s = *state_;
    const TEntry& entry = s.Entries.at(s.Next);
    const zip_int64_t got = zip_fread(s.Source, s.Buffer.data(), zip_uint64_t(s.Buffer.size()));
    if (got < 0) {
        finish(false, QStringLiteral("%1: %2: %3").arg(QFileInfo(archive_).fileName(), QFileInfo(entry.Path).fileName(),
                                                   QString::fromLocal8Bit(zip_file_strerror(s.Source))));
        return false;
    }
    // Checked before writing, so an entry cannot write more than its declared size, which the
    // limits were checked against.
    if (s.Written + got > entry.Size) {
        finish(false, QStringLiteral("%1: %2 holds more data than it says").arg(QFileInfo(archive_).fileName(), QFileInfo(entry.Path).fileName()));
        return false;
    }
    if (got > 0 && s.Temp->write(s.Buffer.constData(), got) != got) {
        finish(false, QStringLiteral("Cannot write %1: %2").arg(entry.Path, s.Temp->errorString()));
        return false;
    }
    s.Written += got;
    // A read of 0 bytes is the end of the entry's data.
    if (got > 0)
        return true;

    // The end of the entry: complete it under its final name.
    zip_fclose(s.Source);
    s.Source = nullptr;
    // Data shorter than declared also fails, and finish removes the partial file.
    if (s.Written != entry.Size) {
        finish(false, QStringLiteral("%1: %2 is cut short").arg(QFileInfo(archive_).fileName(), QFileInfo(entry.Path).fileName()));
        return false;
    }
    if (!s.Temp->flush()) {
        finish(false, QStringLiteral("Cannot write %1: %2").arg(entry.Path, s.Temp->errorString()));
        return false;
    }
    ::fchmod(s.Temp->handle(), entry.Mode);
    s.Temp->close();
    // Check sees the file under its temporary name, so a refusal leaves whatever is at the final
    // path untouched.
    if (options_.Check) {
        if (const QString refusal = options_.Check(s.Temp->fileName()); !refusal.isEmpty()) {
            finish(false, QStringLiteral("%1: %2: %3").arg(QFileInfo(archive_).fileName(), QFileInfo(entry.Path).fileName(), refusal));
            return false;
        }
    }
    // Looked at before the rename, so Created lists only files where nothing stood.
    const QFileInfo before(entry.Path);
    const bool existed = before.exists() || before.isSymLink();
    std::error_code ec;
    // A rename within one folder replaces an existing file or link in one step rather than writing
    // through it.
    std::filesystem::rename(QFile::encodeName(s.Temp->fileName()).toStdString(),
                            QFile::encodeName(entry.Path).toStdString(), ec);
    if (ec) {
        finish(false, QStringLiteral("Cannot write %1: %2").arg(entry.Path, QString::fromStdString(ec.message())));
        return false;
    }
    // The temporary name no longer exists after the rename; the reset tells finish that no file is
    // in progress.
    s.Temp->setAutoRemove(false);
    s.Temp.reset();
    extracted_.append(entry.Path);
    if (!existed)
        created_.append(entry.Path);
    ++s.Next;
    emit fileExtracted(entry.Path);
    // Returns false also on success; the null Source tells step to go on to the next entry.
    return false;
}

void TZipExtractJob::step()
{
    // A timer scheduled before finish may still fire afterwards.
    if (!state_)
        return;
    TState& s = *state_;
    const QString target = QDir::cleanPath(QDir(options_.TargetFolder).absolutePath());
    const QString canonicalTarget = QFileInfo(target).canonicalFilePath();
    QElapsedTimer turn;
    turn.start();
    // Many slices or small entries fit into one turn; after TurnMs the event loop gets its turn.
    while (turn.elapsed() < TurnMs) {
        // writeSlice may have called finish, which dropped the state that s refers to.
        if (!state_)
            return;  // finished inside writeSlice
        if (aborted_)
            return finish(false, QStringLiteral("Stopped"));
        if (s.Source) {
            writeSlice();
            continue;
        }
        if (s.Next >= s.Entries.size())
            return finish(true);

        const TEntry& entry = s.Entries.at(s.Next);
        const QString folder = entry.Folder ? entry.Path : QFileInfo(entry.Path).path();
        QStringList missing;
        // Collects the missing ancestors, parents first, and stops at the root, whose path() is
        // itself. With /t existing and folder /t/a/b, missing is /t/a and /t/a/b.
        for (QString f = folder; !QFileInfo::exists(f) && f != QFileInfo(f).path(); f = QFileInfo(f).path())
            missing.prepend(f);
        if (!QDir().mkpath(folder))
            return finish(false, QStringLiteral("Cannot create folder %1").arg(folder));
        createdFolders_.append(missing);
        // A folder that already exists may be a link leading elsewhere: never write through it.
        const QString real = QFileInfo(folder).canonicalFilePath();
        // Canonical paths resolve links: if /t/a is a link to /etc, real is /etc and the job ends.
        if (real != canonicalTarget && !real.startsWith(canonicalTarget + '/'))
            return finish(false, QStringLiteral("%1: %2 leads out of %3").arg(QFileInfo(archive_).fileName(), folder, target));
        if (entry.Folder) {
            ++s.Next;
            continue;
        }
        s.Source = zip_fopen_index(s.Archive, entry.Index, 0);
        if (!s.Source)
            return finish(false, QStringLiteral("%1: %2").arg(QFileInfo(archive_).fileName(),
                                                             QString::fromLocal8Bit(zip_strerror(s.Archive))));
        // Made in the destination folder so the rename stays on one file system; QTemporaryFile
        // fills in the XXXXXX.
        s.Temp = std::make_unique<QTemporaryFile>(folder + "/." + QFileInfo(entry.Path).fileName() + ".XXXXXX.part");
        if (!s.Temp->open())
            return finish(false, QStringLiteral("Cannot write in %1: %2").arg(folder, s.Temp->errorString()));
        s.Written = 0;
        // Allocated once and reused for every entry.
        if (s.Buffer.isEmpty())
            s.Buffer.resize(SliceBytes);
    }
    // The turn's time is used up, so the next turn is scheduled.
    QTimer::singleShot(0, this, &TZipExtractJob::step);
}
