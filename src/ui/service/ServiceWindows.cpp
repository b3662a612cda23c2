/*
 * Runs the main window's service commands. Each one builds a TSession (a network manager and the
 * service client that uses it) and checks the service address. It then runs one TServiceFlow under
 * the modal TServiceWaitForm through RunFlowWithWaitWindow and shows the flow's outcome with
 * showMainMessage or AppMessageBox. A flow stopped with Cancel ends with the error "Stopped", and
 * the commands report nothing for it. The update check also opens TNewVersionForm and, after a
 * download, sends one more call that outlives the command; the support request hands a sender to
 * TSupportForm, which runs its flow while that window is still open.
 */
#include "ui/service/ServiceWindows.h"

#include "app/MainTexts.h"
#include "db/DatabaseError.h"
#include "i18n/TranslationStore.h"
#include "platform/AppVersion.h"
#include "ui/platform/WidgetMessageBox.h"
#include "service/ServiceFlows.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/i18n/FormBase.h"
#include "ui/i18n/SelLanguageForm.h"
#include "ui/service/ConsentForm.h"
#include "ui/service/NewVersionForm.h"
#include "ui/service/SupportForm.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Modal window shown while a flow runs: Cancel asks the flow to stop, and the flow's finished
// signal accepts the window, which is the only way it closes. The flow is captured by reference,
// so it must outlive the window.
class TServiceWaitForm : public TFormBase<QDialog> {
public:
    TServiceWaitForm(QWidget* owner, const TProgramSettings& settings, TServiceFlow& flow)
        : TFormBase(settings, owner)
    {
        setObjectName(QStringLiteral("ServiceWaitForm"));
        setWindowTitle(QStringLiteral("Web service"));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("Waiting for the web service..."), this);
        label->setObjectName(QStringLiteral("LabWait"));
        layout->addWidget(label);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(cancel);
        layout->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, [&flow] { flow.Stop(); });
        connect(&flow, &TServiceFlow::finished, this, &QDialog::accept);
    }
    void reject() override {}  // Escape and the close box wait like the rest; Cancel stops
};

// The main window's message with the flow's own words under it.
void showMainMessage(const QString& key, int flags, const QString& detail, const QString& tail = QString())
{
    // The tail joins the key's text directly and the detail follows after a blank line: text "No
    // answer", tail "\r" plus the site name, detail "Timeout" give "No answer", the site on the
    // next line, a blank line, then "Timeout". An empty detail adds nothing.
    QString text = MainText(key) + tail;
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    AppMessageBox(text, MainCaption(key), flags);
}

void showMainMessage(const TTextRow& message, int flags, const QString& detail, const QString& tail = QString())
{
    showMainMessage(message.KeyText(), flags, detail, tail);
}

// Members are built in declaration order, so network exists before client is handed a reference to
// it; swapping the two declarations would give the client an unbuilt manager. Both live only as
// long as the session.
struct TSession {
    explicit TSession(const TProgramSettings& settings)
        : client(network, ServiceAddressOf(settings))
    {
    }
    QNetworkAccessManager network;
    TKalvoroMethodsClient client;
};

}  // namespace

void RunFlowWithWaitWindow(QWidget* owner, const TProgramSettings& settings, TServiceFlow& flow)
{
    TServiceWaitForm wait(owner, settings, flow);
    flow.Start();
    // A flow that finishes inside Start has already emitted finished, and accept before exec does
    // not end a later exec, so the window would wait for a signal that never comes; this check
    // skips the window then.
    if (!flow.Done())
        wait.exec();
}

bool RunUpdateCheck(QWidget* owner, TSettingsStore& store)
{
    const TProgramSettings& settings = store.Values();
    TSession session(settings);
    // Without an address nothing is sent and false is returned, since no texts were downloaded.
    if (!session.client.Address().IsSet()) {
        // Nothing was asked of any server: the reason alone, with where to look instead.
        const QString site = settings.WebSiteName.trimmed();
        showMainMessage(MainWindowTexts::NoServiceAddress, MsgFlags::IconError,
                        session.client.Address().Problem,
                        site.isEmpty() ? QString() : QStringLiteral("\r") + site);
        return false;
    }
    // Settles the statistics consent before the check is built, so the flow starts after the
    // answer is known.
    StatisticsAgreed(owner, store);
    const TServiceIdentity identity = ServiceIdentityOf(settings);
    TUpdateCheck check(session.client, identity, ReadFileVersion());
    RunFlowWithWaitWindow(owner, store.Values(), check);
    if (!check.Ok()) {
        // Cancel in the wait window ends the flow with "Stopped": no message follows, but texts
        // downloaded before the stop still count for the return value.
        if (check.Error() == QLatin1String("Stopped"))
            return check.TextsDownloaded();
        // The steps before the version's failed for the same reason (a service that is
        // down answers nothing): the check's own failure says it, without them first.
        const QString site = settings.WebSiteName.trimmed();
        showMainMessage(MainWindowTexts::UpdateCheckFailed, MsgFlags::IconError, check.Error(),
                        site.isEmpty() ? QString() : QStringLiteral("\r") + site);
        return check.TextsDownloaded();
    }
    // Each warning key becomes its own error message, shown before the new-version window opens.
    for (const QString& key : check.Warnings())
        showMainMessage(key, MsgFlags::IconError, QString());
    TNewVersionForm form(owner, check.Version(), store.Values());
    form.exec();
    if (form.Downloaded()) {
        // The service counts downloads; its answer does not matter.
        // It outlives this command: the network goes when the answer has come.
        auto* network = new QNetworkAccessManager(qApp);
        auto* client = new TKalvoroMethodsClient(*network, session.client.Address(), network);
        // Reuses LastVersion with "Download " and the version as its last argument, so version 3.2
        // sends "Download 3.2"; the call's result is never read.
        TServiceCall* call = client->LastVersion(identity.ComputerName, identity.UserName, identity.OsDescription,
                                                 identity.LocaleTag, QStringLiteral("Download ") + check.Version().Versione);
        QObject::connect(call, &TServiceCall::finished, network, &QObject::deleteLater);
    }
    // The return tells the caller whether to reload texts, whether or not anything was downloaded.
    return check.TextsDownloaded();
}

void RunTranslationUpload(QWidget* owner, TSettingsStore& store)
{
    const TServiceIdentity identity = ServiceIdentityOf(store.Values());
    // The language sent is the translator's (TrLangId), named in every question and answer.
    QString language = QStringLiteral("%1").arg(identity.TrLangId);
    int texts = 0;
    try {
        // Inside this block `store` is the translation database and hides the settings store
        // parameter; after the catch the name means the settings store again.
        TTranslationStore store(identity.DatabasePath);
        for (const TLanguageRow& row : store.Languages())
            if (row.Id == identity.TrLangId && !row.Language.trimmed().isEmpty())
                language = row.Language.trimmed();
        // Id 0 means no translator's language: texts stays 0 and the "UpTranNoLang" message below
        // is chosen.
        if (identity.TrLangId != 0)
            texts = store.LanguageTexts(identity.TrLangId).size();
    } catch (const TDatabaseError& e) {
        // A database failure shows its text and sends nothing.
        showMainMessage(MainWindowTexts::TranslationUploadFailed, MsgFlags::IconError, e.Text);
        return;
    }
    // Fills both placeholders in any letter case: with language "Deutsch" and 12 texts, "Send
    // <count> texts in <LANGUAGE>?" becomes "Send 12 texts in Deutsch?".
    const auto withLanguage = [&language, texts](QString text) {
        return text.replace(QStringLiteral("<Language>"), language, Qt::CaseInsensitive)
            .replace(QStringLiteral("<Count>"), QString::number(texts), Qt::CaseInsensitive);
    };
    if (texts == 0) {
        AppMessageBox(withLanguage(MainText(QLatin1String(identity.TrLangId == 0 ? "UpTranNoLang" : "UpTranNone"))),
                      MainCaption(MainWindowTexts::NoTranslationToUpload), MsgFlags::IconInformation);
        return;
    }
    // Anything but Yes ends here, before any session or network manager is made.
    if (AppMessageBox(withLanguage(MainText(MainWindowTexts::ConfirmTranslationUpload)), MainCaption(MainWindowTexts::ConfirmTranslationUpload),
                      MsgFlags::YesNo | MsgFlags::IconQuestion)
        != MsgResult::Yes)
        return;
    TSession session(store.Values());
    TUploadTranslation upload(session.client, identity);
    RunFlowWithWaitWindow(owner, store.Values(), upload);
    if (upload.Ok() && upload.Sent())
        AppMessageBox(withLanguage(MainText(MainWindowTexts::TranslationUploaded)), MainCaption(MainWindowTexts::TranslationUploaded),
                      MsgFlags::IconInformation);
    else if (upload.Ok())  // the texts went between the question and the upload
        AppMessageBox(withLanguage(MainText(MainWindowTexts::NoTranslationToUpload)), MainCaption(MainWindowTexts::NoTranslationToUpload),
                      MsgFlags::IconInformation);
    else if (upload.Error() != QLatin1String("Stopped"))
        showMainMessage(MainWindowTexts::TranslationUploadFailed, MsgFlags::IconError, upload.Error());
}

bool RunLanguageSelection(QWidget* owner, TSettingsStore& store)
{
    TSelLanguageForm form(owner, store);
    return form.exec() == QDialog::Accepted;
}

void RunSupportRequest(QWidget* owner, TSettingsStore& store)
{
    {
        // Said before the user writes a request that could not be sent.
        TSession session(store.Values());
        if (!session.client.Address().IsSet()) {
            showMainMessage(MainWindowTexts::NoServiceAddress, MsgFlags::IconError, session.client.Address().Problem);
            return;
        }
    }
    TSupportForm form(owner, store.Values());
    // Captures store and form by reference; the sender runs only from the form's accept during
    // exec, while both exist. The address is checked again per Send, consent is asked with the
    // form as owner, and the wait window is owned by the form.
    form.SetSender([&](const TSupportRequestSend::TRequest& request, QString& problem) {
        TSession session(store.Values());
        if (!session.client.Address().IsSet()) {
            problem = session.client.Address().Problem;
            return false;
        }
        if (!SupportAgreed(&form, store)) {
            problem = QStringLiteral("Sending support requests was not agreed to: nothing was sent.");
            return false;
        }
        TSupportRequestSend send(session.client, ServiceIdentityOf(store.Values()), request, ReadFileVersion());
        RunFlowWithWaitWindow(&form, store.Values(), send);
        // problem is set even on success, where the form does not use it.
        problem = send.Error();
        return send.Ok();
    });
    form.exec();
}
