#pragma once
// The uploads of the Astrometry.net web API and their solves. Every upload is a job of the
// program's solve queue, like a "/solvefile" caller's: it waits for a free solver, is
// answered from the solve log when the settings allow it, and stops with the queue.
//
// Each job has a folder of its own (<root>/<number>) that holds the image under a name
// made from its content (the SHA-1 of the bytes), never one the client chose, with a
// fixed modification time: the solve log knows an image by name, time and size, so the
// same bytes uploaded again are the same image to it and are answered from the log.
// When the job has ended, the folder also holds wcs.fits and new-image.fits of a solution.
// Submission and job share one number.
#include "platform/Result.h"
#include "webapi/NovaCalibration.h"
#include "webapi/NovaFiles.h"
#include "webapi/NovaRequest.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <optional>

class TProgramSettings;
class TSolveQueue;
class TSolver;
struct TSolverOutput;

struct TNovaJob {
    enum class TState { Solving, Success, Failure };
    int Id = 0;
    QString Folder;
    QString Image;            // the stored upload
    QString OriginalName;     // the client's name for it, reported back only
    TState State = TState::Solving;
    QDateTime Submitted;
    QDateTime Started;        // invalid while it waits for a solver
    QDateTime Finished;
    QString Message;          // why it failed
    bool FromLog = false;
    std::optional<TNovaCalibration> Calibration;
    QString WcsFile;          // of a solved job
    QString NewFitsFile;
};

class TNovaJobs : public QObject {
    Q_OBJECT
public:
    // root: the folder that holds the jobs' folders.
    TNovaJobs(const TProgramSettings& settings, TSolveQueue& queue, const QString& root,
              QObject* parent = nullptr);

    // Stores the image and queues its solve with the upload's options. The job's number, or
    // why not (nothing queued then).
    TExpected<int> Add(const QByteArray& image, const QString& originalName, const QJsonObject& options);
    const TNovaJob* Find(int id) const;
    // Stops every job still waiting or solving (they end as failures).
    void StopAll();
    int Open() const { return int(solvers_.size()); }

signals:
    void jobEnded(int id);

private:
    void OnFinished(int id, TSolver* solver, const TSolverOutput& output);
    void WriteSolution(TNovaJob& job, const QStringList& records, int sourceW, int sourceH);

    const TProgramSettings& settings_;
    TSolveQueue& queue_;
    QString root_;
    int next_ = 1;
    QMap<int, TNovaJob> jobs_;
    QMap<int, QPointer<TSolver>> solvers_;
};
