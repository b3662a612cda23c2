#pragma once
// Builds real zip archives with libzip for the tests, hostile ones included.
#include <QByteArray>
#include <QList>
#include <QString>

struct TZipEntrySpec {
    enum Kind { File, Folder, Link };
    QString Name;  // stored as given: "../x", "/abs" and the like are kept
    QByteArray Data;          // a link's target for Link
    Kind Type = File;
    qint64 ZeroBytes = 0;     // appends this many zero bytes (compresses very well)
    unsigned Mode = 0644;
};

// False with the reason in *error when the archive could not be written.
bool BuildZip(const QString& path, const QList<TZipEntrySpec>& entries, QString* error = nullptr);
// A zip holding one file of this name and content.
bool BuildSingleFileZip(const QString& path, const QString& name, const QByteArray& data);
// Bytes that look like an index file: a FITS header, then deterministic, poorly
// compressible data.
QByteArray IndexFileBytes(const QString& name, int size = 4096);
