#include "app/BatchFlow.h"

#include "app/StoppedSolvers.h"
#include "astro/AngleText.h"
#include "db/DMGenerale.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The rest of a batch searches this far around the first file's solution.
constexpr double NearRadiusDegrees = 5;

QString decimalText(double value)
{
    return QString::asprintf("%4.6f", value).trimmed();
}

}  // namespace

namespace BatchTexts {

QString RaSexagesimal(const TSolveLogRow& row)
{
    return row.Solved ? DegToHMS(row.RightAscension, QString(), QStringLiteral("::")) : QString();
}

QString DecSexagesimal(const TSolveLogRow& row)
{
    return row.Solved ? DegToDMS(row.Declination, QString(), QStringLiteral("::"), true, false)
                      : QString();
}

QString RaDecimal(const TSolveLogRow& row)
{
    return row.Solved ? decimalText(row.RightAscension) : QString();
}

QString DecDecimal(const TSolveLogRow& row)
{
    if (!row.Solved)
        return QString();
    // A negative value keeps its own "-".
    return (row.Declination >= 0 ? QStringLiteral("+") : QString()) + decimalText(row.Declination);
}

QString Rotation(const TSolveLogRow& row, int angleMode, bool sexagesimal)
{
    return row.Solved ? FormatAngle(angleMode, sexagesimal, row.Rotation) : QString();
}

QString Pixel(const TSolveLogRow& row)
{
    if (!row.Solved)
        return QString();
    QString text = QString::asprintf("%4.2f", row.PixelSize).trimmed();
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString FovWidth(const TSolveLogRow& row)
{
    return row.Solved && row.FOVWidth != 0 ? QString::number(row.FOVWidth) + QStringLiteral(" '")
                                           : QString();
}

QString FovHeight(const TSolveLogRow& row)
{
    return row.Solved && row.FOVHeight != 0 ? QString::number(row.FOVHeight) + QStringLiteral(" '")
                                            : QString();
}

}  // namespace BatchTexts

bool IsBatchImage(const QString& fileName)
{
    static const QStringList extensions = {QStringLiteral("fit"), QStringLiteral("fits"),
                                           QStringLiteral("fts"), QStringLiteral("jpg"),
                                           QStringLiteral("jpeg")};
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

TBatchFlow::TBatchFlow(const TProgramSettings& settings, TSolveQueue& queue, QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue)
{
    stoppedSolvers_ = new TStoppedSolvers(this);
    connect(stoppedSolvers_, &TStoppedSolvers::AllEnded, this, &TBatchFlow::Finish);
}

TBatchFlow::~TBatchFlow()
{
    // A batch closed while it runs leaves no job behind.
    for (TSolver* job : jobs_)
        if (job) {
            job->disconnect(this);
            queue_.Stop(job);
        }
}

void TBatchFlow::SetStartHint(double ra, double dec, double radius)
{
    startRA_ = ra;
    startDec_ = dec;
    startRadius_ = radius;
}

QString TBatchFlow::Path(int index) const
{
    return folder_ + QLatin1Char('/') + rows_.at(index).FileName;
}

bool TBatchFlow::List(const QString& folder)
{
    if (running_)
        return false;
    error_.clear();
    folderVanished_ = false;
    rows_.clear();
    jobs_.clear();
    folder_ = folder;
    if (folder_.size() > 1 && folder_.endsWith(QLatin1Char('/')))
        folder_.chop(1);
    const QDir dir(folder_);
    if (folder_.isEmpty() || !dir.exists()) {
        error_ = QStringLiteral("The folder %1 does not exist.").arg(folder_);
        emit Listed();
        return false;
    }
    if (!QFileInfo(folder_).isReadable()) {
        error_ = QStringLiteral("The folder %1 cannot be read.").arg(folder_);
        emit Listed();
        return false;
    }
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (!IsBatchImage(name))
            continue;
        TBatchRow row;
        row.Id = int(rows_.size()) + 1;
        row.FileName = name;
        rows_.append(row);
        jobs_.append(nullptr);
    }
    FillFromLog();
    emit Listed();
    return true;
}

void TBatchFlow::FillFromLog()
{
    group_ = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (FillRow(i))
            emit RowChanged(i);
}

bool TBatchFlow::FillRow(int index)
{
    try {
        TDMGenerale db(settings_.DatabasePath());
        const std::optional<TStoredSolution> stored = db.FindStoredSolution(Path(index));
        if (!stored)
            return false;
        if (group_ == 0)
            group_ = stored->IdGroup != 0 ? stored->IdGroup : db.NewSolveGroup();
        TBatchRow& row = rows_[index];
        row.Log = *stored;
        row.Log.IdGroup = group_;
        if (stored->IdGroup != group_)
            db.SetSolveGroup(stored->Id, group_);
        return true;
    } catch (const TDatabaseError&) {
        // The row stays as it was; the file's own solve is in the log all the same.
        return false;
    }
}

void TBatchFlow::Start()
{
    if (running_)
        return;
    running_ = true;
    stopped_ = false;
    folderVanished_ = false;
    group_ = 0;
    focalHint_ = 0;
    nearRA_ = startRA_;
    nearDec_ = startDec_;
    nearRadius_ = startRadius_;
    open_ = 0;
    done_ = 0;
    for (TBatchRow& row : rows_) {
        row.Status = 0;
        row.Message.clear();
    }
    if (rows_.isEmpty()) {
        // Always later, as for a batch that ran.
        QMetaObject::invokeMethod(this, &TBatchFlow::FinishWhenClear, Qt::QueuedConnection);
        return;
    }
    // The first file alone: its solution guides the rest.
    Submit(0);
}

void TBatchFlow::StartRest()
{
    for (int i = 1; i < rows_.size() && !stopped_; ++i)
        Submit(i);
    if (open_ == 0)
        FinishWhenClear();
}

void TBatchFlow::Submit(int index)
{
    const QString path = Path(index);
    const QFileInfo info(path);
    ++open_;
    // What the solver could only report in its own words is said plainly here.
    if (!QFileInfo(folder_).isDir()) {
        folderVanished_ = true;
        return EndRow(index, SolveStatus::FileNotFound,
                      QStringLiteral("The folder %1 is no longer there.").arg(folder_));
    }
    if (!info.exists())
        return EndRow(index, SolveStatus::FileNotFound,
                      QStringLiteral("File %1 not found").arg(info.fileName()));
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return EndRow(index, SolveStatus::FileNotFound,
                      QStringLiteral("File %1 cannot be read: %2").arg(info.fileName(), probe.errorString()));
    probe.close();
    if (info.size() == 0)
        return EndRow(index, SolveStatus::InvalidHeader,
                      QStringLiteral("File %1 is empty").arg(info.fileName()));

    TSolveRequest request;
    request.File = path;
    request.Near = index > 0 && nearRadius_ > 0;
    request.NearRA = nearRA_;
    request.NearDec = nearDec_;
    request.NearRadius = nearRadius_;
    request.FocalOverride = focalHint_;
    // Nobody is asked while the batch runs: the header's focal length is the image's own.
    request.FocalLengthAnswer = MsgResult::Yes;
    TSolver* job = queue_.Submit(request);
    jobs_[index] = job;
    connect(job, &TSolver::Finished, this,
            [this, index](const TSolverOutput& output) { OnJobFinished(index, output); });
    connect(job, &TSolver::Progress, this, [this, index](const QString& text) { emit Progress(index, text); });
}

void TBatchFlow::EndRow(int index, int status, const QString& message)
{
    // Reported later on the event loop, like a job that ended.
    TSolverOutput output;
    output.Status = status;
    output.Message = message;
    QMetaObject::invokeMethod(this, [this, index, output] { OnJobFinished(index, output); },
                              Qt::QueuedConnection);
}

void TBatchFlow::OnJobFinished(int index, const TSolverOutput& output)
{
    if (index < 0 || index >= rows_.size())
        return;
    jobs_[index] = nullptr;
    --open_;
    ++done_;
    TBatchRow& row = rows_[index];
    row.Status = output.Status;
    row.Message = output.Status == SolveStatus::Solved ? QString() : output.Message;
    if (!FillRow(index))
        row.Log = {};  // never an earlier solution of a file that has changed since
    if (!QFileInfo(folder_).isDir())
        folderVanished_ = true;
    emit RowChanged(index);

    if (index == 0 && !stopped_) {
        if (row.Solved()) {
            focalHint_ = row.Log.Row.FocalLength;
            nearRA_ = row.Log.Row.RightAscension;
            nearDec_ = row.Log.Row.Declination;
            nearRadius_ = NearRadiusDegrees;
        }
        return StartRest();
    }
    if (open_ == 0)
        FinishWhenClear();
}

void TBatchFlow::Stop()
{
    if (!running_ || stopped_)
        return;
    stopped_ = true;
    for (TSolver* job : jobs_) {
        if (!job)
            continue;
        if (job->IsRunning() && !job->WorkFolder.isEmpty())
            stoppedSolvers_->Add(job->WorkFolder);
        queue_.Stop(job);
    }
    if (open_ == 0)
        FinishWhenClear();
}

void TBatchFlow::FinishWhenClear()
{
    if (running_)
        stoppedSolvers_->WhenAllEnded();
}

void TBatchFlow::Finish()
{
    if (!running_)
        return;
    running_ = false;
    emit Finished();
}
