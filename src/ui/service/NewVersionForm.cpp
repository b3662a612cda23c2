/*
 * Shows the version the service reports, with its kind of update, release notes and download link,
 * and downloads the installer into the data folder without running it. Each time the program shows
 * the window, showEvent fills the fields from the TLastVersionInfo. StartDownload checks the link,
 * creates the transfer and disables the buttons. OnDownloadFinished restores them and reports
 * either a failure or the saved path. reject aborts a running transfer and, unless the file was
 * saved, asks the user to confirm skipping the update.
 */
#include "ui/service/NewVersionForm.h"

#include "i18n/TextKind.h"
#include "install/FileDownload.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/i18n/WidgetTexts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow ConfirmSkipSignificant{tkMessage, "InstSignif",
    "You should install 'Significant' updates.\rWould you ignore the new version?", "Warning"};
// When the text is shown, <FileName> and <Link> are markers replaced, ignoring case, with the
// saved or target path and the download link.
const TTextRow DownloadSavedAs{tkText, "SavedAs",
    "Saved as <FileName>. It was not run: install it as its instructions say.", ""};
const TTextRow CloseButton{tkButton, "Close", "Close", ""};
const TTextRow DownloadLinkNotWeb{tkMessage, "BadLink",
    "The download link is not an http or https address.", "Error"};
const TTextRow DownloadFailed{tkMessage, "DownFail",
    "The new version could not be downloaded from <Link> to <FileName>.", "Error"};

}  // namespace

namespace {

bool webLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace

TNewVersionForm::TNewVersionForm(QWidget* owner, const TLastVersionInfo& version, const TProgramSettings& settings)
    : TFormBase(settings, owner), version_(version)
{
    setObjectName(QStringLiteral("NewVersionForm"));
    setWindowTitle(QStringLiteral("Orvane installation"));
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    auto* labVersion = new QLabel(QStringLiteral("Version"), this);
    labVersion->setObjectName(QStringLiteral("LabVersion"));
    versionEdit_ = new QLineEdit(this);
    versionEdit_->setObjectName(QStringLiteral("VersionEdit"));
    versionEdit_->setReadOnly(true);
    WidgetTexts::SetTag(versionEdit_, 1);
    auto* labData = new QLabel(QStringLiteral("Build date"), this);
    labData->setObjectName(QStringLiteral("LabData"));
    dataEdit_ = new QLineEdit(this);
    dataEdit_->setObjectName(QStringLiteral("DataEdit"));
    dataEdit_->setReadOnly(true);
    WidgetTexts::SetTag(dataEdit_, 1);
    grid->addWidget(labVersion, 0, 0);
    grid->addWidget(versionEdit_, 0, 1);
    grid->addWidget(labData, 1, 0);
    grid->addWidget(dataEdit_, 1, 1);

    auto* kind = new QGroupBox(QStringLiteral("Update"), this);
    kind->setObjectName(QStringLiteral("GBTipo"));
    auto* kindLayout = new QVBoxLayout(kind);
    recommended_ = new QRadioButton(QStringLiteral("Recommended"), kind);
    recommended_->setObjectName(QStringLiteral("RGConsigliato"));
    optional_ = new QRadioButton(QStringLiteral("Optional"), kind);
    optional_->setObjectName(QStringLiteral("RGFacoltativo"));
    relevant_ = new QRadioButton(QStringLiteral("Relevant"), kind);
    relevant_->setObjectName(QStringLiteral("RGObbligatorio"));
    for (QRadioButton* b : {recommended_, optional_, relevant_}) {
        // They show the service's advice; the user does not choose it.
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->setFocusPolicy(Qt::NoFocus);
        kindLayout->addWidget(b);
    }
    grid->addWidget(kind, 0, 2, 2, 1);
    layout->addLayout(grid);

    auto* labNotes = new QLabel(QStringLiteral("Release notes"), this);
    labNotes->setObjectName(QStringLiteral("LabNotes"));
    layout->addWidget(labNotes);
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("MsgMemo"));
    notes_->setReadOnly(true);
    WidgetTexts::SetTag(notes_, 1);
    layout->addWidget(notes_, 1);

    auto* labDownload = new QLabel(QStringLiteral("Download from"), this);
    labDownload->setObjectName(QStringLiteral("LabDownload"));
    layout->addWidget(labDownload);
    downloadEdit_ = new QLineEdit(this);
    downloadEdit_->setObjectName(QStringLiteral("DownloadEdit"));
    downloadEdit_->setReadOnly(true);
    WidgetTexts::SetTag(downloadEdit_, 1);
    layout->addWidget(downloadEdit_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar"));
    layout->addWidget(progress_);
    savedLabel_ = new QLabel(this);
    savedLabel_->setObjectName(QStringLiteral("LabSaved"));
    savedLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    savedLabel_->setWordWrap(true);
    WidgetTexts::SetTag(savedLabel_, 1);
    layout->addWidget(savedLabel_);

    openLinkButton_ = new QPushButton(QStringLiteral("Open link in browser"), this);
    openLinkButton_->setObjectName(QStringLiteral("OpenLinkButton"));
    openFolderButton_ = new QPushButton(QStringLiteral("Open folder"), this);
    openFolderButton_->setObjectName(QStringLiteral("OpenFolderButton"));
    downloadButton_ = new QPushButton(QStringLiteral("Download"), this);
    downloadButton_->setObjectName(QStringLiteral("InstallButton"));
    downloadButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openLinkButton_);
    buttons->addWidget(openFolderButton_);
    buttons->addStretch(1);
    buttons->addWidget(downloadButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    connect(downloadButton_, &QPushButton::clicked, this, &TNewVersionForm::StartDownload);
    connect(cancelButton_, &QPushButton::clicked, this, &TNewVersionForm::reject);
    // Opens the link as given, without the webLink check; showEvent enables the button only for
    // web links.
    connect(openLinkButton_, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl(version_.DownloadFileLink));
    });
    connect(openFolderButton_, &QPushButton::clicked, this, [this] {
        // Opens the folder that holds savedPath_. OnDownloadFinished sets that path on success,
        // and shows this button at the same time.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(savedPath_).absolutePath()));
    });
    resize(560, 460);
}

TNewVersionForm::~TNewVersionForm() = default;

void TNewVersionForm::RegisterDynTexts()
{
    AddDynText(ConfirmSkipSignificant);
    AddDynText(DownloadSavedAs);
    AddDynText(CloseButton);
    AddDynText(DownloadLinkNotWeb);
    AddDynText(DownloadFailed);
}

void TNewVersionForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show, such as the window system restoring the window, keeps the fields and the
    // progress state as they are; only the program's own show resets them.
    if (event->spontaneous())
        return;
    progress_->hide();
    versionEdit_->setText(version_.Versione);
    dataEdit_->setText(QLocale().toString(version_.Data.date(), QLocale::ShortFormat));
    // Recommended is the default. Tipo "F" checks Optional instead, and "O" checks Relevant and
    // disables Cancel, so that kind cannot be dismissed with the Cancel button.
    recommended_->setChecked(true);
    if (version_.Tipo == QLatin1String("F"))
        optional_->setChecked(true);
    if (version_.Tipo == QLatin1String("O")) {
        relevant_->setChecked(true);
        cancelButton_->setEnabled(false);
    }
    notes_->setPlainText(version_.Descrizione);
    downloadEdit_->setText(version_.DownloadFileLink);
    openLinkButton_->setEnabled(webLink(QUrl(version_.DownloadFileLink)));
    // The saved-file label and the folder button follow Downloaded() each time the window is
    // shown.
    openFolderButton_->setVisible(Downloaded());
    savedLabel_->setVisible(Downloaded());
}

bool TNewVersionForm::DownloadRunning() const
{
    // True only while a transfer is under way: a download object and a target exist, nothing is
    // saved yet, the Download button is disabled and the progress bar is visible. After a failure
    // the button is enabled again, and after a success savedPath_ is set, so either outcome ends
    // it.
    return download_ && !target_.isEmpty() && savedPath_.isEmpty() && downloadButton_ && !downloadButton_->isEnabled()
           && progress_->isVisible();
}

void TNewVersionForm::StartDownload()
{
    const QUrl url(version_.DownloadFileLink);
    // An unusable link only shows an error; no folder, transfer or button state changes.
    if (!webLink(url)) {
        ShowDynMessage(DownloadLinkNotWeb, MsgFlags::IconError);
        return;
    }
    QDir().mkpath(Settings().DataFolder);
    target_ = InstallerSavePath(Settings().DataFolder, version_.DownloadFileLink);
    // The network manager is made once and reused by later attempts. Each attempt gets a new
    // TFileDownload, which replaces and destroys the previous one together with its connections.
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    download_ = std::make_unique<TFileDownload>(*network_);
    downloadEdit_->hide();
    // A 0..0 range shows a busy bar until the first progress report that carries a known size.
    progress_->setRange(0, 0);
    progress_->setValue(0);
    progress_->show();
    downloadButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
    connect(download_.get(), &TFileDownload::progress, this, [this](qint64 received, qint64 expected) {
        if (expected > 0) {
            progress_->setRange(0, 1000);
            // The product is computed in 64 bits before the cast, so large files do not overflow:
            // 5,000,000 of 20,000,000 bytes gives 250 of 1000. Reports whose size is zero or less
            // leave the bar busy.
            progress_->setValue(int(received * 1000 / expected));
        }
    });
    connect(download_.get(), &TFileDownload::finished, this, &TNewVersionForm::OnDownloadFinished);
    download_->Start(url, target_);
}

void TNewVersionForm::OnDownloadFinished()
{
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->hide();
    downloadEdit_->show();
    const bool ok = download_->Succeeded();
    if (!ok) {
        // An aborted transfer leaves error empty, so a user who stopped it gets no message, but
        // the buttons still come back.
        const QString error = download_->Aborted() ? QString() : download_->ErrorText();
        downloadButton_->setEnabled(true);
        cancelButton_->setEnabled(version_.Tipo != QLatin1String("O"));
        if (!error.isEmpty()) {
            // The transfer's own words ("Host requires authentication") say nothing of
            // what was fetched from where: both come first.
            QString text, caption;
            // The text and caption are looked up by the message's key, and then its markers are
            // replaced, so "<Link>" becomes the download URL and "<FileName>" the target path.
            Translator()->LookupMessage(DownloadFailed.KeyText(), text, caption);
            text.replace(QStringLiteral("<Link>"), version_.DownloadFileLink, Qt::CaseInsensitive);
            text.replace(QStringLiteral("<FileName>"), target_, Qt::CaseInsensitive);
            AppMessageBox(text + QStringLiteral("\n\n") + error, caption, MsgFlags::IconError);
        }
        emit downloadEnded(false);
        return;
    }
    // Setting savedPath_ ends DownloadRunning and keeps reject from aborting. Cancel becomes an
    // enabled Close, even for Tipo "O".
    savedPath_ = target_;
    QString text = GetDynText(DownloadSavedAs);
    text.replace(QStringLiteral("<FileName>"), savedPath_, Qt::CaseInsensitive);
    savedLabel_->setText(text);
    savedLabel_->show();
    openFolderButton_->show();
    cancelButton_->setText(GetDynText(CloseButton));
    cancelButton_->setEnabled(true);
    emit downloadEnded(true);
}

void TNewVersionForm::reject()
{
    // A transfer counts as running when nothing is saved and the Download button is disabled. The
    // abort is requested before the confirmation, whatever the answer turns out to be.
    if (download_ && savedPath_.isEmpty() && !downloadButton_->isEnabled()) {
        // The window is closed while the file comes: the transfer stops, the part is removed.
        download_->Abort();
    }
    // Unless the installer was saved, closing needs a Yes; answering No keeps the window open.
    if (!Downloaded()
        && ShowDynMessage(ConfirmSkipSignificant, MsgFlags::YesNo | MsgFlags::IconWarning) != MsgResult::Yes)
        return;
    QDialog::reject();
}
