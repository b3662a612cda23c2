#include "install/SystemPackages.h"

#include <QProcess>

bool IsProgramInstalled(const QString& name)
{
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty())
        return false;
    QProcess query;
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Abbrev}\\t${Package}\\n")});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    const QList<QByteArray> lines = query.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype tab = line.indexOf('\t');
        // "ii ": wanted and installed.
        if (tab < 2 || line.at(1) != 'i')
            continue;
        if (QString::fromUtf8(line.mid(tab + 1)).trimmed().toLower().startsWith(wanted))
            return true;
    }
    return false;
}

QStringList DebianIndexPackages(const QList<TIndexSeries>& rows, const TIndexRange& range)
{
    // Debian packs the Tycho-2 scales 07, 08 and 09 one by one and 10 to 19 together; they
    // match the scales of 4207..4219.
    const auto package = [](int scale) {
        return scale >= 10 ? QStringLiteral("astrometry-data-tycho2-10-19")
                           : QStringLiteral("astrometry-data-tycho2-%1").arg(scale, 2, 10, QLatin1Char('0'));
    };
    QStringList packages;
    const auto add = [&packages](const QString& p) {
        if (!packages.contains(p))
            packages.append(p);
    };
    for (const TIndexSeries& row : rows) {
        if (!range.Contains(row.OrderId))
            continue;
        if (row.IsTycho()) {
            for (int scale : {7, 8, 9, 10})
                add(package(scale));
        } else if (row.Id() >= 4207 && row.Id() <= 4219) {
            add(package(row.Id() - 4200));
        }
    }
    packages.sort();
    return packages;
}
