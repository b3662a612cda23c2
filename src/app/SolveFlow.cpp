/*
 * Drives one solve from its submission to the solve queue through everything that follows the
 * solver's answer: asking the user, an installation with one repeat, writing the result file and
 * synchronising the mount. Two fields gate every entry point: state_ holds where the flow stands
 * and waiting_ holds which outside answer it expects, so late or duplicate answers are dropped.
 * Questions, failures, notices and finished are queued through Later onto the event loop instead
 * of being emitted inside the step. Submit runs at most twice, because repeated_ blocks a further
 * repeat. End sets Done and queues finished once.
 */
#include "app/SolveFlow.h"
#include "app/FlowStep.h"

#include "app/CommandLine.h"
#include "app/MainTexts.h"
#include "app/SolveOutcome.h"
#include "devices/Mount.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QTextStream>

TSolveFlow::TSolveFlow(TProgramSettings& settings, TSolveQueue& queue, TMount& mount,
                       const TSolveFlowRequest& request, QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue), mount_(mount), request_(request)
{
}

void TSolveFlow::Later(std::function<void()> step)
{
    RunLater(this, std::move(step));
}

void TSolveFlow::Start()
{
    // Only an idle flow starts, so a second Start, or a Start after Stop, does nothing.
    if (state_ != State::Idle)
        return;
    // The path stays in end_.Result until OnSolved replaces the whole result with the solver's
    // output.
    end_.Result.FileName = request_.Path;
    Submit();
}

void TSolveFlow::Submit()
{
    state_ = State::Solving;
    TSolveRequest request;
    request.File = request_.Path;
    request.PixelOverride = request_.PixelOverride;
    request.FocalOverride = request_.FocalOverride;
    request.Near = request_.Near;
    // Nobody is asked in a command-line run: the header's focal length stands.
    request.FocalLengthAnswer = request_.Interactive() ? 0 : MsgResult::Yes;
    request.DebugCommandLine = request_.DebugCommandLine;
    request.ProgressText = request_.ProgressText;
    TSolver* job = queue_.Submit(request, true);
    job_ = job;
    connect(job, &TSolver::progress, this, &TSolveFlow::progress);
    connect(job, &TSolver::focalLengthQuestion, this, [this](const QString& text) {
        if (state_ != State::Solving)
            return;
        waiting_ = Waiting::FocalLength;
        emit focalLengthQuestion(text);
    });
    connect(job, &TSolver::finished, this, [this, job](const TSolverOutput& result) {
        // The job_ check drops the output of a job that is no longer this flow's, as after a
        // repeat; the state check drops it once Stop or End has moved the flow on.
        if (job_ != job || state_ != State::Solving)
            return;
        LogFile = job->SolverLogFile;
        WcsLines = job->WcsLines;
        LastFov = job->LastFov;
        ShownCommand = job->ShownCommand;
        job_ = nullptr;
        OnSolved(result);
    });
    // Told at once: whoever started the flow can stop the job from now on.
    emit jobStarted(job);
}

void TSolveFlow::AnswerFocalLength(int answer)
{
    // An answer counts only while a focal-length question is out, and waiting_ is cleared first,
    // so a second answer is not forwarded.
    if (waiting_ != Waiting::FocalLength)
        return;
    waiting_ = Waiting::Nothing;
    if (job_)
        job_->AnswerFocalLength(answer);
}

void TSolveFlow::Stop()
{
    switch (state_) {
    case State::Idle:
        state_ = State::Done;
        // No job ran, so the end reports a cancellation without any solver output.
        end_.Result.Status = SolveStatus::Cancelled;
        end_.Result.Message = QStringLiteral("Process stopped by the user");
        Later([this] { emit finished(end_); });
        return;
    case State::Solving:
        // The job ends with status 7 and the flow goes on from there.
        waiting_ = Waiting::Nothing;
        if (job_)
            queue_.Stop(job_);
        return;
    case State::Asking:
    case State::Installing:
        waiting_ = Waiting::Nothing;
        End();
        return;
    case State::Syncing:
    case State::Done:
        return;
    }
}

void TSolveFlow::OnSolved(const TSolverOutput& r)
{
    end_.Result = r;
    // The setting takes the field of view only from a solved run that reported a positive one.
    if (r.IsSolved() && LastFov > 0)
        settings_.LastFov = LastFov;
    emit solveEnded(r);
    // What only a window can offer comes first: the index wizard, the solver package.
    if (r.Status == SolveStatus::NoIndexFiles && request_.Interactive() && !repeated_) {
        waiting_ = Waiting::IndexQuestion;
        return Ask(MainWindowTexts::IndexesNotFound.KeyText(), MsgFlags::YesNo | MsgFlags::IconQuestion);
    }
    if (r.Status == SolveStatus::SolverMissing && !repeated_) {
        state_ = State::Installing;
        waiting_ = Waiting::Install;
        Later([this] {
            // Stop or End may come before the event loop runs this step; they clear waiting_, and
            // then no installation is requested.
            if (waiting_ == Waiting::Install)
                emit installWanted();
        });
        return;
    }
    // Everything else is the outcome's, as every mode reports it.
    const TOutcomeReport report = ReportOutcome(r);
    if (report.Answer == TAnswer::Error) {
        Report(r.Status, report.Reason);
        return End();
    }
    if (report.Answer == TAnswer::None)
        return End();
    // A result file that cannot be written is only told; the flow still goes on to the
    // synchronisation.
    if (!request_.ResultFile.isEmpty() && !WriteOutcomeFile(request_.ResultFile, r))
        Tell("Cannot write the result file " + request_.ResultFile);
    // Only a user's request that synchronises here, with a mount configured, goes on to a
    // synchronisation.
    if (!request_.FromUser || !request_.SyncHere || settings_.Mount.isEmpty())
        return End();
    if (request_.SyncWithoutAsking || request_.CommandMode == CommandMode::SolveCamera)
        return Sync();
    // A command-line mode asks nobody, so it ends without synchronising.
    if (!request_.Interactive())
        return End();
    waiting_ = Waiting::SyncQuestion;
    return Ask(MainWindowTexts::ConfirmSync.KeyText(), MsgFlags::YesNo | MsgFlags::IconQuestion);
}

void TSolveFlow::Ask(const QString& key, int flags)
{
    state_ = State::Asking;
    Later([this, key, flags] {
        // The question is dropped if the flow left Asking before the event loop got to it.
        if (state_ == State::Asking)
            emit question(key, flags);
    });
}

void TSolveFlow::Answer(int answer)
{
    if (state_ != State::Asking)
        return;
    const Waiting was = waiting_;
    waiting_ = Waiting::Nothing;
    switch (was) {
    case Waiting::SyncQuestion:
        if (answer == MsgResult::Yes)
            return Sync();
        return End();
    case Waiting::IndexQuestion:
        if (answer == MsgResult::Yes) {
            state_ = State::Installing;
            waiting_ = Waiting::Wizard;
            emit indexWizardWanted();
            return;
        }
        // The user declined the wizard, so the index failure held back in OnSolved is reported
        // now.
        Report(end_.Result.Status, ReportOutcome(end_.Result).Reason);
        return End();
    default:
        return;
    }
}

void TSolveFlow::WizardDone()
{
    if (waiting_ != Waiting::Wizard)
        return;
    waiting_ = Waiting::Nothing;
    // The wizard closed without index files in the folder: the original failure stands and nothing
    // is repeated.
    if (!IndexFilesInFolder(settings_.IndexFolder)) {
        Report(end_.Result.Status, ReportOutcome(end_.Result).Reason);
        return End();
    }
    // Once more, with the same result file: the caller gets the answer of the repeat.
    repeated_ = true;
    Submit();
}

void TSolveFlow::InstallDone(bool ok, const QString& reason)
{
    if (waiting_ != Waiting::Install)
        return;
    waiting_ = Waiting::Nothing;
    if (!ok) {
        // No second attempt: the reason is told and the flow ends.
        QString text = end_.Result.Message;
        if (!reason.isEmpty())
            text += QLatin1Char('\r') + reason;
        end_.Result.Message = text;
        Report(end_.Result.Status, text);
        return End();
    }
    repeated_ = true;
    Submit();
}

void TSolveFlow::Report(SolveStatus status, const QString& text)
{
    // Failed is set even when the file takes the failure, so the end always shows that a failure
    // was reported.
    end_.Failed = true;
    if (!request_.ResultFile.isEmpty()) {
        if (!WriteSolveFailureFile(request_.ResultFile, text))
            Tell("Cannot write the result file " + request_.ResultFile);
        return;
    }
    // An empty box text means the status needs no box.
    if (const QString shown = SolveFailureBoxText(status, text); !shown.isEmpty())
        Tell(shown);
}

void TSolveFlow::Tell(const QString& text)
{
    Later([this, text] { emit failureToShow(text); });
}

void TSolveFlow::Sync()
{
    state_ = State::Syncing;
    // The mount answers later, so the callback only acts through a guarded pointer and while the
    // flow is still syncing.
    QPointer<TSolveFlow> self(this);
    mount_.SyncTo(end_.Result.RightAscension, end_.Result.Declination, [self](bool ok) {
        if (!self || self->state_ != State::Syncing)
            return;
        self->end_.Synced = ok;
        // A successful camera-mode sync asks the program to close; otherwise a confirmation is
        // shown only when automatic synchronisation is off.
        if (ok && self->request_.CommandMode == CommandMode::SolveCamera)
            self->end_.CloseProgram = true;
        else if (ok && !self->settings_.AutoSyncMount)
            self->Later([self] { emit self->notice(MainWindowTexts::SyncDone.KeyText()); });
        self->End();
    });
}

void TSolveFlow::End()
{
    // Stop, Answer and the other steps can all reach End, so this return keeps finished to a
    // single emission.
    if (state_ == State::Done)
        return;
    state_ = State::Done;
    waiting_ = Waiting::Nothing;
    Later([this] { emit finished(end_); });
}
