/*
 * Turns the solve queue into a solve function: each call submits one job with the given hint,
 * copies a solved job's field size into the settings, and returns a stop function bound to that
 * job.
 */
#include "devices/QueueSolve.h"

#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QPointer>

TSolveFunction SolveThroughQueue(TSolveQueue& queue, TProgramSettings& settings,
                                 TQueueSolveOptions options)
{
    return [&queue, &settings, options](const QString& image, const std::optional<TNearHint>& hint,
                                        std::function<void(const TSolverOutput&)> done) -> TSolveStop {
        TSolveRequest request;
        request.File = image;
        request.Near = hint;
        request.FocalLengthAnswer = options.FocalLengthAnswer;
        TSolver* job = queue.Submit(request, options.Interactive);
        // The job is also the connection's context, so the handler goes away with the job once the
        // queue deletes it.
        QObject::connect(job, &TSolver::finished, job,
                         [&settings, job, done](const TSolverOutput& output) {
            // A failed solve, or a field size of 0 or less, leaves the earlier LastFov in place.
            if (output.IsSolved() && job->LastFov > 0)
                settings.LastFov = job->LastFov;
            if (done)
                done(output);
        });
        // The queue deletes the job after its end; a late stop finds nothing to stop.
        QPointer<TSolver> running(job);
        return [&queue, running] {
            if (running)
                queue.Stop(running.data());
        };
    };
}
