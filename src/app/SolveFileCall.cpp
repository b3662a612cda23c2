/*
 * Carries one /solvefile request from its result path to its result file. Start refuses an
 * unusable path and removes an earlier result. It writes an error result at once for bad optics or
 * a refused image; otherwise it submits a job to the solve queue, and OnSolved writes the outcome
 * file. Every path ends in Finish, which emits done once, from the event loop. CallerLeft makes
 * Start or OnSolved finish without writing a file.
 */
#include "app/SolveFileCall.h"

#include "app/MainTexts.h"
#include "app/SolveOutcome.h"
#include "db/Database.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolvePrecheck.h"
#include "solver/SolveQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool noSolvedImages(const TProgramSettings& settings)
{
    try {
        TDatabase db(settings.DatabasePath());
        // A database that cannot be opened or read counts as having solved images, so no assistant
        // is offered.
        return db.NoSolvedImages();
    } catch (const TDatabaseError&) {
        return false;
    }
}

// The first line of a file, read no further than a result file's first line can be.
QByteArray firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(64).trimmed();
}

}  // namespace

QString AbsolutePath(const QString& path, const QString& workingFolder)
{
    // An empty path stays empty. Example: "../out.txt" from /home/u/work becomes /home/u/out.txt.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path));
}

QString ResultPathRefusal(const QString& image, const QString& result)
{
    const QFileInfo target(result);
    const QFileInfo source(image);
    // Canonical paths are compared only when both files exist, since a missing file has none;
    // otherwise the absolute paths are compared.
    const bool sameFile = target.exists() && source.exists()
        ? target.canonicalFilePath() == source.canonicalFilePath()
        : target.absoluteFilePath() == source.absoluteFilePath();
    if (sameFile)
        return "The result file " + result + " is the image itself: nothing is written.";
    // A dangling symlink is caught by isSymLink and then refused, as is a folder, since neither is
    // a file.
    if (target.exists() || target.isSymLink()) {
        const QByteArray line = firstLine(result);
        if (!target.isFile() || !IsResultFileFirstLine(QString::fromUtf8(line)))
            return "The result file " + result +
                   " already exists and is not a result file of Orvane: it is left as it is "
                   "and nothing is written.";
    }
    return {};
}

TResult RemoveEarlierResult(const QString& result)
{
    const QFileInfo info(result);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(result);
    if (file.remove())
        return {};
    return TResult::Failure("The earlier result file " + result + " cannot be removed (" + file.errorString() +
                            "): nothing is solved, so it is not taken for this run's answer.");
}

QString SolveFileArgumentProblem(const QStringList& args)
{
    double focal = 0, pixel = 0;
    // Index 3 holds the focal length and 4 the pixel size; absent ones stay 0.
    if (args.size() > 3)
        ParseFixedArgument(args.at(3), focal);
    if (args.size() > 4)
        ParseFixedArgument(args.at(4), pixel);
    return OpticsArgumentProblem(focal, pixel);
}

TSolveFileCall::TSolveFileCall(TProgramSettings& settings, TSolveQueue& queue,
                               const TCommandLine& command, TTell tell, bool interactive,
                               QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue), command_(command),
      tell_(std::move(tell)), interactive_(interactive)
{
}

QString TSolveFileCall::Status() const
{
    const QString name = QFileInfo(command_.CommandFile).fileName();
    const qint64 seconds = since_.isValid() ? since_.elapsed() / 1000 : 0;
    // A job that exists but is not running still waits in the queue; no job means before the
    // submit or after the end.
    if (job_ && job_->IsRunning())
        return QStringLiteral("Orvane: solving %1 (%2 s)").arg(name).arg(seconds);
    if (job_)
        return QStringLiteral("Orvane: %1 waits for a free solver (%2 s)").arg(name).arg(seconds);
    return QStringLiteral("Orvane: %1 (%2 s)").arg(name).arg(seconds);
}

void TSolveFileCall::Say(const QString& text)
{
    tell_(text, QString(), MsgFlags::IconError);
}

void TSolveFileCall::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    // Queued, so done never reaches its receiver from inside Start or OnSolved and the receiver
    // may delete this call; finished_ makes later calls do nothing.
    QMetaObject::invokeMethod(this, &TSolveFileCall::done, Qt::QueuedConnection);
}

void TSolveFileCall::Start()
{
    // Started first so Status counts from here even when the request is refused.
    since_.start();
    // A caller that left while its call waited (for the instance's start, say) is owed
    // nothing: no solver runs for it and none of its files is touched.
    if (callerLeft_)
        return Finish();
    const QString& result = command_.CommandOutput;
    if (const QString refusal = ResultPathRefusal(command_.CommandFile, result); !refusal.isEmpty()) {
        Say(refusal);
        return Finish();
    }
    if (const TResult removed = RemoveEarlierResult(result); removed.Failed()) {
        Say(removed.Error());
        return Finish();
    }
    const QString folder = QFileInfo(result).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        tell_(MainText(MainWindowTexts::OutputFolderNotFound).replace(QLatin1String("<FileName>"), folder, Qt::CaseInsensitive),
              MainCaption(MainWindowTexts::OutputFolderNotFound), MsgFlags::IconError);
        return Finish();
    }
    // What needs no solver is answered now, not after a wait for a free one.
    QString problem = argumentProblem_.isEmpty()
                          ? OpticsArgumentProblem(command_.CommandFocal, command_.CommandPixel)
                          : argumentProblem_;
    SolveStatus status = SolveStatus::SolverError;
    // The image is checked in any case, but an argument problem wins and is reported with the
    // solver-error status.
    if (const TPrecheck check = CheckImageBeforeSolving(command_.CommandFile); problem.isEmpty() && check.Refused()) {
        problem = check.Message;
        status = check.Status;
    }
    if (!problem.isEmpty()) {
        // The refusal is written as the result file; resultWritten_ records whether that worked.
        resultWritten_ = ReportSolveFailure(status, problem, result, tell_);
        if (!resultWritten_)
            Say("Cannot write the result file " + result);
        return Finish();
    }

    TSolveRequest request;
    request.File = command_.CommandFile;
    request.FocalOverride = command_.CommandFocal;
    request.PixelOverride = command_.CommandPixel;
    request.Near = command_.NearHint();
    // Nobody can be asked: a FITS header's focal length was written with the image by the
    // program that took it, so it is kept.
    request.FocalLengthAnswer = MsgResult::Yes;
    request.ProgressText = MainText(MainWindowTexts::WorkInProgress);
    // job_ is kept so Stop and Status reach the queued or running job.
    job_ = queue_.Submit(request, interactive_);
    connect(job_, &TSolver::finished, this, &TSolveFileCall::OnSolved);
}

void TSolveFileCall::Stop()
{
    if (job_)
        queue_.Stop(job_);
}

void TSolveFileCall::CallerLeft()
{
    callerLeft_ = true;
    Stop();
}

void TSolveFileCall::OnSolved(const TSolverOutput& r)
{
    // Cleared first so Stop and Status no longer refer to the ended job.
    job_ = nullptr;
    const QString& resultFile = command_.CommandOutput;
    if (callerLeft_)
        return Finish();  // nobody reads an answer now; a file would only mislead later
    // The larger side of the field of view is kept, only for a solve with a positive width.
    if (r.IsSolved() && r.FOVWidth > 0)
        settings_.LastFov = qMax(r.FOVWidth, r.FOVHeight);
    const TOutcomeReport report = ReportOutcome(r);
    switch (report.Answer) {
    case TAnswer::None:
        // The earlier result file was removed in Start, so writing nothing here leaves the caller
        // no file to mistake for an answer.
        Say("The solve of " + command_.CommandFile + " was stopped: no result file written.");
        break;
    case TAnswer::Error:
        // Nobody can be asked to start the index wizard: the reason says how to get them.
        if (r.Status == SolveStatus::NoIndexFiles)
            Say(report.Reason);
        // An error also gets a result file, written like a success.
        [[fallthrough]];
    case TAnswer::Ok:
        // Counted as written only when the write reports success and a regular file stands at the
        // path.
        resultWritten_ = WriteOutcomeFile(resultFile, r) && QFileInfo(resultFile).isFile();
        if (!resultWritten_)
            Say("Cannot write the result file " + resultFile);
        break;
    }
    // The offer goes to the caller as a yes/no message; its answer is not used here.
    if (report.Answer == TAnswer::Error && noSolvedImages(settings_))
        tell_(MainText(MainWindowTexts::OfferSettingsAssistant), MainCaption(MainWindowTexts::OfferSettingsAssistant),
              MsgFlags::YesNo | MsgFlags::IconInformation);
    Finish();
}
