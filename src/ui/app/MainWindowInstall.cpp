// The solver package's installation as the main window runs it for the start-up and the
// solve flows: from the download server when one is set, else from the system's
// Astrometry.net; its progress in the window's installation panel.
#include "ui/app/MainWindow.h"

#include "install/FileDownload.h"
#include "install/IndexServer.h"
#include "install/SolverPackage.h"
#include "install/SolverPackageArchive.h"
#include "settings/ProgramSettings.h"
#include "ui/app/DeviceBar.h"
#include "ui/app/WorkPanels.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QWidget>

void TMainWindow::InstallSolver(bool interactive, std::function<void(bool, const QString&)> done)
{
    installPanel_->Reset();
    ShowResultButtons(false);
    EnableMenus(false);
    deviceBar_->hide();
    installPanel_->show();
    installPanel_->SetBarVisible(true);

    // Failures are told by the caller of the installation, once.
    const auto finish = [this, done](bool ok, const QString& reason) {
        QTimer::singleShot(0, this, [this, ok, reason, done] { InstallFinished(ok, reason, done); });
    };
    const QString server = IndexServerAddress(*settings_);
    const TExpected<QUrl> address = DownloadBaseUrl(server);
    const QString reason = address.Error();
    const QUrl base = server.isEmpty() ? QUrl() : address.ValueOr({});
    if (!server.isEmpty() && base.isEmpty())
        return finish(false, "IndexServer: " + reason);
    if (server.isEmpty()) {
        // Assembled from the system's Astrometry.net: a few links and files.
        const TResult installed = InstallSolverPackage(*settings_);
        return finish(installed.Ok(), installed.Error());
    }
    Q_UNUSED(interactive);
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    install_ = new TSolverPackageInstall(*settings_, *network_, base,
                                           settings_->DataFolder + QStringLiteral("/Astrometry.zip"), this);
    connect(install_, &TSolverPackageInstall::progress, this,
            [this](int step, qint64 position, qint64 maximum, const QString&) {
                installPanel_->ShowProgress(step, position, maximum);
            });
    connect(install_, &TSolverPackageInstall::note, this, &TMainWindow::Say);
    connect(install_, &TSolverPackageInstall::finished, this, [this, done](bool ok) {
        install_->deleteLater();
        const QString why = install_->ErrorText().isEmpty() ? QStringLiteral("The solver package could not be installed.")
                                                            : install_->ErrorText();
        InstallFinished(ok, ok ? QString() : why, done);
    });
    install_->InstallSolverPackage();
}

void TMainWindow::InstallFinished(bool ok, const QString& reason,
                                    std::function<void(bool, const QString&)> done)
{
    ShowResultButtons(true);
    EnableMenus(true);
    installPanel_->hide();
    deviceBar_->show();
    QFile::remove(settings_->DataFolder + QStringLiteral("/Astrometry.zip"));
    done(ok, reason);
}

void TMainWindow::InstallAbortButtonClick()
{
    if (install_)
        install_->Abort();
}
