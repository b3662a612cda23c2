/*
 * Runs a plate-solving batch over the files of one folder and shows one row per file in a sortable
 * grid. The chosen folder is stored in the settings and listed by the batch flow into rows, which
 * the files model exposes through a sort proxy. Start hands the listed rows to the flow, and the
 * flow's progress and finished signals drive the status panel and the buttons. Start and Abort
 * swap places while the flow runs. Closing the window during a run stops the flow first, and the
 * window closes only once the flow reports finished.
 */
#include "ui/app/BatchForm.h"

#include "settings/SettingsStore.h"

#include "app/BatchFilesModel.h"
#include "app/BatchFlow.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/controls/DataGrid.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow SelectFolder{tkPanel, "SelFold", "Select folder", ""};
// The placeholders in these texts are filled case-insensitively with QString::replace in RunBatch,
// OnProgress and OnFinished.
const TTextRow BatchProgress{tkPanel, "BatchProg",
    "<Done> of <Files> files done - <FileName>: <Progress>", ""};
const TTextRow BatchEnded{tkPanel, "BatchEnd", "<Solved> of <Files> files solved", ""};
const TTextRow BatchStopped{tkPanel, "BatchStop", "Stopped: <Solved> of <Files> files solved", ""};
const TTextRow FolderWentAway{tkMessage, "FoldGone",
    "The folder <Folder> went away during the analysis.\r"
    "The files solved before are kept in the list and in the log.", "Warning"};
const TTextRow FolderNotListed{tkMessage, "FoldNotRd",
    "The folder <Folder> cannot be listed:\r<Reason>", "Error"};

}  // namespace

namespace {

template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Sorts as the model's values do, but a file without solution has no number to sort by:
// those rows stay at the end whichever way a number column is sorted.
class TBatchSortProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Number columns put solved files before unsolved ones in either direction. Ascending,
    // lessThan(solved, unsolved) returns leftSolved, which is true, so the solved row comes first.
    // Descending, Qt calls lessThan with the pair reversed: lessThan(unsolved, solved) returns
    // rightSolved, also true, so the solved row still comes first. Only rows with the same solved
    // state reach the base comparison, and file names always sort plainly.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        if (left.column() != TBatchFilesModel::FileName) {
            const bool leftSolved = solved(left);
            const bool rightSolved = solved(right);
            if (leftSolved != rightSolved)
                return sortOrder() == Qt::AscendingOrder ? leftSolved : rightSolved;
        }
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    static bool solved(const QModelIndex& index)
    {
        // The solved state is read from the Solved column of the same row, whichever column is
        // being sorted.
        return index.sibling(index.row(), TBatchFilesModel::Solved).data(Qt::EditRole).toBool();
    }
};

}  // namespace

TBatchForm::TBatchForm(QWidget* owner, TSettingsStore& store, TSolveQueue& queue)
    : TFormBase(store.Values(), owner), store_(store), queue_(queue)
{
    const TProgramSettings& settings = store.Values();
    setObjectName(QStringLiteral("BatchForm"));
    setWindowTitle(QStringLiteral("Sequence analysis"));
    setModal(true);
    flow_ = new TBatchFlow(settings, queue_, this);
    // The model takes the angle mode and the sexagesimal switch from the settings as they are when
    // the window is built.
    model_ = new TBatchFilesModel(*flow_, settings.AngleMode, settings.AngleSexagesimal, this);
    proxy_ = new TBatchSortProxy(this);
    proxy_->setSourceModel(model_);

    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    dirEdit_ = named(new QLineEdit(this), "DirEdit");
    dirEdit_->setReadOnly(true);
    open_ = named(new QPushButton(QStringLiteral("..."), this), "OpenFileButton");
    open_->setFixedWidth(32);
    folderRow->addWidget(dirEdit_, 1);
    folderRow->addWidget(open_);
    layout->addLayout(folderRow);

    auto* actionRow = new QHBoxLayout;
    // The abort button takes the start button's place while the batch runs.
    start_ = named(new QPushButton(QStringLiteral("Start astrometric analysis"), this), "StartButton");
    abort_ = named(new QPushButton(QStringLiteral("Abort "), this), "AbortButton");
    sexagesimal_ = named(new QRadioButton(QStringLiteral("Sexagesimal"), this), "RGSexagesimal");
    decimal_ = named(new QRadioButton(QStringLiteral("Decimal"), this), "RGDecimal");
    sexagesimal_->setChecked(true);
    // The grid's corner exports too; this button says that the list can be exported.
    export_ = named(new QPushButton(QStringLiteral("Export to spreadsheet..."), this), "ExportButton");
    actionRow->addWidget(start_);
    actionRow->addWidget(abort_);
    actionRow->addStretch(1);
    actionRow->addWidget(export_);
    actionRow->addWidget(sexagesimal_);
    actionRow->addWidget(decimal_);
    layout->addLayout(actionRow);

    grid_ = named(new TDataGrid(this), "DBFiles");
    grid_->CanExport = true;
    grid_->setModel(proxy_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each row is the font's line height plus 6 pixels.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    layout->addWidget(grid_, 1);

    panSBar_ = named(new QLabel(this), "PanSBar");
    panSBar_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(panSBar_);

    // Start and Abort both stay hidden until a folder has been listed. RunBatch shows Start after
    // a successful listing.
    start_->hide();
    abort_->hide();
    // Because sexagesimal is checked above, this first call hides the decimal degree columns.
    ShowColumns();
    grid_->setColumnWidth(TBatchFilesModel::FileName, 250);
    for (int c : {TBatchFilesModel::DesRA, TBatchFilesModel::DesDec, TBatchFilesModel::DesRADec,
                  TBatchFilesModel::DesDecDec})
        grid_->setColumnWidth(c, 110);
    for (int c : {TBatchFilesModel::DesRotation, TBatchFilesModel::FocalLength,
                  TBatchFilesModel::DesPixel, TBatchFilesModel::Width, TBatchFilesModel::Height})
        grid_->setColumnWidth(c, 70);
    resize(920, 480);

    connect(open_, &QPushButton::clicked, this, &TBatchForm::OpenFileButtonClick);
    connect(start_, &QPushButton::clicked, this, &TBatchForm::StartButtonClick);
    connect(abort_, &QPushButton::clicked, this, &TBatchForm::AbortButtonClick);
    connect(export_, &QPushButton::clicked, grid_, &TDataGrid::Export);
    connect(sexagesimal_, &QRadioButton::clicked, this, &TBatchForm::ShowColumns);
    connect(decimal_, &QRadioButton::clicked, this, &TBatchForm::ShowColumns);
    connect(flow_, &TBatchFlow::finished, this, &TBatchForm::OnFinished);
    connect(flow_, &TBatchFlow::progress, this, &TBatchForm::OnProgress);
}

TBatchForm::~TBatchForm() = default;

void TBatchForm::RegisterDynTexts()
{
    AddDynText(SelectFolder);
    AddDynText(BatchProgress);
    AddDynText(BatchEnded);
    AddDynText(BatchStopped);
    AddDynText(FolderWentAway);
    AddDynText(FolderNotListed);
}

QString TBatchForm::StatusText() const
{
    return panSBar_->text();
}

void TBatchForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    // Only a show requested by the program resets the panel. The saved folder is listed again at
    // once with TSender::None, so a listing failure is reported in the panel rather than in a box.
    // A flow that is still running is left alone.
    abort_->hide();
    dirEdit_->setText(Settings().BatchDir);
    if (!dirEdit_->text().isEmpty() && !flow_->IsRunning())
        RunBatch(TSender::None);
}

void TBatchForm::OpenFileButtonClick()
{
    RunBatch(TSender::Browse);
}

void TBatchForm::StartButtonClick()
{
    RunBatch(TSender::Start);
}

void TBatchForm::AbortButtonClick()
{
    flow_->Stop();
}

// Example: Browse returns "/data/m31/", which becomes "/data/m31", is saved as BatchDir and
// listed. Start is then shown but not pressed. A later Start with listed_ true skips the listing
// and runs the flow at once. A Start after a failed listing lists again first and runs only if
// that succeeds.
void TBatchForm::RunBatch(TSender sender)
{
    if (flow_->IsRunning())
        return;
    QString folder = dirEdit_->text();
    if (sender == TSender::Browse) {
        const QString title = GetDynText(SelectFolder);
        // FolderChooser, when set, replaces the folder dialog. An empty result means the choice
        // was cancelled and nothing changes.
        folder = FolderChooser ? FolderChooser(title, folder)
                               : QFileDialog::getExistingDirectory(this, title, folder);
        if (folder.isEmpty())
            return;
    }
    // A trailing slash is dropped unless the folder is the root "/" alone, whose size is 1.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The folder is stored before it is listed, so even a folder that cannot be listed is the one
    // shown now and restored at the next show.
    store_.Change([folder](TProgramSettings& s) { s.BatchDir = folder; });
    dirEdit_->setText(folder);

    if (!listed_ || sender != TSender::Start) {
        listed_ = flow_->List(folder);
        if (!listed_) {
            start_->hide();
            panSBar_->setText(flow_->Error());
            // Said in a box when the user chose the folder; at opening the panel says it.
            if (sender != TSender::None)
                AppMessageBox(GetDynText(FolderNotListed)
                                  .replace(QStringLiteral("<Folder>"), folder, Qt::CaseInsensitive)
                                  .replace(QStringLiteral("<Reason>"), flow_->Error(), Qt::CaseInsensitive),
                              QStringLiteral("Error"), MsgFlags::IconError);
            return;
        }
        // After a successful listing, the first row through the proxy becomes current.
        grid_->setCurrentIndex(proxy_->index(0, 0));
        panSBar_->clear();
        start_->show();
        if (sender != TSender::Start)
            return;
    }
    // The buttons are swapped before the flow starts, and OnFinished swaps them back.
    SetRunning(true);
    flow_->Start();
}

void TBatchForm::SetRunning(bool running)
{
    open_->setEnabled(!running);
    start_->setVisible(!running);
    abort_->setVisible(running);
}

void TBatchForm::OnProgress(int index, const QString& text)
{
    const QList<TBatchRow>& rows = flow_->Rows();
    // A progress index outside the current rows is ignored.
    if (index < 0 || index >= rows.size())
        return;
    panSBar_->setText(GetDynText(BatchProgress)
                          .replace(QStringLiteral("<Done>"), QString::number(flow_->Done()), Qt::CaseInsensitive)
                          .replace(QStringLiteral("<Files>"), QString::number(rows.size()), Qt::CaseInsensitive)
                          .replace(QStringLiteral("<FileName>"), rows.at(index).FileName, Qt::CaseInsensitive)
                          .replace(QStringLiteral("<Progress>"), text, Qt::CaseInsensitive));
}

void TBatchForm::OnFinished()
{
    // Solved files are counted from the rows themselves. With 12 files and 9 solved, the panel
    // reads "9 of 12 files solved", or after Abort, "Stopped: 9 of 12 files solved".
    int solved = 0;
    for (const TBatchRow& row : flow_->Rows())
        solved += row.Solved() ? 1 : 0;
    const QString key = flow_->Stopped() ? BatchStopped.KeyText() : BatchEnded.KeyText();
    panSBar_->setText(Text(key)
                          .replace(QStringLiteral("<Solved>"), QString::number(solved), Qt::CaseInsensitive)
                          .replace(QStringLiteral("<Files>"), QString::number(flow_->Rows().size()),
                                   Qt::CaseInsensitive));
    // After a stop, the first row is made current again.
    if (flow_->Stopped())
        grid_->setCurrentIndex(proxy_->index(0, 0));
    SetRunning(false);
    // batchEnded is emitted before any close, so listeners learn of the end even when the window
    // closes right after.
    emit batchEnded();
    // A close requested during the run is carried out here. closeAfterStop_ is cleared first, and
    // since the flow no longer runs, closeEvent lets the window close. The vanished-folder warning
    // is skipped in that case.
    if (closeAfterStop_) {
        closeAfterStop_ = false;
        close();
        return;
    }
    if (flow_->FolderVanished())
        ShowDynMessage(FolderWentAway, MsgFlags::IconWarning);
}

// Columns up to Height are shown and every later column is hidden. Of the degree columns, DesRA
// and DesDec show in sexagesimal mode, and DesRADec and DesDecDec show in decimal mode.
void TBatchForm::ShowColumns()
{
    const bool decimal = decimal_->isChecked();
    for (int c = 0; c < TBatchFilesModel::ColumnCount; ++c) {
        bool shown = c <= TBatchFilesModel::Height;
        if (c == TBatchFilesModel::DesRA || c == TBatchFilesModel::DesDec)
            shown = !decimal;
        if (c == TBatchFilesModel::DesRADec || c == TBatchFilesModel::DesDecDec)
            shown = decimal;
        grid_->setColumnHidden(c, !shown);
    }
}

void TBatchForm::reject()
{
    // Closing while the batch runs stops it first; the window closes when it has ended.
    if (flow_->IsRunning()) {
        closeAfterStop_ = true;
        flow_->Stop();
        return;
    }
    TFormBase::reject();
}

// The window's close button takes the same path as reject. While the flow runs, the close is
// refused and the flow is told to stop, and OnFinished closes the window once the flow has ended.
void TBatchForm::closeEvent(QCloseEvent* event)
{
    if (flow_->IsRunning()) {
        closeAfterStop_ = true;
        flow_->Stop();
        event->ignore();
        return;
    }
    TFormBase::closeEvent(event);
}
