/*
 * Runs the language selection dialog. Each show fills the list from the local translation store
 * and adds English if it is missing. When the store holds no language, a refresh from the web
 * service is queued and the list is filled again afterwards. Accepting either stores the choice
 * directly or starts a download flow, whose finished handler stores the language and closes the
 * dialog. flow_ holds the one flow running, and while it runs Waiting keeps the list and OK
 * disabled. reject stops a running flow and puts back the language the dialog started with.
 */
#include "ui/i18n/SelLanguageForm.h"

#include "db/DatabaseError.h"
#include "i18n/TextKind.h"
#include "i18n/TranslationStore.h"
#include "ui/platform/WidgetMessageBox.h"
#include "service/ServiceFlows.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow LanguagesUnavailable{tkMessage, "CantDown",
    "Cannot download available languages.", "Error"};
const TTextRow LanguageDownloadFailed{tkMessage, "ErrDown",
    "Error downloading language translation.", "Error"};
const TTextRow TranslatorDownloadWarning{tkMessage, "WarnDown",
    "Hello Translator!\rDownloading your language, translation not yet uploaded will be "
    "lost.\rDid you upload your latest translation?", "Warning"};
const TTextRow ConfirmLanguageDownload{tkMessage, "ConfDown",
    "Orvane will download your language translation and overwrite your current "
    "translation.\rParts of your translation not yet uploaded will be lost in this "
    "computer.\rAre you sure?", "Warning"};
const TTextRow ConfirmSelectWithoutDownload{tkMessage, "SelNoDown",
    "Do you want to select your language without download and overwrite your current "
    "translation?", "Warning"};
const TTextRow UploadBeforeDownload{tkMessage, "UpdBefore",
    "Please upload your translation before downloading the older version.", "Notice"};
const TTextRow AskingForLanguages{tkStatusBar, "WaitLang",
    "Asking the web service for its languages...", ""};
const TTextRow DownloadingTexts{tkStatusBar, "WaitText",
    "Downloading the texts of the language...", ""};

}  // namespace

namespace {

// This is the language id treated as English, the design language, which is never downloaded.
constexpr int English = 1033;

}  // namespace

TSelLanguageForm::TSelLanguageForm(QWidget* owner, TSettingsStore& store)
    : TFormBase(store.Values(), owner), store_(store)
{
    setObjectName(QStringLiteral("SelLanguageForm"));
    setWindowTitle(QStringLiteral("Select language"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("LanguageList"));
    layout->addWidget(list_, 1);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, this, &TSelLanguageForm::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &TSelLanguageForm::reject);
    // OK is enabled only while a row is current and no flow runs.
    connect(list_, &QListWidget::currentRowChanged, this, &TSelLanguageForm::UpdateButtons);
    connect(list_, &QListWidget::itemDoubleClicked, this, &TSelLanguageForm::accept);
    CreateStatusBar();
    resize(360, 380);
}

TSelLanguageForm::~TSelLanguageForm() = default;

void TSelLanguageForm::RegisterDynTexts()
{
    AddDynText(LanguagesUnavailable);
    AddDynText(LanguageDownloadFailed);
    AddDynText(TranslatorDownloadWarning);
    AddDynText(ConfirmLanguageDownload);
    AddDynText(ConfirmSelectWithoutDownload);
    AddDynText(UploadBeforeDownload);
    AddDynText(AskingForLanguages);
    AddDynText(DownloadingTexts);
}

void TSelLanguageForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    // startLanguage_ is taken on each show, so accept and reject compare against the language in
    // force when this show began.
    startLanguage_ = Settings().LanguageId;
    // The refresh is queued so the dialog is on screen first. The translator built in
    // TFormBase::showEvent already exists for the status text.
    if (!FillList())
        QTimer::singleShot(0, this, &TSelLanguageForm::StartRefresh);
}

bool TSelLanguageForm::FillList()
{
    QList<TLanguageRow> rows;
    try {
        // A database error is treated like an empty store, so it also leads to a refresh.
        rows = TTranslationStore(TranslationDatabasePath(Settings())).Languages();
    } catch (const TDatabaseError&) {
        rows.clear();
    }
    // stored reflects the store itself and is taken before English may be prepended.
    const bool stored = !rows.isEmpty();
    // English is the design language: always there to go back to.
    if (std::none_of(rows.begin(), rows.end(), [](const TLanguageRow& r) { return r.Id == English; }))
        rows.prepend({English, QStringLiteral("English"), QString()});
    // Rows are sorted by id, so ListedIds reports the same order whatever order the store returns.
    std::sort(rows.begin(), rows.end(), [](const TLanguageRow& a, const TLanguageRow& b) { return a.Id < b.Id; });
    list_->clear();
    for (const TLanguageRow& row : rows) {
        // When credits are present they follow the name in parentheses, as in "Name (credits)".
        auto* item = new QListWidgetItem(row.Credits.isEmpty() ? row.Language
                                                               : row.Language + QStringLiteral(" (") + row.Credits + ')',
                                         list_);
        item->setData(Qt::UserRole, row.Id);
        // When the current setting is not listed, no row is current and OK stays off.
        if (row.Id == Settings().LanguageId)
            list_->setCurrentItem(item);
    }
    UpdateButtons();
    return stored;
}

QList<int> TSelLanguageForm::ListedIds() const
{
    QList<int> ids;
    for (int i = 0; i < list_->count(); ++i)
        ids.append(list_->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

bool TSelLanguageForm::Waiting() const
{
    // flow_ stays set after its flow ends, so Running is what decides.
    return flow_ && flow_->Running();
}

void TSelLanguageForm::UpdateButtons()
{
    okButton_->setEnabled(!Waiting() && list_->currentItem() != nullptr);
    list_->setEnabled(!Waiting());
}

void TSelLanguageForm::Run(TServiceFlow* flow)
{
    // Replacing flow_ deletes the previous flow, and the new one is then deleted with the dialog
    // or by the next Run.
    flow_.reset(flow);
    UpdateButtons();
    flow->Start();
}

void TSelLanguageForm::ShowFailure(const QString& key, const QString& detail)
{
    QString text, caption;
    // The message comes in the dialog's language, with the flow's error appended after a blank
    // line.
    Translator()->LookupMessage(key, text, caption);
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    AppMessageBox(text, caption, MsgFlags::IconError);
}

void TSelLanguageForm::StartRefresh()
{
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    // A new client is made for each request, while the network manager is made once and reused.
    client_ = std::make_unique<TKalvoroMethodsClient>(*network_, ServiceAddressOf(Settings()));
    auto* flow = new TRefreshLanguages(*client_, ServiceIdentityOf(Settings()));
    SetStatusText(GetDynText(AskingForLanguages));
    // Status and buttons are restored before any message box. A failed refresh ends the dialog
    // rejected, and a successful one refills the list from the store.
    connect(flow, &TServiceFlow::finished, this, [this, flow](bool ok) {
        ClearStatusText();
        UpdateButtons();
        if (!ok) {
            ShowFailure(LanguagesUnavailable.KeyText(), flow->Error());
            QDialog::reject();
            return;
        }
        FillList();
    });
    Run(flow);
}

void TSelLanguageForm::StartDownload(int languageId)
{
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    client_ = std::make_unique<TKalvoroMethodsClient>(*network_, ServiceAddressOf(Settings()));
    auto* flow = new TDownloadTranslation(*client_, ServiceIdentityOf(Settings()), languageId);
    SetStatusText(GetDynText(DownloadingTexts));
    // languageId is captured, so the stored value is the one downloaded, whatever row is current
    // by then.
    connect(flow, &TServiceFlow::finished, this, [this, flow, languageId](bool ok) {
        ClearStatusText();
        UpdateButtons();
        if (!ok) {
            // The stored texts are as they were: the language the user had stays, and so
            // does its saved setting.
            ShowFailure(LanguageDownloadFailed.KeyText(), flow->Error());
            QDialog::reject();
            return;
        }
        // Accepted even when the language is the one already in use: its texts are new.
        store_.Change([languageId](TProgramSettings& s) { s.LanguageId = languageId; });
        QDialog::accept();
    });
    Run(flow);
}

void TSelLanguageForm::accept()
{
    // This is ignored while a flow runs or no row is selected, so OK, Enter or a double-click
    // cannot start a second flow.
    if (Waiting() || !list_->currentItem())
        return;
    const int chosen = list_->currentItem()->data(Qt::UserRole).toInt();
    const TProgramSettings& s = Settings();
    const auto keepChosen = [this, chosen] {
        store_.Change([chosen](TProgramSettings& settings) { settings.LanguageId = chosen; });
    };
    if (chosen == English) {
        // The design texts need no download.
        keepChosen();
        // Choosing the language the dialog opened with ends Rejected, because the texts to show
        // did not change.
        return chosen == startLanguage_ ? QDialog::reject() : QDialog::accept();
    }
    // Any language other than the one the user translates is downloaded without asking.
    if (chosen != s.TrLangId)
        return StartDownload(chosen);
    // The user's own translation language needs two confirmations before a download. Declining
    // either leads to the question of selecting it without a download, and declining that too
    // shows a notice and ends Rejected.
    if (ShowDynMessage(TranslatorDownloadWarning, MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes
        && ShowDynMessage(ConfirmLanguageDownload, MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        return StartDownload(chosen);
    if (ShowDynMessage(ConfirmSelectWithoutDownload, MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes) {
        keepChosen();
        return chosen == startLanguage_ ? QDialog::reject() : QDialog::accept();
    }
    ShowDynMessage(UploadBeforeDownload, MsgFlags::IconInformation);
    QDialog::reject();
}

void TSelLanguageForm::reject()
{
    if (flow_ && flow_->Running()) {
        // Leaving while a download runs stops it; the stored texts stay as they were.
        flow_->disconnect(this);
        flow_->Stop();
        // The setting is written back only when it differs from startLanguage_.
        if (Settings().LanguageId != startLanguage_)
            store_.Change([language = startLanguage_](TProgramSettings& s) { s.LanguageId = language; });
    }
    QDialog::reject();
}
