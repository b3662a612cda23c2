// The service windows with the real orvane-service: a language uploaded by one home and
// downloaded by another shows in every window there, missing texts fall back to English,
// the language selection, the new-version window and the support request window.
#include "ServiceHome.h"
#include "ServiceProcess.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "db/Database.h"
#include "i18n/TranslationStore.h"
#include "service/ServiceFlows.h"
#include "settings/ProgramSettings.h"
#include "ui/app/AboutForm.h"
#include "ui/app/OtherWindows.h"
#include "ui/i18n/SelLanguageForm.h"
#include "ui/service/ConsentForm.h"
#include "ui/service/NewVersionForm.h"
#include "ui/service/ServiceWindows.h"
#include "ui/service/SupportForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using THome = TServiceHome;

using TMaker = std::function<QDialog*(THome&)>;

// Named factories for each window under test. Each call builds a new dialog against the home it is
// given, so the same list serves both the uploading and the downloading home, and the caller owns
// the returned dialog.
QList<QPair<QString, TMaker>> windows()
{
    TLastVersionInfo v;
    v.Versione = QStringLiteral("1.2.0.0");
    v.Tipo = QStringLiteral("C");
    return {
        {"AboutForm", [](THome& h) { return new TAboutForm(nullptr, *h.settings); }},
        {"SelLanguageForm", [](THome& h) { return new TSelLanguageForm(nullptr, *h.store); }},
        {"NewVersionForm", [v](THome& h) { return new TNewVersionForm(nullptr, v, *h.settings); }},
        {"SupportForm", [](THome& h) { return new TSupportForm(nullptr, *h.settings); }},
        {"StatsConsentForm",
         [](THome& h) { return new TConsentForm(nullptr, TConsentForm::TKind::Statistics, *h.settings); }},
    };
}

// The texts a user reads: window title, labels and buttons, by object name.
QMap<QString, QString> shownTexts(QWidget& w)
{
    QMap<QString, QString> texts;
    // The title goes under the key "Caption", the same key the stored texts use for a window's
    // title.
    texts.insert(QStringLiteral("Caption"), w.windowTitle());
    // Labels with no object name, no text or a nonzero "Tag" property are skipped; a later widget
    // with the same object name overwrites an earlier one in the map.
    for (QLabel* l : w.findChildren<QLabel*>())
        if (!l->objectName().isEmpty() && !l->text().isEmpty() && l->property("Tag").toInt() == 0)
            texts.insert(l->objectName(), l->text());
    // Buttons are found through QAbstractButton, so radio buttons and check boxes count as well as
    // push buttons.
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        if (!b->objectName().isEmpty() && !b->text().isEmpty())
            texts.insert(b->objectName(), b->text());
    return texts;
}


// The address of a service that is down: a port of 127.0.0.1 nothing listens on.
QString deadServiceUrl()
{
    // Listening on port 0 makes the system pick a free port; the QTcpServer is destroyed on return
    // and stops listening, so the address names a port with nothing behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1/restkalvoroxe7/").arg(probe.serverPort());
}

// Texts of a language put on the service, as a translator's upload does.
bool uploadTexts(const QString& url, int languageId, const QList<TStoredText>& texts)
{
    // A separate home acts as the translator; its TrLangId picks the language that the upload
    // sends.
    THome translator(url);
    translator.settings->TrLangId = languageId;
    translator.Store().ReplaceLanguageTexts(languageId, texts);
    QNetworkAccessManager network;
    TKalvoroMethodsClient client(network, ServiceAddressOf(*translator.settings));
    TUploadTranslation upload(client, translator.Identity());
    // The result is true only if runFlow, Ok and Sent all return true.
    return runFlow(upload) && upload.Ok() && upload.Sent();
}

// The texts of a language the service holds, as another home downloads them.
int textsOnTheService(const QString& url, int languageId)
{
    // A fresh home downloads the language and counts what it stored; -1 marks a failed download,
    // so it differs from a language that has no texts (0).
    THome reader(url);
    QNetworkAccessManager network;
    TKalvoroMethodsClient client(network, ServiceAddressOf(*reader.settings));
    TDownloadTranslation download(client, reader.Identity(), languageId);
    if (!runFlow(download) || !download.Ok())
        return -1;
    return reader.Store().LanguageTexts(languageId).size();
}

// Chooses a language in the language selection the code under test opens, and presses OK.
void chooseLanguageWhenAsked(int languageId)
{
    // Called before the code that opens the selection window. The row is looked up from the form's
    // ListedIds, so the test need not know the list order; an id that is not listed gives index
    // -1, and no row is current.
    whenModal<TSelLanguageForm>([languageId](TSelLanguageForm* form) {
        auto* list = form->findChild<QListWidget*>(QStringLiteral("LanguageList"));
        list->setCurrentRow(int(form->ListedIds().indexOf(languageId)));
        form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    });
}
}  // namespace

class TServiceWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls cleanup after each test function and each data row, so EndModalScripts runs
    // between tests.
    void cleanup() { EndModalScripts(); }

    // Home a renders each window to take its texts as the English reference, then uploads "IT
    // "-prefixed copies for language 1040. Home b downloads them and must show every one, apart
    // from the two texts that are expected to stay in English.
    void languageFromAnotherHomeShowsInEveryWindow()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        QNetworkAccessManager network;
        QMap<QString, QMap<QString, QString>> english;
        {
            // The translator translates every text of every window but one key, and uploads.
            THome a(service.Url());
            a.settings->TrLangId = 1040;
            QList<TStoredText> texts;
            for (const auto& [name, make] : windows()) {
                std::unique_ptr<QDialog> w(make(a));
                // WA_DontShowOnScreen lets show() run the window's show handling, with no window
                // visible on the screen.
                w->setAttribute(Qt::WA_DontShowOnScreen);
                w->show();
                // Texts are kept per window name and then per object name, so the check for home b
                // can walk the same keys.
                english.insert(name, shownTexts(*w));
                for (auto it = english[name].cbegin(); it != english[name].cend(); ++it) {
                    if (name == QLatin1String("AboutForm") && it.key() == QLatin1String("OkButton"))
                        continue;  // left untranslated: it falls back to English
                    texts.append({name, it.key(), QStringLiteral("IT ") + it.value()});
                }
                // A text of blanks only counts as missing.
                if (name == QLatin1String("SupportForm"))
                    texts.append({name, QStringLiteral("SendButton"), QStringLiteral("   ")});
                w->hide();
            }
            // The whole text set for 1040 is stored in one call, after all windows have been read.
            a.Store().ReplaceLanguageTexts(1040, texts);
            TKalvoroMethodsClient client(network, ServiceAddressOf(*a.settings));
            TUploadTranslation upload(client, a.Identity());
            QVERIFY(runFlow(upload));
            QVERIFY2(upload.Ok(), qPrintable(upload.Error()));
        }
        THome b(service.Url());
        // Home b uses 1040 as its display language; only TrLangId was set on home a.
        b.settings->LanguageId = 1040;
        TKalvoroMethodsClient client(network, ServiceAddressOf(*b.settings));
        TDownloadTranslation download(client, b.Identity(), 1040);
        QVERIFY(runFlow(download));
        QVERIFY2(download.Ok(), qPrintable(download.Error()));
        int checked = 0;
        for (const auto& [name, make] : windows()) {
            std::unique_ptr<QDialog> w(make(b));
            w->setAttribute(Qt::WA_DontShowOnScreen);
            w->show();
            const QMap<QString, QString> shown = shownTexts(*w);
            for (auto it = english[name].cbegin(); it != english[name].cend(); ++it) {
                // Two cases fall back to English: the About window's OkButton was never uploaded,
                // and the support window's SendButton was uploaded as blanks only.
                const bool fallback = (name == QLatin1String("AboutForm") && it.key() == QLatin1String("OkButton"))
                                      || (name == QLatin1String("SupportForm") && it.key() == QLatin1String("SendButton"));
                const QString want = fallback ? it.value() : QStringLiteral("IT ") + it.value();
                // value() gives an empty string for a missing key, so a text the window no longer
                // shows fails with an empty left side, and the message names the window and the
                // key.
                QVERIFY2(shown.value(it.key()) == want,
                         qPrintable(name + "/" + it.key() + ": " + shown.value(it.key()) + " != " + want));
                ++checked;
            }
            w->hide();
        }
        // Guards against a pass that checks nothing, which would happen if the windows showed few
        // or no texts.
        QVERIFY(checked > 20);
    }

    void selectionRefreshesListsAndDownloads()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        // The service command registers 1040 under the name Italiano; a null reply means the
        // command failed.
        QVERIFY(!service.Command({"language", "1040", "Italiano", "Anna"}).isNull());
        QNetworkAccessManager network;
        {
            THome a(service.Url());
            a.settings->TrLangId = 1040;
            // Only one text is uploaded: the language window's own caption.
            a.Store().ReplaceLanguageTexts(1040, {{"SelLanguageForm", "Caption", "Scegli la lingua"}});
            TKalvoroMethodsClient client(network, ServiceAddressOf(*a.settings));
            TUploadTranslation upload(client, a.Identity());
            QVERIFY(runFlow(upload));
            QVERIFY(upload.Ok());
        }
        THome b(service.Url());
        // Collects the message boxes the code raises in Messages and answers from Answers in
        // order, so none waits for a user.
        TScriptedMessageBox box;
        TSelLanguageForm form(nullptr, *b.store);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        // Nothing stored: the list comes from the service, English always first.
        QTRY_COMPARE_WITH_TIMEOUT(form.ListedIds(), (QList<int>{1033, 1040}), 30000);
        auto* list = form.findChild<QListWidget*>(QStringLiteral("LanguageList"));
        QVERIFY(list);
        // An entry shows the language name, then the name given after it in the service command,
        // in parentheses.
        QCOMPARE(list->item(1)->text(), QStringLiteral("Italiano (Anna)"));
        list->setCurrentRow(1);
        form.findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(box.Messages.isEmpty());
        QCOMPARE(b.settings->LanguageId, 1040);
        // A freshly built TProgramSettings has to see 1040 as well, which shows that the choice
        // reached the saved settings and not only the object in memory.
        QCOMPARE(TProgramSettings().LanguageId, 1040);  // saved
        // The single uploaded text was downloaded and stored for 1040.
        QCOMPARE(b.Store().LanguageTexts(1040).size(), 1);
        // Shown again, the window is in Italian.
        form.show();
        // Shown a second time, the window takes its title from the texts that were just
        // downloaded.
        QCOMPARE(form.windowTitle(), QStringLiteral("Scegli la lingua"));
    }

    void selectionWithoutServiceSaysSoAndCloses()
    {
        // An empty URL leaves the home with no service address, so the language list cannot be
        // fetched.
        THome home{QString()};
        TScriptedMessageBox box;
        TSelLanguageForm form(nullptr, *home.store);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY(box.Messages[0].Text.startsWith(QStringLiteral("Cannot download available languages.")));
        QVERIFY(box.Messages[0].Text.contains(QStringLiteral("No web service is configured")));
        // Exactly IconError, with no extra buttons or flags.
        QCOMPARE(box.Messages[0].Flags, MsgFlags::IconError);
    }

    void translatorRefusingBothWarningsKeepsTheLanguage()
    {
        THome home{QString()};
        // The language is already known locally, so the list is complete at once and is compared
        // without polling.
        home.Store().MergeLanguages({{1040, "Italiano", ""}});
        home.settings->TrLangId = 1040;
        TScriptedMessageBox box;
        // The existing comment names the two warnings in the order the answers are used; both are
        // refused.
        box.Answers = {MsgResult::No, MsgResult::No};  // WarnDown, SelNoDown
        TSelLanguageForm form(nullptr, *home.store);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        QCOMPARE(form.ListedIds(), (QList<int>{1033, 1040}));
        form.findChild<QListWidget*>()->setCurrentRow(1);
        // accept() is called directly, which runs the same check as the OK button without a click.
        form.accept();
        QStringList captions;
        for (const auto& m : box.Messages)
            captions.append(m.Text.left(12));
        QCOMPARE(captions, (QStringList{"Hello Transl", "Do you want ", "Please uploa"}));
        // The language stays at 1033 instead of switching to 1040, and the form ends rejected.
        QCOMPARE(home.settings->LanguageId, 1033);
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // Choosing the language in use again downloads its texts anew, and the open window
    // (the main window does the same through its translator) shows them at once.
    void reselectingTheLanguageShowsItsNewTexts()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        QVERIFY(!service.Command({"language", "1040", "Italiano", "Anna"}).isNull());
        // The service gets the new caption first; the home below stores an older caption locally
        // for the same key.
        QVERIFY(uploadTexts(service.Url(), 1040, {{"AboutForm", "Caption", "Informazioni (nuovo)"}}));
        THome home(service.Url());
        home.Store().MergeLanguages({{1040, "Italiano", "Anna"}});
        home.Store().ReplaceLanguageTexts(1040, {{"AboutForm", "Caption", "Informazioni (vecchio)"}});
        home.settings->LanguageId = 1040;
        // The settings are written to disk so the file matches what the home holds in memory
        // before the command runs.
        home.settings->SaveToFile();
        TScriptedMessageBox box;
        TAboutForm window(nullptr, *home.settings);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Informazioni (vecchio)"));
        // The script is registered before OpenServiceCommand, which opens the language selection
        // that the script answers by choosing 1040 again.
        chooseLanguageWhenAsked(1040);
        // The open window is passed as the parent along with its Duties; once the command returns,
        // its title has to show the new text without being reopened.
        QVERIFY(OpenServiceCommand(&window, QStringLiteral("SelectLanguageMenu"), *home.store, window.Duties()));
        QVERIFY2(box.Messages.isEmpty(), qPrintable(box.Messages.value(0).Text));
        // value(0) yields a default-built entry when the list is empty, so a missing text fails on
        // the comparison instead of indexing out of range.
        QCOMPARE(home.Store().LanguageTexts(1040).value(0).Text, QStringLiteral("Informazioni (nuovo)"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Informazioni (nuovo)"));
        QCOMPARE(home.settings->LanguageId, 1040);
    }

    // Check for Updates downloads the user's language too: the open window (the main window
    // binds the same way) shows the new texts at once; a check that fails on the way leaves
    // the language, the stored texts and the window as they were.
    void updateCheckShowsTheNewTextsAtOnce_data()
    {
        QTest::addColumn<bool>("serviceUp");
        QTest::newRow("service up") << true;
        QTest::newRow("service down") << false;
    }
    void updateCheckShowsTheNewTextsAtOnce()
    {
        QFETCH(bool, serviceUp);
        TServiceProcess service;
        // The address of a service that is down is the default; it is replaced only when this row
        // starts the service.
        QString url = deadServiceUrl();
        if (serviceUp) {
            QVERIFY(service.Start());
            url = service.Url();
            QVERIFY(!service.Command({"language", "1040", "Italiano", "Anna"}).isNull());
            QVERIFY(!service.Command({"version", "--version", "1.2.0.0", "--link", "http://127.0.0.1:9/o.deb"}).isNull());
            QVERIFY(uploadTexts(url, 1040, {{"AboutForm", "Caption", "Informazioni (nuovo)"}}));
        }
        THome home(url);
        home.Store().MergeLanguages({{1040, "Italiano", "Anna"}});
        home.Store().ReplaceLanguageTexts(1040, {{"AboutForm", "Caption", "Informazioni (vecchio)"}});
        home.settings->LanguageId = 1040;
        home.settings->StatisticsConsent = 2;  // asked before
        home.settings->SaveToFile();
        TScriptedMessageBox box;
        TAboutForm window(nullptr, *home.settings);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Informazioni (vecchio)"));
        bool versionShown = false;
        if (serviceUp) {
            // The script marks that the new-version window opened and closes it; closing it
            // without installing raises the question answered by the Yes below.
            whenModal<TNewVersionForm>([&versionShown](TNewVersionForm* form) {
                versionShown = true;
                form->reject();
            });
            box.Answers = {MsgResult::Yes};  // closed without installing: yes, really
        }
        QVERIFY(OpenServiceCommand(&window, QStringLiteral("CheckUpdatesMenu"), *home.store, window.Duties()));
        // The version window opens only when the service is up.
        QCOMPARE(versionShown, serviceUp);
        const QString want = serviceUp ? QStringLiteral("Informazioni (nuovo)") : QStringLiteral("Informazioni (vecchio)");
        // With the service down, the stored text, the title and the saved language all stay as
        // they were before the check.
        QCOMPARE(home.Store().LanguageTexts(1040).value(0).Text, want);
        QCOMPARE(window.windowTitle(), want);
        QCOMPARE(home.settings->LanguageId, 1040);
        QCOMPARE(TProgramSettings().LanguageId, 1040);
        if (serviceUp) {
            QCOMPARE(box.Messages.size(), 1);  // only the question on closing the version's window
            QCOMPARE(box.Messages[0].Flags, MsgFlags::YesNo | MsgFlags::IconWarning);
        } else {
            QCOMPARE(box.Messages.size(), 1);
            // The one message is the check's own failure, with no warning about languages before
            // it.
            QVERIFY2(box.Messages[0].Text.startsWith("Server error occurred checking for updates."),
                     qPrintable(box.Messages[0].Text));
        }
    }

    // The service is down: the download fails, and the user stays in the language they
    // had, in the settings, on disk and in the stored texts.
    void failedDownloadKeepsTheLanguage()
    {
        // The address points to a port where nothing listens, so the download of 1040 fails.
        THome home(deadServiceUrl());
        home.Store().MergeLanguages({{1040, "Italiano", ""}});
        home.settings->LanguageId = 1033;
        home.settings->SaveToFile();
        TScriptedMessageBox box;
        TSelLanguageForm form(nullptr, *home.store);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        // The language list comes from what is stored locally, so it is complete at once, without
        // the service.
        QCOMPARE(form.ListedIds(), (QList<int>{1033, 1040}));
        form.findChild<QListWidget*>()->setCurrentRow(1);
        form.findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
        // The failed download makes the form end rejected instead of accepted.
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY2(box.Messages[0].Text.startsWith(QStringLiteral("Error downloading language translation.")),
                 qPrintable(box.Messages[0].Text));
        QCOMPARE(home.settings->LanguageId, 1033);
        QCOMPARE(TProgramSettings().LanguageId, 1033);  // saved as it was
        // No texts of 1040 are stored after the failure.
        QVERIFY(home.Store().LanguageTexts(1040).isEmpty());
    }

    // The upload names the language and its texts in the question and the answer, and a
    // language without texts sends nothing and says so.
    void uploadNamesTheLanguageAndSendsOnlyTexts()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        THome home(service.Url());
        home.Store().MergeLanguages({{1040, "Italiano", ""}});
        home.settings->TrLangId = 1040;
        TScriptedMessageBox box;
        // Language 1040 is known but has no texts, so the upload asks nothing, sends nothing and
        // explains why in one message.
        RunTranslationUpload(nullptr, *home.store);
        QCOMPARE(box.Messages.size(), 1);  // no question: there is nothing to send
        QCOMPARE(box.Messages[0].Text, QStringLiteral("Italiano has no translated texts on this computer: nothing was sent."));
        // Zero, not -1: the download itself works, but the service holds no texts for 1040.
        QCOMPARE(textsOnTheService(service.Url(), 1040), 0);

        home.Store().ReplaceLanguageTexts(1040, {{"AboutForm", "Caption", "Informazioni"},
                                                 {"AboutForm", "OkButton", "Chiudi"}});
        box.Answers = {MsgResult::Yes};
        RunTranslationUpload(nullptr, *home.store);
        // Messages build up across both runs: the first message from the empty upload, then the
        // question answered by Yes, then the result, which counts the two texts.
        QCOMPARE(box.Messages.size(), 3);
        QCOMPARE(box.Messages[1].Text, QStringLiteral("Confirm sending your translation of Italiano (2 texts) to the application server?"));
        QCOMPARE(box.Messages[2].Text, QStringLiteral("Upload done: 2 texts of Italiano sent."));
        QCOMPARE(textsOnTheService(service.Url(), 1040), 2);
    }

    // What the update check says: with no address, only that (no "server error" above it);
    // with the service down, the check's failure alone (not a languages warning first).
    void updateCheckSaysOnlyWhatHappened_data()
    {
        QTest::addColumn<bool>("address");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("contains");
        QTest::newRow("no address") << false << "This needs Orvane's web service, and no usable address of it is set."
                                    << "No web service is configured (setting ServiceAddress)";
        QTest::newRow("service down") << true << "Server error occurred checking for updates." << "could not be reached";
    }
    void updateCheckSaysOnlyWhatHappened()
    {
        QFETCH(bool, address);
        QFETCH(QString, starts);
        QFETCH(QString, contains);
        // Without an address the home gets an empty URL; with one it gets a port where nothing
        // listens.
        THome home(address ? deadServiceUrl() : QString());
        home.settings->StatisticsConsent = 2;  // asked before
        TScriptedMessageBox box;
        RunUpdateCheck(nullptr, *home.store);
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY2(box.Messages[0].Text.startsWith(starts), qPrintable(box.Messages[0].Text));
        QVERIFY2(box.Messages[0].Text.contains(contains), qPrintable(box.Messages[0].Text));
        QCOMPARE(box.Messages[0].Flags, MsgFlags::IconError);
        if (!address)
            QVERIFY2(!box.Messages[0].Text.contains(QStringLiteral("Server error")), qPrintable(box.Messages[0].Text));
    }

    // A download the server refuses names the link and the file, then the transfer's words.
    void failedInstallerDownloadNamesLinkAndFile()
    {
        // A local HTTP server refuses the installer's path with status 401 and a short body.
        TTestHttpServer server;
        QVERIFY(server.Listen());
        TTestHttpServer::TRoute refused;
        refused.Status = 401;
        refused.Body = "no";
        server.Route(QStringLiteral("/dl/orvane_1.2.0.0_amd64.deb"), refused);
        // No service address is needed, because the form downloads from the link in the version
        // info.
        THome home{QString()};
        const QString link = server.BaseUrl() + "dl/orvane_1.2.0.0_amd64.deb";
        TLastVersionInfo v{1, QDateTime::currentDateTime(), "1.2.0.0", "C", link, ""};
        TScriptedMessageBox box;
        TNewVersionForm form(nullptr, v, *home.settings);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        // downloadEnded is watched; its first argument is false when the download failed.
        QSignalSpy ended(&form, &TNewVersionForm::downloadEnded);
        form.findChild<QPushButton*>(QStringLiteral("InstallButton"))->click();
        QVERIFY(ended.wait(30000));
        QVERIFY(!ended[0][0].toBool());
        QCOMPARE(box.Messages.size(), 1);
        // The file the download would have written: the link's file name placed in the settings'
        // DataFolder.
        const QString file = QFileInfo(home.settings->DataFolder + "/orvane_1.2.0.0_amd64.deb").absoluteFilePath();
        const QString text = box.Messages[0].Text;
        QVERIFY2(text.startsWith("The new version could not be downloaded from " + link + " to "), qPrintable(text));
        // The message names the link, then the target file and its folder, and after a blank line
        // gives the transfer's own error text.
        QVERIFY2(text.contains(QFileInfo(file).fileName()) && text.contains(QFileInfo(file).absolutePath()),
                 qPrintable(text));
        QVERIFY2(text.contains("\n\n") && text.section("\n\n", 1).size() > 0, qPrintable(text));
        // A refused download leaves no file behind.
        QVERIFY(!QFileInfo::exists(file));
    }

    // With no address the support request says so before the form opens.
    void supportWithoutServiceSaysSoFirst()
    {
        THome home{QString()};
        TScriptedMessageBox box;
        bool formOpened = false;
        // The script only records; formOpened stays false when the support request stops before
        // opening the form.
        whenModal<TSupportForm>([&formOpened](TSupportForm* form) {
            formOpened = true;
            form->reject();
        }, 3000);
        RunSupportRequest(nullptr, *home.store);
        QVERIFY(!formOpened);
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY2(box.Messages[0].Text.startsWith(QStringLiteral("This needs Orvane's web service, and no usable address of it is set.")),
                 qPrintable(box.Messages[0].Text));
        QVERIFY(box.Messages[0].Text.contains(QStringLiteral("No web service is configured")));
    }

    // Each type letter selects one radio button and decides whether Cancel is enabled; only "O"
    // disables it, and an unknown letter selects the recommended button.
    void newVersionKinds_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("recommended") << "C" << "RGConsigliato" << true;
        QTest::newRow("optional") << "F" << "RGFacoltativo" << true;
        QTest::newRow("relevant") << "O" << "RGObbligatorio" << false;
        QTest::newRow("unknown letter") << "X" << "RGConsigliato" << true;
    }
    void newVersionKinds()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, checked);
        QFETCH(bool, cancel);
        THome home{QString()};
        TLastVersionInfo v{1, QDateTime(QDate(2026, 11, 30), QTime(10, 0)), "1.2.0.0", tipo, "https://x.org/o.deb", "Notes"};
        TNewVersionForm form(nullptr, v, *home.settings);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        QVERIFY(form.findChild<QRadioButton*>(checked)->isChecked());
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("CancelButton"))->isEnabled(), cancel);
        QCOMPARE(form.findChild<QPlainTextEdit*>(QStringLiteral("MsgMemo"))->toPlainText(), QStringLiteral("Notes"));
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("VersionEdit"))->text(), QStringLiteral("1.2.0.0"));
    }

    void newVersionCancelAsksAndDownloadNeverRuns()
    {
        TTestHttpServer server;
        QVERIFY(server.Listen());
        // The served body is a small shell script, so the check below can show that the saved copy
        // keeps the bytes but is not made executable.
        server.Serve(QStringLiteral("/dl/orvane_1.2.0.0_amd64.deb"), QByteArray("#!/bin/sh\necho installer\n"));
        THome home{QString()};
        // A file with the installer's name already sits in DataFolder, so the download must choose
        // another name and leave this file untouched.
        QDir().mkpath(home.settings->DataFolder);
        QFile old(home.settings->DataFolder + "/orvane_1.2.0.0_amd64.deb");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("mine");
        old.close();
        TLastVersionInfo v{1, QDateTime::currentDateTime(), "1.2.0.0", "C", server.BaseUrl() + "dl/orvane_1.2.0.0_amd64.deb", ""};
        TScriptedMessageBox box;
        TNewVersionForm form(nullptr, v, *home.settings);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        box.Answers = {MsgResult::No};
        // Closing before any download asks the question answered by No, so the form stays open.
        form.reject();
        QVERIFY(form.isVisible());  // No: the window stays
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY(box.Messages[0].Text.startsWith(QStringLiteral("You should install")));
        form.findChild<QPushButton*>(QStringLiteral("InstallButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.Downloaded(), 30000);
        const QString saved = form.SavedPath();
        // The new file takes the same name with "-2" put before ".deb".
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("orvane_1.2.0.0_amd64.deb").replace(".deb", "-2.deb"));
        QCOMPARE(QFileInfo(saved).absolutePath(), QFileInfo(home.settings->DataFolder).absoluteFilePath());
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("#!/bin/sh\necho installer\n"));
        // The owner's execute permission is not set on the saved file.
        QVERIFY(!(QFileInfo(saved).permissions() & QFileDevice::ExeUser));
        QFile mine(old.fileName());
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
        // After the download the open-folder button shows, and the label names the saved path.
        QVERIFY(form.findChild<QPushButton*>(QStringLiteral("OpenFolderButton"))->isVisible());
        QVERIFY(form.findChild<QLabel*>(QStringLiteral("LabSaved"))->text().contains(saved));
        // Downloaded: closing asks nothing more.
        form.reject();
        QVERIFY(!form.isVisible());
        // Still one message: closing after a download asks nothing.
        QCOMPARE(box.Messages.size(), 1);
    }

    void supportChecksInOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("fields");  // first, last, email, email2
        QTest::addColumn<QString>("message");     // empty: accepted
        // Each row breaks one field while every field checked before it is valid, so the expected
        // message is the first check that fails, in order.
        QTest::newRow("no type") << -1 << "x" << QStringList{"A", "B", "a@b.c", "a@b.c"} << "Select your request type";
        QTest::newRow("blank request") << 0 << "  \n " << QStringList{"A", "B", "a@b.c", "a@b.c"} << "Support request required";
        QTest::newRow("no first name") << 0 << "x" << QStringList{" ", "B", "a@b.c", "a@b.c"} << "First name required";
        QTest::newRow("no last name") << 0 << "x" << QStringList{"A", "", "a@b.c", "a@b.c"} << "Last name required";
        QTest::newRow("no email") << 0 << "x" << QStringList{"A", "B", "", "a@b.c"} << "Email address required";
        QTest::newRow("no second email") << 0 << "x" << QStringList{"A", "B", "a@b.c", ""} << "Second email address required";
        QTest::newRow("mismatch") << 0 << "x" << QStringList{"A", "B", "a@b.c", "a@b.d"} << "First and second email mismatch";
        // Type index 2 and e-mail addresses with blanks around them pass: the blanks are trimmed
        // before the two addresses are compared.
        QTest::newRow("blanks around") << 2 << "x" << QStringList{"A", "B", " a@b.c", "a@b.c "} << "";
    }
    void supportChecksInOrder()
    {
        QFETCH(int, type);
        QFETCH(QString, request);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        THome home{QString()};
        TScriptedMessageBox box;
        TSupportForm form(nullptr, *home.settings);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        // An index of -1 leaves no request type selected.
        form.findChild<QComboBox*>(QStringLiteral("CBSupportType"))->setCurrentIndex(type);
        form.findChild<QPlainTextEdit*>(QStringLiteral("MemoRequest"))->setPlainText(request);
        const QStringList names = {"FirstNameEdit", "LastNameEdit", "EMailEdit", "EMail2Edit"};
        // The fields list and the names list have the same order: first name, last name, e-mail,
        // second e-mail.
        for (int i = 0; i < 4; ++i)
            form.findChild<QLineEdit*>(names[i])->setText(fields[i]);
        form.accept();
        if (message.isEmpty()) {
            QVERIFY(box.Messages.isEmpty());
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QCOMPARE(form.Request().EMail, QStringLiteral("a@b.c"));
            // Type index 2 is sent as "Settings", and the address is sent trimmed.
            QCOMPARE(form.Request().Type, QStringLiteral("Settings"));
        } else {
            QCOMPARE(box.Messages.size(), 1);
            QVERIFY2(box.Messages[0].Text.startsWith(message), qPrintable(box.Messages[0].Text));
            QVERIFY(form.isVisible());
        }
    }

    void supportSendsOnlyAfterConsent()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        THome home(service.Url());
        home.settings->SupportEMail = QStringLiteral("help@club.example.org");
        TScriptedMessageBox box;
        TSupportForm form(nullptr, *home.settings);
        bool consentAsked = false;
        // SetSender replaces the form's send step with this lambda, which gives its error text
        // through problem and returns whether the request was sent.
        form.SetSender([&](const TSupportRequestSend::TRequest& request, QString& problem) {
            // What the program does: ask once, then send with the wait window.
            consentAsked = true;
            // With no support consent it returns false and leaves the problem text, so nothing
            // reaches the service.
            if (!home.settings->SupportConsent) {
                problem = QStringLiteral("Sending support requests was not agreed to: nothing was sent.");
                return false;
            }
            QNetworkAccessManager network;
            TKalvoroMethodsClient client(network, ServiceAddressOf(*home.settings));
            // The request goes to the running service, so its requests command can show what
            // arrived.
            TSupportRequestSend send(client, home.Identity(), request, QStringLiteral("1.0.0.0"));
            runFlow(send);
            problem = send.Error();
            return send.Ok();
        });
        // The fields are filled again before each accept, so the second attempt does not depend on
        // what the first one left in them.
        const auto fill = [&form] {
            form.findChild<QComboBox*>()->setCurrentIndex(0);
            form.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Help"));
            for (const char* n : {"FirstNameEdit", "LastNameEdit"})
                form.findChild<QLineEdit*>(n)->setText(QStringLiteral("Anna"));
            for (const char* n : {"EMailEdit", "EMail2Edit"})
                form.findChild<QLineEdit*>(n)->setText(QStringLiteral("anna@example.org"));
        };
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        fill();
        form.accept();
        QVERIFY(consentAsked);
        QCOMPARE(box.Messages.size(), 1);
        // The failure message puts the reason after "\r" and names the SupportEMail setting as the
        // address to write to.
        QVERIFY2(box.Messages[0].Text.startsWith(QStringLiteral("An error occurred sending your support request.\rPlease contact by email help@club.example.org")),
                 qPrintable(box.Messages[0].Text));
        // The service holds no requests after the refused send.
        QCOMPARE(service.Command({"requests"}).trimmed(), QString());
        // With consent given, the same form shown and filled again sends the request.
        home.settings->SupportConsent = true;
        form.show();
        fill();
        form.accept();
        QCOMPARE(box.Messages.size(), 2);
        // The second message confirms the send and names the address the user typed.
        QCOMPARE(box.Messages[1].Text, QStringLiteral("Your support request has been sent.\rYou will be contacted soon to: anna@example.org"));
        QVERIFY(service.Command({"requests"}).contains(QStringLiteral("anna@example.org")));
    }

    void consentIsAskedOnceAndRemembered()
    {
        THome home{QString()};
        // The script refuses consent in the first consent window that opens.
        whenModal<TConsentForm>([](TConsentForm* f) { f->findChild<QPushButton*>(QStringLiteral("RefuseButton"))->click(); });
        QVERIFY(!StatisticsAgreed(nullptr, *home.store));
        // A refusal stores StatisticsConsent 2, both in memory and in the settings on disk.
        QCOMPARE(home.settings->StatisticsConsent, 2);
        QCOMPARE(TProgramSettings().StatisticsConsent, 2);
        // Asked once: no window now (a window would wait here for ever).
        QVERIFY(!StatisticsAgreed(nullptr, *home.store));
    }
};

QTEST_MAIN(TServiceWindowsTest)
#include "tst_servicewindows.moc"
