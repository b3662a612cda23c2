/*
 * Rejects a file that cannot be opened, whose first 80-byte card is not SIMPLE = T, or whose
 * header scan never reaches its end; a file that passes gets an empty string.
 */
#include "install/IndexFileCheck.h"

#include "fits/FitsHeaderScan.h"

#include <QFile>

QString IndexFileProblem(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    const QByteArray first = file.read(80);
    if (first.size() < 80 || !first.startsWith("SIMPLE  =") || FitsRecordValue(first) != QLatin1String("T"))
        return QStringLiteral("not a FITS file");
    file.seek(0);
    if (!ScanFitsHeader(file).EndSeen)
        return QStringLiteral("its FITS header does not end");
    return {};
}
