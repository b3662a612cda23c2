#pragma once
// The solves of one running Orvane: jobs start in the order they were asked for, at most
// as many at once as the machine has cores, each in a work folder of its own. The solve of
// the user (interactive) uses <SolverRoot>temp, the folder the windows show; the others
// use temp/1, temp/2, ... with the same file names.
#include "solver/Solver.h"

#include <QList>
#include <QObject>

class TSolveQueue : public QObject {
    Q_OBJECT
public:
    // maxRunning 0: as many as the machine has cores. Settings and log are not owned.
    TSolveQueue(const TProgramSettings& settings, TSolveLog* log, int maxRunning = 0,
                QObject* parent = nullptr);

    // Where the jobs that are not the user's work: <base>/1, <base>/2, ...; by default
    // <SolverRoot>temp. A program that runs beside another Orvane gives its own.
    void SetWorkFolderBase(const QString& base) { base_ = base; }

    // A new job for the request, started now or when its turn comes. The queue owns it and
    // deletes it (later) after its Finished signal; connect to that signal right away.
    TSolver* Submit(const TSolveRequest& request, bool interactive = false);
    // Stops one job, running or still waiting (a waiting one ends with status 7 at once).
    void Stop(TSolver* job);
    void StopAll();

    int RunningCount() const { return int(running_.size()); }
    int WaitingCount() const { return int(waiting_.size()); }
    int MaxRunning() const { return maxRunning_; }

signals:
    void jobFinished(TSolver* job, const TSolverOutput& output);
    // No job runs or waits any more.
    void idle();

private:
    struct TWaiting {
        TSolver* Job;
        TSolveRequest Request;
        bool Interactive;
    };
    void StartWaiting();
    QString FreeWorkFolder(bool interactive) const;
    void OnFinished(TSolver* job, const TSolverOutput& output);

    const TProgramSettings& settings_;
    TSolveLog* log_;
    int maxRunning_;
    QString base_;
    QList<TWaiting> waiting_;
    QList<TSolver*> running_;
};
