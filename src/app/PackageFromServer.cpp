#include "app/PackageFromServer.h"

#include "app/MainTexts.h"
#include "app/SolveFileMode.h"
#include "install/FileDownload.h"
#include "install/IndexServer.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "settings/ProgramSettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QTimer>

#include <memory>

void InstallSolverPackageFromServer(TProgramSettings& settings, const TTellUser& tell,
                                    std::function<void(bool)> done)
{
    if (IsSolverInstalled(settings) || IndexServerAddress(settings).isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(true); });
        return;
    }
    const TExpected<QUrl> address = DownloadBaseUrl(IndexServerAddress(settings));
    const QString reason = address.Error();
    const QUrl base = address.ValueOr({});
    if (base.isEmpty()) {
        tell("IndexServer: " + reason, QStringLiteral("Error"), MsgFlags::IconError);
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(false); });
        return;
    }
    tell(MainText(MainWindowTexts::ThanksInstalling), MainCaption(MainWindowTexts::ThanksInstalling), MsgFlags::IconInformation);
    // Everything the installation needs lives under one owner, freed when it has finished.
    auto* owner = new QObject(QCoreApplication::instance());
    auto* network = new QNetworkAccessManager(owner);
    auto* job = new TSolverPackageInstall(settings, *network, base, settings.DataFolder + "/Astrometry.zip", owner);
    auto shown = std::make_shared<QString>();
    // One line per tenth, not one per packet.
    QObject::connect(job, &TSolverPackageInstall::progress, owner,
                     [shown](int step, qint64 position, qint64 maximum, const QString&) {
        const qint64 tenth = maximum > 0 ? position * 10 / maximum * maximum / 10 : 0;
        const QString label = PackageProgressLabel(step, tenth, maximum);
        if (label != *shown)
            QTextStream(stderr) << (*shown = label) << Qt::endl;
    });
    QObject::connect(job, &TSolverPackageInstall::note, owner, [](const QString& text) {
        QTextStream(stderr) << "Orvane: " << QString(text).replace(u'\r', u' ') << Qt::endl;
    });
    QObject::connect(job, &TSolverPackageInstall::finished, owner,
                     [owner, job, done, tell, &settings](bool ok) {
        // The job only reports; the reason is told here, where nobody is asked anything:
        // on standard error, or to the callers of the running instance while it starts.
        if (!ok && !job->ErrorText().isEmpty())
            tell(job->ErrorText(), QStringLiteral("Error"), MsgFlags::IconError);
        owner->deleteLater();
        done(ok && IsSolverInstalled(settings));
    }, Qt::QueuedConnection);
    auto* signalPoll = new QTimer(owner);
    QObject::connect(signalPoll, &QTimer::timeout, job, [job] {
        if (StopSignalled())
            job->Abort();
    });
    signalPoll->start(100);
    job->InstallSolverPackage();
}

bool InstallSolverPackageFromServer(TProgramSettings& settings, const TTellUser& tell)
{
    // Before the program's event loop runs: the loop runs until the installation ends.
    bool installed = false;
    InstallSolverPackageFromServer(settings, tell, [&installed](bool ok) {
        installed = ok;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    return installed;
}
