// Opens one of the web service windows as the program opens it, with the settings of
// ORVANE_HOME (ServiceAddress and the rest):
//
//   orvane-servicewindows sellanguage   the language selection (asks the service for its languages)
//   orvane-servicewindows newversion    the update check's new-version window for the version
//                                       the service names
#include "platform/AppVersion.h"
#include "service/ServiceFlows.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "db/Database.h"
#include "ui/i18n/SelLanguageForm.h"
#include "ui/service/NewVersionForm.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    TProgramSettings settings;
    TSettingsStore store(settings);
    TDatabase(settings.DatabasePath()).UpgradeSchema();
    if (what == QLatin1String("sellanguage")) {
        TSelLanguageForm form(nullptr, store);
        return form.exec() == QDialog::Accepted ? 0 : 1;
    }
    if (what == QLatin1String("newversion")) {
        QNetworkAccessManager network;
        TKalvoroMethodsClient client(network, ServiceAddressOf(settings));
        TUpdateCheck check(client, ServiceIdentityOf(settings), ReadFileVersion());
        QObject::connect(&check, &TServiceFlow::finished, &app, [&] {
            if (!check.Ok()) {
                QTextStream(stderr) << "update check: " << check.Error() << '\n';
                app.exit(1);
                return;
            }
            TNewVersionForm form(nullptr, check.Version(), settings);
            form.exec();
            app.exit(0);
        });
        check.Start();
        return app.exec();
    }
    QTextStream(stderr) << "usage: orvane-servicewindows sellanguage|newversion\n";
    return 2;
}
