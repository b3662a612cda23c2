/*
 * Runs the index installation wizard: a field-of-view calculator, a grid of index series from the
 * catalogue, and an installation job. Edits in the calculator fill calc_. showCalculator writes
 * calc_'s results back to the read-out edits, gives its range to the model and sets the install
 * button. calculating_ stops those writes and other changes made by code from starting a second
 * calculation. openCatalogue reloads catalogue_ into the model after each install, link or delete.
 * installRange makes a TIndexInstallJob wired to the progress widgets, and its queued finished
 * signal leads to installFinished, which drops the job and restores the buttons.
 */
#include "ui/install/IndexForm.h"

#include "install/FileDownload.h"
#include "install/IndexCatalogueModel.h"
#include "install/IndexInstallJob.h"
#include "install/IndexServer.h"
#include "install/IndexTexts.h"
#include "install/ServiceClient.h"
#include "service/KalvoroMethodsClient.h"
#include "service/VersionReporter.h"
#include "install/SolverPackage.h"
#include "install/SystemPackages.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "fits/FitsHeaderScan.h"
#include "ui/i18n/FormWidgets.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Background of the field-of-view read-outs when calc_.FovValid is set. Otherwise they take the
// window's button colour.
const QColor MoneyGreen(192, 220, 192);

// The validator accepts digits only. With decimal set, it also accepts one locale decimal point,
// which is escaped so that "." is not a regex wildcard. With ".", "7.4" and "7." pass while
// "7.4.1" is refused; the validator matches the whole text.
QLineEdit* makeEdit(const char* name, QWidget* parent, bool decimal)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    const QString separator = QRegularExpression::escape(QLocale().decimalPoint());
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(decimal ? QStringLiteral("[0-9]*(%1[0-9]*)?").arg(separator) : QStringLiteral("[0-9]*")), edit));
    return edit;
}

// A message of the index texts in a box, with its caption and flags; the button pressed.
int ShowIndexMessage(const TTextRow& text, const QString& placeholder = {}, const QString& value = {})
{
    return AppMessageBox(IndexMessageText(text, placeholder, value), IndexCaption(text), IndexFlags(text));
}

}  // namespace

// updateRequested_ refers to the caller's flag. It is reset here and set only when the catalogue
// is missing and the user answers Yes.
TIndexForm::TIndexForm(QWidget* owner, bool& updateRequested, bool serviceOptions, const TProgramSettings& settings)
    : TFormBase(settings, owner), updateRequested_(updateRequested), serviceOptions_(serviceOptions), settings_(settings)
{
    updateRequested_ = false;
    setObjectName(QStringLiteral("IndexForm"));
    setWindowTitle(QStringLiteral("Index installation wizard"));
    UseTextTable(IndexTextTable());
    buildWindow();
}

void TIndexForm::RegisterDynTexts()
{
    // The wizard's own texts are the index table's (UseTextTable): the installation job
    // and the catalogue show them too.
}

TIndexForm::~TIndexForm()
{
    // An installation still held is asked to stop when the form goes away.
    if (job_)
        job_->Abort();
}

void TIndexForm::buildWindow()
{
    using namespace FormWidgets;
    auto* calculator = Group("GBCalculator", QStringLiteral("Field of view calculator"), this);
    auto* grid = new QGridLayout(calculator);
    focalEdit_ = makeEdit("FLengthEdit", calculator, false);
    pixelEdit_ = makeEdit("PixelEdit", calculator, true);
    pixelWidthEdit_ = makeEdit("PixelWidthEdit", calculator, false);
    pixelHeightEdit_ = makeEdit("PixelHeightEdit", calculator, false);
    widthEdit_ = makeEdit("WidthEdit", calculator, true);
    heightEdit_ = makeEdit("HeightEdit", calculator, true);
    widthFovEdit_ = DataEdit("WidthFoVEdit", calculator, false);
    heightFovEdit_ = DataEdit("HeightFoVEdit", calculator, false);
    int row = 0;
    // Puts the label in column 0 and the edits in columns 1 and 2, then moves to the next row.
    const auto addRow = [&](const char* name, const QString& label, QLineEdit* a, QLineEdit* b) {
        grid->addWidget(Label(name, label, calculator), row, 0);
        grid->addWidget(a, row, 1);
        if (b)
            grid->addWidget(b, row, 2);
        ++row;
    };
    addRow("LabFocal", QStringLiteral("Focal length (mm)"), focalEdit_, nullptr);
    addRow("LabPixel", QStringLiteral("Pixel size (\u00B5m)"), pixelEdit_, nullptr);
    addRow("LabChipPixels", QStringLiteral("Chip array (pixels)"), pixelWidthEdit_, pixelHeightEdit_);
    addRow("LabChipSize", QStringLiteral("Chip size (mm)"), widthEdit_, heightEdit_);
    addRow("LabFov", QStringLiteral("Field of view"), widthFovEdit_, heightFovEdit_);
    fitsButton_ = Button("FitsButton", QStringLiteral("Retrieve from FITS file"), calculator);
    grid->addWidget(fitsButton_, row, 1, 1, 2);

    model_ = new TIndexCatalogueModel(this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DBIndex"));
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu"));
    downloadAction_ = popup_->addAction(QStringLiteral("Download selected index"));
    downloadAction_->setObjectName(QStringLiteral("DownloadMenu"));
    deleteAction_ = popup_->addAction(QStringLiteral("Delete selected index"));
    deleteAction_->setObjectName(QStringLiteral("DeleteMenu"));
    openFolderAction_ = popup_->addAction(QStringLiteral("Open containing folder"));
    openFolderAction_->setObjectName(QStringLiteral("OpenFolderMenu"));

    // The system packages' advice and the progress line are set as the wizard works.
    systemLabel_ = DataLabel("LabSystem", QString(), this);
    systemLabel_->setWordWrap(true);
    linkButton_ = Button("LinkButton", IndexText(IndexWizardTexts::LinkSystemIndexes), this);
    progressLabel_ = DataLabel("LabProgress", QString(), this);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    installButton_ = Button("InstallButton", IndexText(IndexWizardTexts::InstallSelected), this);
    abortButton_ = Button("AbortButton", QStringLiteral("Abort installation"), this);
    exitButton_ = Button("ExitButton", QStringLiteral("Exit"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calculator);
    layout->addWidget(grid_, 1);
    layout->addWidget(systemLabel_);
    layout->addWidget(progressLabel_);
    layout->addWidget(progressBar_);
    layout->addLayout(ButtonRow({linkButton_}, {installButton_, abortButton_, exitButton_}));
    resize(720, 640);

    // Any change in the six input edits recomputes the chip size. The four pixel and optics edits
    // also recompute when editing finishes.
    for (QLineEdit* edit : {focalEdit_, pixelEdit_, pixelWidthEdit_, pixelHeightEdit_, widthEdit_, heightEdit_})
        connect(edit, &QLineEdit::textChanged, this, &TIndexForm::chipSizeFromPixels);
    for (QLineEdit* edit : {focalEdit_, pixelEdit_, pixelWidthEdit_, pixelHeightEdit_})
        connect(edit, &QLineEdit::editingFinished, this, &TIndexForm::chipSizeFromPixels);
    // Chip width and height compute the field of view when editing finishes. The event filter
    // watches them for typed digits.
    for (QLineEdit* edit : {widthEdit_, heightEdit_}) {
        connect(edit, &QLineEdit::editingFinished, this, &TIndexForm::computeFieldOfView);
        edit->installEventFilter(this);
    }
    connect(fitsButton_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, fitsButton_->text(), QString(),
                                                          IndexText(IndexWizardTexts::FitsFileFilter));
        if (!path.isEmpty())
            RetrieveFromFits(path);
    });
    // The popup's actions follow the current row and each model reset.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TIndexForm::updatePopup);
    connect(model_, &QAbstractItemModel::modelReset, this, &TIndexForm::updatePopup);
    // Refreshes the actions first, then opens the popup at the click, mapped from viewport
    // coordinates.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        updatePopup();
        popup_->popup(grid_->viewport()->mapToGlobal(pos));
    });
    connect(downloadAction_, &QAction::triggered, this, &TIndexForm::downloadSeriesClick);
    connect(deleteAction_, &QAction::triggered, this, &TIndexForm::deleteSeriesClick);
    connect(openFolderAction_, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(settings_.IndexFolder)); });
    connect(installButton_, &QPushButton::clicked, this, &TIndexForm::installClick);
    connect(abortButton_, &QPushButton::clicked, this, [this] {
        if (job_)
            job_->Abort();
    });
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(linkButton_, &QPushButton::clicked, this, &TIndexForm::linkSystemClick);
}

void TIndexForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // Runs once, on the first show that the program causes. A spontaneous show, such as restoring
    // from minimised, does nothing.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    installButton_->setEnabled(false);
    abortButton_->hide();
    progressBar_->hide();
    // When the catalogue cannot be loaded, the calculator keeps its empty fields.
    if (!openCatalogue())
        return;
    // When the stored focal length or pixel size differs from 1000 and 7.4, both are filled in and
    // focus goes to the pixel width. Otherwise focus starts at the focal length.
    if (settings_.FocalLength != 1000 || settings_.PixelSize != 7.4) {
        focalEdit_->setText(QString::number(settings_.FocalLength));
        pixelEdit_->setText(OpticsText(settings_.PixelSize));
        pixelWidthEdit_->setFocus();
    } else {
        focalEdit_->setFocus();
    }
    showSystemPackages();
}

void TIndexForm::closeEvent(QCloseEvent* event)
{
    // The window stays until a running installation has stopped.
    if (job_ && job_->Running()) {
        // Abort is requested and this close is ignored. A later close succeeds once the job is no
        // longer running.
        job_->Abort();
        event->ignore();
        return;
    }
    TFormBase::closeEvent(event);
}

bool TIndexForm::eventFilter(QObject* watched, QEvent* event)
{
    // A chip size typed by hand is not to be overwritten from the pixel counts.
    if ((watched == widthEdit_ || watched == heightEdit_) && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Only a single typed digit counts; keys such as arrows or Backspace carry no digit text.
        // Clearing the pixel counts emits textChanged, which recomputes from the hand-typed size.
        // The event is still passed on, so the digit is typed.
        if (text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9'
            && (!pixelWidthEdit_->text().isEmpty() || !pixelHeightEdit_->text().isEmpty())) {
            pixelWidthEdit_->clear();
            pixelHeightEdit_->clear();
        }
    }
    return TFormBase::eventFilter(watched, event);
}

bool TIndexForm::openCatalogue()
{
    // Remembers the current row so that it can be selected again after the reload.
    const int current = grid_->currentIndex().row();
    if (catalogue_.Load(settings_).Failed()) {
        model_->SetRows({});
        if (ShowIndexMessage(IndexWizardTexts::IndexTableNotFound) == MsgResult::Yes) {
            updateRequested_ = true;
            // Queued, so the dialog closes from the event loop after the current call chain has
            // returned, for example after showEvent has finished.
            QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
    model_->SetRows(catalogue_.Rows());
    model_->SetRange(calc_.Range);
    // The old row is restored only if it still exists in the reloaded model.
    if (current >= 0 && current < model_->rowCount())
        grid_->setCurrentIndex(model_->index(current, 0));
    updatePopup();
    return true;
}

void TIndexForm::showCalculator()
{
    // The blockers stop these setText calls from emitting textChanged, which would start
    // chipSizeFromPixels again.
    const QSignalBlocker a(widthEdit_), b(heightEdit_);
    widthEdit_->setText(calc_.ChipWidth);
    heightEdit_->setText(calc_.ChipHeight);
    widthFovEdit_->setText(calc_.WidthFov);
    heightFovEdit_->setText(calc_.HeightFov);
    for (QLineEdit* out : {widthFovEdit_, heightFovEdit_}) {
        QPalette p = out->palette();
        p.setColor(QPalette::Base, calc_.FovValid ? MoneyGreen : palette().color(QPalette::Button));
        out->setPalette(p);
    }
    model_->SetRange(calc_.Range);
    const bool running = job_ && job_->Running();
    // Installing needs the calculator's consent and no job running.
    installButton_->setEnabled(calc_.InstallEnabled() && !running);
    installButton_->setText(calc_.InstallCaption());
    showSystemPackages();
}

void TIndexForm::chipSizeFromPixels()
{
    // calculating_ stops recursion when showCalculator, or the field-of-view code, changes edits
    // that are connected back to this slot.
    if (calculating_)
        return;
    calculating_ = true;
    calc_.Focal = focalEdit_->text();
    calc_.Pixel = pixelEdit_->text();
    calc_.PixelWidth = pixelWidthEdit_->text();
    calc_.PixelHeight = pixelHeightEdit_->text();
    calc_.ChipWidth = widthEdit_->text();
    calc_.ChipHeight = heightEdit_->text();
    // Takes all six inputs, so the chip size can come from the pixel counts times the pixel size.
    calc_.ChipSizeFromPixels(catalogue_.Rows());
    showCalculator();
    calculating_ = false;
}

void TIndexForm::computeFieldOfView()
{
    if (calculating_)
        return;
    calculating_ = true;
    calc_.Focal = focalEdit_->text();
    calc_.ChipWidth = widthEdit_->text();
    calc_.ChipHeight = heightEdit_->text();
    // Uses only the focal length and the chip size. It runs after the chip size is typed or after
    // the catalogue changes.
    calc_.ComputeFieldOfView(catalogue_.Rows());
    showCalculator();
    calculating_ = false;
}

void TIndexForm::RetrieveFromFits(const QString& path)
{
    QFile file(path);
    TFitsHeaderScan scan;
    if (file.open(QIODevice::ReadOnly))
        scan = ScanFitsHeader(file);
    // Reports an insufficient header when the file cannot be opened, the header's end is missing,
    // the values are invalid, or the binning is not positive.
    if (!file.isOpen() || !scan.EndSeen || !scan.ValuesValid() || scan.Binning <= 0) {
        ShowIndexMessage(IndexWizardTexts::HeaderInsufficient);
        return;
    }
    calculating_ = true;
    calc_.Focal = focalEdit_->text();
    // Converts to unbinned figures. For example, with binning 2, a pixel size of 9 and a 1000 ×
    // 800 image, it passes 4.5 and 2000 × 1600.
    calc_.TakeFitsOptics(scan.PixelSize / scan.Binning, scan.ImageWidth * scan.Binning,
                         scan.ImageHeight * scan.Binning, catalogue_.Rows());
    {
        const QSignalBlocker a(pixelEdit_), b(pixelWidthEdit_), c(pixelHeightEdit_);
        pixelEdit_->setText(calc_.Pixel);
        pixelWidthEdit_->setText(calc_.PixelWidth);
        pixelHeightEdit_->setText(calc_.PixelHeight);
    }
    showCalculator();
    calculating_ = false;
}

void TIndexForm::updatePopup()
{
    const TIndexSeries* s = model_->Series(grid_->currentIndex().row());
    const bool running = job_ && job_->Running();
    // Download needs a series with missing local files; Delete needs at least one local file. Both
    // are off while a job runs, and both are off when no row is current, because Series then gives
    // null.
    downloadAction_->setEnabled(s && s->LocalNumFiles < s->NumFiles && !running);
    deleteAction_->setEnabled(s && s->LocalNumFiles > 0 && !running);
}

// Without a download server the system's packages supply the index files.
void TIndexForm::showSystemPackages()
{
    // The link button appears only when there is no server address. The advice label appears only
    // when there is also a range to advise on.
    const bool noServer = IndexServerAddress(settings_).isEmpty();
    linkButton_->setVisible(noServer);
    systemLabel_->setVisible(noServer && calc_.Range.IsSet());
    if (!noServer || !calc_.Range.IsSet())
        return;
    // Carriage returns in the advice become line breaks for the label.
    systemLabel_->setText(SystemIndexAdvice(catalogue_.Rows(), calc_.Range).replace(u'\r', u'\n'));
}

void TIndexForm::linkSystemClick()
{
    // Links the system files, reports how many are linked, then reloads the catalogue and
    // recomputes the field of view so the range reflects them.
    LinkSystemIndexFiles(settings_);
    ShowIndexMessage(IndexWizardTexts::SystemIndexesLinked, QStringLiteral("Count"), QString::number(LinkedSystemIndexFiles(settings_)));
    openCatalogue();
    computeFieldOfView();
}

void TIndexForm::installClick()
{
    // Installs the calculator's whole range.
    installRange(calc_.Range.First, calc_.Range.Last, calc_.Range.Missing);
}

void TIndexForm::downloadSeriesClick()
{
    const TIndexSeries* s = model_->Series(grid_->currentIndex().row());
    if (!s || s->LocalNumFiles >= s->NumFiles)
        return;
    // The series is copied first, because openCatalogue resets the model's rows, after which s
    // need not be valid.
    const TIndexSeries series = *s;
    openCatalogue();
    singleSeries_ = true;
    installRange(series.OrderId, series.OrderId, series.Missing());
    // When no job was started (no server, refusal or a job already running), the single-series
    // mark is cleared again.
    if (!job_)
        singleSeries_ = false;
}

void TIndexForm::installRange(int first, int last, int missing)
{
    // Only one job at a time. A second click while a job runs does nothing.
    if (job_ && job_->Running())
        return;
    const TExpected<QUrl> address = DownloadBaseUrl(IndexServerAddress(settings_));
    const QString reason = address.Error();
    const QUrl base = address.ValueOr({});
    // Without a usable base address, the system-package advice is shown if there is any, and
    // otherwise the reason from DownloadBaseUrl.
    if (base.isEmpty()) {
        const QString text = systemLabel_->text().isEmpty() ? reason : systemLabel_->text();
        AppMessageBox(text, IndexCaption(IndexWizardTexts::ConfirmInstall), MsgFlags::IconInformation);
        return;
    }
    if (ShowIndexMessage(IndexWizardTexts::ConfirmInstall, QStringLiteral("NumFiles"), QString::number(missing)) != MsgResult::Yes)
        return;
    // The network manager is made on the first install and reused by later jobs.
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    job_ = new TIndexInstallJob(*network_, base, settings_.IndexFolder, this);
    // The version reporter is made once and kept in noService_; service_ points at it for every
    // later job.
    if (!service_) {
        noService_ = MakeVersionReporter(*network_, ServiceAddressOf(settings_), settings_.StatisticsConsent == 1);
        service_ = noService_.get();
    }
    job_->SetServiceClient(service_, &settings_);
    connect(job_, &TIndexInstallJob::labelChanged, progressLabel_, &QLabel::setText);
    connect(job_, &TIndexInstallJob::transferStarted, this, [this](qint64 expected) {
        // Progress is counted in KiB to fit an int: 5,000,000 expected bytes give a range of
        // 5000000 / 1024 + 1 = 4883. An unknown size (0 or less) gives the range 0 to 0, which
        // QProgressBar shows as busy.
        progressBar_->setRange(0, expected > 0 ? int(qMin<qint64>(expected / 1024 + 1, INT_MAX)) : 0);
        progressBar_->setValue(0);
        progressBar_->show();
        installButton_->setEnabled(false);
    });
    connect(job_, &TIndexInstallJob::transferProgress, this, [this](qint64 received) {
        // The value is capped at the bar's maximum, so a transfer larger than announced stops at
        // full.
        progressBar_->setValue(int(qMin<qint64>(received / 1024, progressBar_->maximum())));
    });
    connect(job_, &TIndexInstallJob::transferEnded, this, [this] {
        progressBar_->setValue(0);
        progressBar_->hide();
    });
    connect(job_, &TIndexInstallJob::catalogueChanged, this, [this] { openCatalogue(); });
    // The boxes open from the event loop, after the job's own step: never inside its work.
    connect(job_, &TIndexInstallJob::archiveFailed, this, [](const QString& file, const QString& message) {
        // When the message is just the InstallFailed text filled in with the file name, it gets
        // that message's caption; any other message gets none.
        const bool empty = message == FillPlaceholder(IndexText(IndexWizardTexts::InstallFailed), QStringLiteral("FileName"), file);
        AppMessageBox(message, empty ? IndexCaption(IndexWizardTexts::InstallFailed) : QString(), MsgFlags::IconError);
    }, Qt::QueuedConnection);
    // Captures the job that this connection belongs to. A queued finished signal from an older
    // job, arriving after a new job has started, is ignored.
    connect(job_, &TIndexInstallJob::finished, this, [this, job = job_] {
        if (job == job_)
            installFinished();
    }, Qt::QueuedConnection);
    installButton_->hide();
    exitButton_->hide();
    abortButton_->show();
    updatePopup();
    job_->Start(catalogue_.Rows(), first, last, missing);
}

void TIndexForm::installFinished()
{
    // Reads Aborted before the job is released. deleteLater frees it from the event loop, after
    // this queued slot has returned.
    const bool aborted = job_->Aborted();
    job_->deleteLater();
    // job_ is cleared before openCatalogue and updatePopup, so they see no running job and enable
    // the actions again.
    job_ = nullptr;
    openCatalogue();
    if (singleSeries_) {
        singleSeries_ = false;
    }
    computeFieldOfView();
    abortButton_->hide();
    installButton_->show();
    exitButton_->show();
    // After any installation, Exit is relabelled with the index texts' "done" caption.
    exitButton_->setText(IndexText(IndexWizardTexts::DoneButton));
    progressLabel_->clear();
    updatePopup();
    ShowIndexMessage(aborted ? IndexWizardTexts::InstallStopped : IndexWizardTexts::InstallComplete);
}

void TIndexForm::deleteSeriesClick()
{
    const TIndexSeries* s = model_->Series(grid_->currentIndex().row());
    // Nothing happens without a current series or without a Yes.
    if (!s || ShowIndexMessage(IndexWizardTexts::ConfirmRemove) != MsgResult::Yes)
        return;
    // The catalogue and the field of view are refreshed only when some file was actually removed.
    if (RemoveSeriesFiles(*s, settings_.IndexFolder) > 0) {
        openCatalogue();
        computeFieldOfView();
    }
}

// Runs the wizard modally. Returns true only when the catalogue was missing and the user asked for
// an update, which is also when the form closes itself.
bool ShowIndexWizard(const TProgramSettings& settings, QWidget* parent, bool serviceOptions)
{
    bool updateRequested = false;
    TIndexForm form(parent, updateRequested, serviceOptions, settings);
    form.exec();
    return updateRequested;
}
