/*
 * Writes zip archives with libzip, one entry at a time. Names, contents, Unix file types and modes
 * are stored exactly as the test gives them, so a name like "../x" is kept. Each file entry holds
 * its data followed by ZeroBytes zeros, in a buffer that libzip takes over. Any failure discards
 * the half-built archive and returns libzip's message. IndexFileBytes makes repeatable contents
 * that begin with FITS header records.
 */
#include "ZipBuilder.h"

#include <QCryptographicHash>
#include <QFile>

#include <zip.h>

#include <sys/stat.h>

bool BuildZip(const QString& path, const QList<TZipEntrySpec>& entries, QString* error)
{
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The old file is removed first, and ZIP_TRUNCATE also starts the archive empty.
    QFile::remove(path);
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return failed(QStringLiteral("zip_open %1").arg(code));
    for (const TZipEntrySpec& e : entries) {
        const QByteArray name = e.Name.toUtf8();
        zip_int64_t index = -1;
        if (e.Type == TZipEntrySpec::Folder) {
            index = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            const qint64 size = e.Data.size() + e.ZeroBytes;
            // At least one byte is allocated, so an empty entry still hands libzip a real buffer
            // to free.
            void* data = malloc(size_t(qMax<qint64>(size, 1)));
            memcpy(data, e.Data.constData(), size_t(e.Data.size()));
            memset(static_cast<char*>(data) + e.Data.size(), 0, size_t(e.ZeroBytes));
            // With the free flag set to 1, libzip frees data once the source is released, so the
            // buffer is freed here only when no source was made.
            zip_source_t* source = zip_source_buffer(za, data, zip_uint64_t(size), 1);  // libzip frees it
            if (!source) {
                free(data);
                zip_discard(za);
                return failed(QStringLiteral("zip_source_buffer"));
            }
            // ZIP_FL_OVERWRITE lets a later spec with the same name replace the earlier entry. If
            // adding fails, the source still belongs to this code and is freed here.
            index = zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            const QString why = QString::fromLocal8Bit(zip_strerror(za));
            zip_discard(za);
            return failed(why);
        }
        const unsigned type = e.Type == TZipEntrySpec::Link ? S_IFLNK : e.Type == TZipEntrySpec::Folder ? S_IFDIR : S_IFREG;
        // The Unix mode goes in the high 16 bits: a regular file with mode 0644 stores (0100000 |
        // 0644) << 16.
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t((type | e.Mode) << 16));
    }
    // The archive is written at zip_close, so write errors show up here.
    if (zip_close(za) != 0) {
        const QString why = QString::fromLocal8Bit(zip_strerror(za));
        zip_discard(za);
        return failed(why);
    }
    return true;
}

bool BuildSingleFileZip(const QString& path, const QString& name, const QByteArray& data)
{
    return BuildZip(path, {{name, data}});
}

// Writes four header records padded to 80 bytes (320 bytes). It then appends SHA-256 blocks, each
// hashed from the one before and starting from the name, and cuts the result to size. The same
// name and size always give the same bytes. A size under 320 cuts into the header itself.
QByteArray IndexFileBytes(const QString& name, int size)
{
    // A FITS primary header (as every index file starts), then data.
    QByteArray bytes;
    for (const char* record : {"SIMPLE  =                    T", "BITPIX  =                    8",
                               "NAXIS   =                    0", "END"})
        bytes.append(QByteArray(record).leftJustified(80, ' '));
    QByteArray block = name.toUtf8();
    while (bytes.size() < size) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        bytes.append(block);
    }
    bytes.truncate(size);
    return bytes;
}
