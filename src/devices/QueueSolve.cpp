#include "devices/QueueSolve.h"

#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QTimer>

TSolveFunction SolveThroughQueue(TSolveQueue& queue, TProgramSettings& settings,
                                 TQueueSolveOptions options)
{
    return [&queue, &settings, options](const QString& image, bool near,
                                        std::function<void(const TSolverOutput&)> done) {
        TSolveRequest request;
        request.File = image;
        request.Near = near;
        if (near) {
            request.NearRA = settings.NearRA;
            request.NearDec = settings.NearDec;
            request.NearRadius = settings.NearRadius;
        }
        request.FocalLengthAnswer = options.FocalLengthAnswer;
        TSolver* job = queue.Submit(request, options.Interactive);
        // The job is a child of the queue; the watch dies with it.
        auto* watch = new QTimer(job);
        watch->setInterval(options.AbortPollMs);
        QObject::connect(watch, &QTimer::timeout, job, [&queue, &settings, job, watch] {
            if (!settings.AbortRequested)
                return;
            watch->stop();
            queue.Stop(job);
        });
        watch->start();
        QObject::connect(job, &TSolver::Finished, job,
                         [&settings, job, watch, done](const TSolverOutput& output) {
            watch->stop();
            if (output.Status == 1 && job->LastFov > 0)
                settings.LastFov = job->LastFov;
            if (done)
                done(output);
        });
    };
}
