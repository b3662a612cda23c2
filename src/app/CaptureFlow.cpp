/*
 * Runs a capture-and-solve job and turns its end into one TCaptureFlowEnd. The job is given a
 * solve function; each call creates a TSolveFlow owned by this object and passes the flow's result
 * back through the job's callback. Stop sets stopped_ before telling the job, so a solve flow
 * created after that is stopped at once instead of started. The finished signal is emitted at most
 * once, guarded by finished_.
 */
#include "app/CaptureFlow.h"

#include "app/CommandLine.h"
#include "app/MainTexts.h"
#include "settings/ProgramSettings.h"

TCaptureFlow::TCaptureFlow(TProgramSettings& settings, TSolveQueue& queue, TCamera& camera,
                           TMount& mount, const TCaptureFlowRequest& request, QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue), mount_(mount), request_(request)
{
    // The returned stop function holds a QPointer, so calling it after the flow is deleted does
    // nothing.
    const TSolveFunction solve = [this](const QString& image, const std::optional<TNearHint>& hint,
                                        std::function<void(const TSolverOutput&)> done) -> TSolveStop {
        TSolveFlowRequest r;
        r.Path = image;
        r.FromUser = true;
        r.SyncHere = false;  // the job synchronises
        r.CommandMode = request_.CommandMode;
        r.ProgressText = request_.ProgressText;
        r.Near = hint;
        auto* flow = new TSolveFlow(settings_, queue_, mount_, r, this);
        solveFlow_ = flow;
        connect(flow, &TSolveFlow::finished, this, [flow, done](const TSolveFlowEnd& end) {
            // Deletion is deferred because the flow is still inside its own signal.
            flow->deleteLater();
            done(end.Result);
        });
        emit solveFlowStarted(flow);
        // A stop that came before this solve began still reaches the new flow.
        if (stopped_)
            flow->Stop();
        else
            flow->Start();
        return [running = QPointer<TSolveFlow>(flow)] {
            if (running)
                running->Stop();
        };
    };
    job_ = new TCaptureSolveJob(settings_, camera, mount_, solve, this);
    connect(job_, &TCaptureSolveJob::stageChanged, this, [this](TCaptureSolveJob::Stage stage) {
        stage_ = stage;
        emit stageChanged(stage);
    });
    connect(job_, &TCaptureSolveJob::finished, this, [this](TCaptureSolveJob::Outcome outcome) {
        // A second finish from the job is ignored.
        if (finished_)
            return;
        finished_ = true;
        TCaptureFlowEnd end;
        end.Outcome = outcome;
        end.Result = job_->Result();
        end.Stopped = stopped_;
        // A camera failure is shown only when the user did not stop the flow and there is text to
        // show.
        if (outcome == TCaptureSolveJob::Outcome::CameraFailed && !stopped_ && !job_->FailureText.isEmpty())
            emit failureToShow(job_->FailureText);
        if (outcome == TCaptureSolveJob::Outcome::Synced) {
            // In the SolveCamera command mode a sync ends the program; otherwise a notice is shown
            // only when the mount is not synced automatically.
            if (request_.CommandMode == CommandMode::SolveCamera)
                end.CloseProgram = true;
            else if (!settings_.AutoSyncMount)
                emit notice(MainWindowTexts::SyncDone.KeyText());
        }
        emit finished(end);
    });
}

void TCaptureFlow::Start()
{
    job_->Start(request_.Sync, request_.Near);
}

void TCaptureFlow::Stop()
{
    stopped_ = true;
    // The job stops whatever stage it is in: the exposure, the solve flow (through its stop
    // function), or the sync not yet sent.
    job_->Stop();
}
