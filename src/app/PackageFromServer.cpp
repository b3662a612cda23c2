#include "app/PackageFromServer.h"

#include "app/MainTexts.h"
#include "app/SolveFileMode.h"
#include "install/FileDownload.h"
#include "install/IndexServer.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QTimer>

bool InstallSolverPackageFromServer(TProgramSettings& settings)
{
    if (IsSolverInstalled(settings) || IndexServerAddress(settings).isEmpty())
        return true;
    QString reason;
    const QUrl base = DownloadBaseUrl(IndexServerAddress(settings), &reason);
    if (base.isEmpty()) {
        AppMessageBox("IndexServer: " + reason, QStringLiteral("Error"), MsgFlags::IconError);
        return false;
    }
    AppMessageBox(MainText(QStringLiteral("Thanks")), MainCaption(QStringLiteral("Thanks")), MsgFlags::IconInformation);
    QNetworkAccessManager network;
    TDMInstallAstrometryNet job(settings, network, base, settings.DataFolder + "/Astrometry.zip");
    QTextStream err(stderr);
    QString shown;
    // One line per tenth, not one per packet.
    QObject::connect(&job, &TDMInstallAstrometryNet::progress, [&](int step, qint64 position, qint64 maximum, const QString&) {
        const qint64 tenth = maximum > 0 ? position * 10 / maximum * maximum / 10 : 0;
        const QString label = PackageProgressLabel(step, tenth, maximum);
        if (label != shown)
            err << (shown = label) << Qt::endl;
    });
    QObject::connect(&job, &TDMInstallAstrometryNet::finished, QCoreApplication::instance(),
                     [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); }, Qt::QueuedConnection);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &job, [&job] {
        if (StopSignalled())
            job.Abort();
    });
    signalPoll.start(100);
    job.InstallSolverPackage();
    return QCoreApplication::exec() == 0 && IsSolverInstalled(settings);
}
