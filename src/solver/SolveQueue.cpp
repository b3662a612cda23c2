/*
 * Runs solve jobs in the order they were submitted, with at most maxRunning_ running at once.
 * Submit creates the job, parks it in waiting_ and schedules StartWaiting on the event loop.
 * StartWaiting moves jobs into running_, giving each one a work folder that no running job holds.
 * OnFinished drops the job, forwards its output, deletes it later and fills the freed slot.
 */
#include "solver/SolveQueue.h"

#include "settings/ProgramSettings.h"

#include <QThread>

TSolveQueue::TSolveQueue(const TProgramSettings& settings, TSolveLog* log, int maxRunning,
                         QObject* parent)
    : QObject(parent), settings_(settings), log_(log),
      maxRunning_(maxRunning > 0 ? maxRunning : qMax(1, QThread::idealThreadCount()))
{
}

TSolver* TSolveQueue::Submit(const TSolveRequest& request, bool interactive)
{
    auto* job = new TSolver(settings_, log_, this);
    connect(job, &TSolver::finished, this,
            [this, job](const TSolverOutput& output) { OnFinished(job, output); });
    waiting_.append({job, request, interactive});
    // Started from the event loop, so the caller can connect to the job first.
    QMetaObject::invokeMethod(this, &TSolveQueue::StartWaiting, Qt::QueuedConnection);
    return job;
}

QString TSolveQueue::FreeWorkFolder(bool interactive) const
{
    const QString base = settings_.SolverRoot + "temp";
    const QString jobBase = base_.isEmpty() ? base : base_;
    const auto taken = [this](const QString& folder) {
        for (const TSolver* job : running_)
            if (job->WorkFolder == folder)
                return true;
        return false;
    };
    // Only an interactive job gets the base folder. If another job already holds it, this job
    // takes a numbered folder like the rest.
    if (interactive && !taken(base))
        return base;
    // This always ends, since n running jobs can hold at most n folders. With /1 and /2 taken, /3
    // is returned.
    for (int n = 1;; ++n) {
        const QString folder = jobBase + '/' + QString::number(n);
        if (!taken(folder))
            return folder;
    }
}

void TSolveQueue::StartWaiting()
{
    while (!waiting_.isEmpty() && running_.size() < maxRunning_) {
        const TWaiting next = waiting_.takeFirst();
        next.Job->SetWorkFolder(FreeWorkFolder(next.Interactive));
        running_.append(next.Job);
        next.Job->Start(next.Request);
    }
}

void TSolveQueue::Stop(TSolver* job)
{
    for (qsizetype i = 0; i < waiting_.size(); ++i) {
        if (waiting_[i].Job == job) {
            const TWaiting w = waiting_.takeAt(i);
            // The job is kept in running_ so OnFinished's removeOne finds it, and idle waits for
            // its queued finished signal.
            running_.append(job);  // until its Finished arrives
            job->EndUnstarted(w.Request);
            return;
        }
    }
    job->Stop();
}

void TSolveQueue::StopAll()
{
    while (!waiting_.isEmpty())
        Stop(waiting_.first().Job);
    for (TSolver* job : QList<TSolver*>(running_))
        job->Stop();
}

void TSolveQueue::OnFinished(TSolver* job, const TSolverOutput& output)
{
    running_.removeOne(job);
    emit jobFinished(job, output);
    job->deleteLater();
    // The freed slot is refilled before the idle check, so idle fires only when nothing runs or
    // waits.
    StartWaiting();
    if (running_.isEmpty() && waiting_.isEmpty())
        emit idle();
}
