#include "app/BatchFlow.h"

#include "app/SolveOutcome.h"
#include "app/StoppedSolvers.h"
#include "astro/AngleText.h"
#include "db/Database.h"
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
    connect(stoppedSolvers_, &TStoppedSolvers::allEnded, this, &TBatchFlow::OnSolversGone);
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

QString TBatchFlow::Path(int index) const
{
    return folder_ + QLatin1Char('/') + rows_.at(index).FileName;
}

bool TBatchFlow::List(const QString& folder)
{
    if (state_ != State::Idle)
        return false;
    error_.clear();
    folderVanished_ = false;
    rows_.clear();
    jobs_.clear();
    ended_.clear();
    folder_ = folder;
    if (folder_.size() > 1 && folder_.endsWith(QLatin1Char('/')))
        folder_.chop(1);
    const QDir dir(folder_);
    if (folder_.isEmpty() || !dir.exists()) {
        error_ = QStringLiteral("The folder %1 does not exist.").arg(folder_);
        emit listed();
        return false;
    }
    if (!QFileInfo(folder_).isReadable()) {
        error_ = QStringLiteral("The folder %1 cannot be read.").arg(folder_);
        emit listed();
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
        ended_.append(false);
    }
    FillFromLog();
    emit listed();
    return true;
}

void TBatchFlow::FillFromLog()
{
    group_ = 0;
    // Stored solutions are answers only where the settings allow the log's answers.
    if (settings_.IgnoreSolverLog)
        return;
    for (int i = 0; i < rows_.size(); ++i)
        if (FillRow(i))
            emit rowChanged(i);
}

bool TBatchFlow::FillRow(int index)
{
    try {
        TDatabase db(settings_.DatabasePath());
        const std::optional<TStoredSolution> stored = db.FindStoredSolution(Path(index));
        // Only a solution that gives a place on the sky is an answer.
        if (!stored || stored->Row.RightAscension == 0 || stored->Row.Declination == 0)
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

// ---- the events ---------------------------------------------------------------------------

void TBatchFlow::Start()
{
    if (state_ != State::Idle)
        return;
    state_ = State::Solving;
    stopped_ = false;
    folderVanished_ = false;
    group_ = 0;
    focalHint_ = 0;
    guide_.reset();
    next_ = 0;
    open_ = 0;
    done_ = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        rows_[i].Status = SolveStatus::Started;
        rows_[i].Origin = TSolveOrigin::Nothing;
        rows_[i].Message.clear();
        ended_[i] = false;
    }
    // Always later, also for an empty list, as for a batch that ran.
    QMetaObject::invokeMethod(this, [this] {
        if (state_ == State::Solving)
            StartMore();
    }, Qt::QueuedConnection);
}

void TBatchFlow::Stop()
{
    switch (state_) {
    case State::Idle:
    case State::Stopping:
        return;
    case State::Solving:
        break;
    }
    state_ = State::Stopping;
    stopped_ = true;
    for (TSolver* job : jobs_) {
        if (!job)
            continue;
        if (job->IsRunning() && !job->WorkFolder.isEmpty())
            stoppedSolvers_->Add(job->WorkFolder);
        queue_.Stop(job);  // its end comes back through OnJobEnded
    }
    // The files never started are stopped too: they keep only what the listing showed.
    for (int i = next_; i < rows_.size(); ++i) {
        rows_[i].Status = SolveStatus::Cancelled;
        rows_[i].Message = QStringLiteral("Process stopped by the user");
    }
    next_ = int(rows_.size());
    EndWhenClear();
}

void TBatchFlow::OnJobEnded(int index, const TSolverOutput& output)
{
    if (index < 0 || index >= rows_.size() || state_ == State::Idle)
        return;
    jobs_[index] = nullptr;
    --open_;
    ++done_;
    RecordOutcome(index, output);
    emit rowChanged(index);
    switch (state_) {
    case State::Solving:
        if (rows_.at(index).Solved() && !guide_)
            TakeGuide(rows_.at(index));
        StartMore();
        return;
    case State::Stopping:
        EndWhenClear();
        return;
    case State::Idle:
        return;
    }
}

void TBatchFlow::OnSolversGone()
{
    if (state_ == State::Idle)
        return;
    state_ = State::Idle;
    emit finished();
}

// ---- the steps ----------------------------------------------------------------------------

void TBatchFlow::StartMore()
{
    // Until a file is solved the rest wait for the guide its answer gives: while the first
    // file runs only the first and the second run; once the first has ended unsolved, one
    // file at a time, so that each file not yet started gets the first solution there is.
    const int atOnce = queue_.MaxRunning();
    int limit = atOnce;
    if (!guide_ && !rows_.isEmpty())
        limit = ended_.at(0) ? 1 : qMin(atOnce, 2);
    while (state_ == State::Solving && next_ < rows_.size() && open_ < limit)
        Submit(next_++);
    EndWhenClear();
}

void TBatchFlow::EndWhenClear()
{
    if (open_ > 0 || (state_ == State::Solving && next_ < rows_.size()))
        return;
    stoppedSolvers_->WhenAllEnded();
}

void TBatchFlow::TakeGuide(const TBatchRow& row)
{
    guide_ = TNearHint{row.Log.Row.RightAscension, row.Log.Row.Declination, NearRadiusDegrees};
    focalHint_ = row.Log.Row.FocalLength;
}

TSolveRequest TBatchFlow::RequestFor(int index) const
{
    TSolveRequest request;
    request.File = Path(index);
    // The first file is searched blind; the rest around the guide, or the session's hint.
    if (index > 0)
        request.Near = guide_ ? guide_ : sessionHint_;
    if (request.Near && request.Near->Radius <= 0)
        request.Near.reset();
    request.FocalOverride = focalHint_;
    // Nobody is asked while the batch runs: the header's focal length is the image's own.
    request.FocalLengthAnswer = MsgResult::Yes;
    return request;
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

    TSolver* job = queue_.Submit(RequestFor(index));
    jobs_[index] = job;
    connect(job, &TSolver::finished, this,
            [this, index](const TSolverOutput& output) { OnJobEnded(index, output); });
    connect(job, &TSolver::progress, this, [this, index](const QString& text) { emit progress(index, text); });
}

void TBatchFlow::EndRow(int index, SolveStatus status, const QString& message)
{
    // Reported later on the event loop, like a job that ended.
    TSolverOutput output;
    output.Status = status;
    output.Message = message;
    output.FileName = Path(index);
    QMetaObject::invokeMethod(this, [this, index, output] { OnJobEnded(index, output); },
                              Qt::QueuedConnection);
}

void TBatchFlow::RecordOutcome(int index, const TSolverOutput& output)
{
    TBatchRow& row = rows_[index];
    ended_[index] = true;
    row.Status = output.Status;
    row.Origin = output.Origin;
    row.Message.clear();
    const bool folderThere = QFileInfo(folder_).isDir();
    if (!folderThere)
        folderVanished_ = true;
    if (output.HasPosition()) {
        // This run's answer (its solver's, or the log's where allowed): the stored row
        // gives its id and group; without one (the folder went, the database is busy) the
        // answer itself fills the row.
        if (!FillRow(index)) {
            row.Log = {};
            TSolveLogRow& r = row.Log.Row;
            r.FileName = output.FileName;
            r.Solved = true;
            r.FocalLength = output.FocalLength;
            r.PixelSize = output.PixelSize;
            r.SolvedTime = output.SolvedTime;
            r.CoordType = output.CoordType;
            r.RightAscension = output.RightAscension;
            r.Declination = output.Declination;
            r.Rotation = output.Rotation;
            r.Scale = output.Scale;
            r.Width = output.Width;
            r.Height = output.Height;
            r.FOVWidth = output.FOVWidth;
            r.FOVHeight = output.FOVHeight;
            r.NearFailed = output.NearFailed;
        }
        return;
    }
    // Never an earlier solution: the log answers only what this run asked it.
    row.Log = {};
    row.Message = folderThere || output.Status == SolveStatus::FileNotFound
                      ? BatchRowReason(output)
                      : QStringLiteral("The folder %1 went away while %2 was solved: %3")
                            .arg(folder_, row.FileName, BatchRowReason(output));
}
