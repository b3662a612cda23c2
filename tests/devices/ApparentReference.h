#pragma once
// Apparent places (true equator and equinox of date) computed by Astropy, apart from the
// program's own arithmetic, as the reference for what a mount of "the date's coordinates"
// must be sent. Runs apparent_reference.py beside this file with Debian's python3-astropy
// (installed by scripts/install-deps.sh); it reads only Astropy's bundled tables.
#include "TestSupport.h"

#include <QDateTime>
#include <QPointF>
#include <QProcess>

namespace Apparent {

// The apparent places of J2000 positions (x = RA, y = Dec, degrees) at a moment; empty,
// with *error saying why, when Astropy cannot answer.
inline QList<QPointF> Of(const QList<QPointF>& j2000, const QDateTime& moment, QString* error)
{
    QStringList args{TestData::SourceDir() + "/tests/devices/apparent_reference.py",
                     moment.toUTC().toString(Qt::ISODateWithMs).remove('Z')};
    for (const QPointF& p : j2000)
        args << QString::number(p.x(), 'f', 10) << QString::number(p.y(), 'f', 10);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = "Astropy gave no apparent place (python3-astropy, see scripts/install-deps.sh): "
                 + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return {};
    }
    QList<QPointF> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() == 2)
            out.append({f[0].toDouble(), f[1].toDouble()});
    }
    if (out.size() != j2000.size())
        *error = "Astropy answered " + QString::number(out.size()) + " positions for "
                 + QString::number(j2000.size());
    return out.size() == j2000.size() ? out : QList<QPointF>{};
}

}  // namespace Apparent
