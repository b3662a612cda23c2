// The main window's first start with a download server set, when the solver package from it
// cannot be installed: the window tells the reason once, in the installation's own words,
// and the installation itself shows nothing.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "ui/app/MainWindow.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestPackageWindow : public QObject {
    Q_OBJECT
private slots:
    // Two rows share one archive. The first publishes 64 'c' characters in place of the archive's
    // SHA-256 hex, so the sum check must give the reason. The second publishes the true sum, so
    // the reason must be the Elsewhere/x entry, which lies outside the Astrometry folder.
    void failedInstallationIsToldOnceWithItsReason_data()
    {
        QTest::addColumn<bool>("rightSum");
        QTest::addColumn<QString>("reason");
        QTest::newRow("archive does not match its sum")
            << false << "Astrometry.zip does not match the sum its server publishes; it is not installed.";
        QTest::newRow("entry outside the package") << true << "outside the archive's folder Astrometry";
    }
    void failedInstallationIsToldOnceWithItsReason()
    {
        QFETCH(bool, rightSum);
        QFETCH(QString, reason);
        TTestHome home;
        TScriptedMessageBox box;
        TTestHttpServer server;
        QVERIFY(server.Listen());
        QTemporaryDir dir;
        QVERIFY(BuildZip(dir.path() + "/p.zip", {{"Astrometry/bin/bash", "#!/bin/sh\n"}, {"Elsewhere/x", "x"}}));
        QFile zip(dir.path() + "/p.zip");
        QVERIFY(zip.open(QIODevice::ReadOnly));
        const QByteArray archive = zip.readAll();
        server.Serve("/downloads/Astrometry.zip", archive);
        // The sum file takes the form "hex, two spaces, file name, newline", and it is served next
        // to the archive it describes.
        server.Serve("/downloads/Astrometry.zip.sha256",
                     (rightSum ? QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() : QByteArray(64, 'c'))
                         + "  Astrometry.zip\n");
        {
            // The settings are saved and released in their own block before the window is built,
            // so its first start reads FirstSettingsDone and the local server as IndexServer.
            TProgramSettings s;
            s.FirstSettingsDone = true;
            s.IndexServer = server.BaseUrl();
            s.SaveToFile();
        }
        auto w = std::make_unique<TMainWindow>();
        w->show();
        // The window must hide itself within 60 seconds and report that it did not start; a window
        // still visible at the timeout fails the row.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
        QVERIFY(!w->Started());
        QStringList errors;
        // Only messages whose flag bits under the 0xF0 mask equal IconError are counted. Exactly
        // one must appear, and its text must contain the row's reason.
        for (const auto& m : box.Messages)
            if ((m.Flags & 0xF0) == MsgFlags::IconError)
                errors.append(m.Text);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
        TProgramSettings s;
        // No trace of the package may remain: it is not reported installed, no bin/bash sits under
        // its root, and the downloaded zip is not kept in the data folder.
        QVERIFY(!IsSolverInstalled(s));
        QVERIFY(!QFileInfo::exists(s.SolverRoot + "bin/bash"));
        QVERIFY(!QFileInfo::exists(s.DataFolder + "/Astrometry.zip"));
    }
};

QTEST_MAIN(TestPackageWindow)
#include "tst_packagewindow.moc"
