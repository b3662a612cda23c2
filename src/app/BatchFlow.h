#pragma once
// Solving every image of one folder: the batch behind "Sequence analysis" and
// "orvane /solvefolder".
//
// Listing a folder makes one row per image file (.fit, .fits, .fts, .jpg, .jpeg), in name
// order, and, unless the settings ignore the solve log, fills each row whose file has a
// stored solution, so a folder solved before is shown at once without running the solver.
//
// Solving runs as many files at once as the queue allows, each in its own work folder. The
// first file's answer guides the rest, so while the first runs and nothing is solved at most
// two run: the first and, beside it, the second; once the first has ended unsolved, one at a
// time until a file is solved. The first file that is solved (in whatever order they end)
// gives every file not yet started its position (a near search, 5 degrees around it) and
// its focal length; until then the files after the first search around the session's hint
// (the mount's last position), when there is one. A row is filled from the solve log only
// for a file this run solved or answered from the log where the settings allow it; every
// other row keeps its reason in words. A file that fails never stops the batch. All rows of
// one batch share one solve group: the group a stored row already has, else a new one.
//
// The flow never asks anything while it runs: a FITS header's focal length is kept (the
// capture program wrote it with the image). Stop is honoured in every state: every running
// and waiting job of the batch ends, and Finished follows, once, when their solvers have
// gone.
#include "db/SolveLog.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "solver/NearHint.h"
#include "solver/SolverOutput.h"

#include <optional>

class TProgramSettings;
class TStoppedSolvers;
class TSolveQueue;
class TSolver;
struct TSolveRequest;
struct TSolverOutput;

// One row of the list: the file, the solve-log row shown for it and this run's outcome.
struct TBatchRow {
    int Id = 0;          // 1, 2, 3 ... in folder order
    QString FileName;    // without folder
    // The stored log row shown, with its id, file time and the batch's group; an empty one
    // (Log.Id 0, not solved) while the file has no solution.
    TStoredSolution Log;
    // This run's outcome of the file: the solver's status (Started while not tried), where
    // its answer came from, and why it failed, for rows the batch tried and could not solve.
    SolveStatus Status = SolveStatus::Started;
    TSolveOrigin Origin = TSolveOrigin::Nothing;
    QString Message;
    bool Tried() const { return Status != SolveStatus::Started; }
    bool Solved() const { return Log.Row.Solved; }
};

// The display texts of a solved log row; empty for a row without solution.
namespace BatchTexts {
QString RaSexagesimal(const TSolveLogRow& row);   // DesRA
QString DecSexagesimal(const TSolveLogRow& row);  // DesDec
QString RaDecimal(const TSolveLogRow& row);       // DesRADec
QString DecDecimal(const TSolveLogRow& row);      // DesDecDec
QString Rotation(const TSolveLogRow& row, int angleMode, bool sexagesimal);  // DesRotation
QString Pixel(const TSolveLogRow& row);           // DesPixel
QString FovWidth(const TSolveLogRow& row);        // DesFOVW
QString FovHeight(const TSolveLogRow& row);       // DesFOVH
}  // namespace BatchTexts

// True for the extensions a batch lists (letter case ignored).
bool IsBatchImage(const QString& fileName);

class TBatchFlow : public QObject {
    Q_OBJECT
public:
    // Idle: listed or not, nothing runs. Solving: jobs run or wait. Stopping: every job was
    // told to stop; Finished follows once their solvers have gone.
    enum class State { Idle, Solving, Stopping };

    // The queue runs the jobs (it may serve others too: the batch stops only its own).
    TBatchFlow(const TProgramSettings& settings, TSolveQueue& queue, QObject* parent = nullptr);
    ~TBatchFlow() override;

    // The session's hint: where the files after the first search until one is solved
    // (none: blind).
    void SetSessionHint(const std::optional<TNearHint>& hint) { sessionHint_ = hint; }

    // Lists the folder anew and fills the rows that have stored solutions. False (rows
    // empty) when the folder cannot be read; Error() says why.
    bool List(const QString& folder);
    // Fills the listed rows from the log again (a second listing keeps the list).
    void FillFromLog();
    // Solves every listed row; Finished follows, also at once for an empty list.
    void Start();
    // Ends every job of the batch; Finished follows when their solvers have gone.
    void Stop();

    State CurrentState() const { return state_; }
    bool IsRunning() const { return state_ != State::Idle; }
    bool Stopped() const { return stopped_; }
    const QString& Folder() const { return folder_; }
    const QList<TBatchRow>& Rows() const { return rows_; }
    int GroupId() const { return group_; }
    int Done() const { return done_; }
    // True for a row whose outcome this run has (solved, answered or failed).
    bool Ended(int index) const { return index >= 0 && index < ended_.size() && ended_.at(index); }
    QString Error() const { return error_; }
    // Set when the folder went away while the batch ran.
    bool FolderVanished() const { return folderVanished_; }

signals:
    void listed();
    void rowChanged(int index);
    // The solver's progress text of a row's job ("Work in progress... 12.3").
    void progress(int index, const QString& text);
    void finished();

private:
    // The events, one handler each.
    void OnJobEnded(int index, const TSolverOutput& output);
    void OnSolversGone();

    void StartMore();
    void Submit(int index);
    TSolveRequest RequestFor(int index) const;
    void TakeGuide(const TBatchRow& row);
    void RecordOutcome(int index, const TSolverOutput& output);
    // Fills a row from its stored solution; true when there is one.
    bool FillRow(int index);
    void EndRow(int index, SolveStatus status, const QString& message);
    void EndWhenClear();
    QString Path(int index) const;

    const TProgramSettings& settings_;
    TSolveQueue& queue_;
    State state_ = State::Idle;
    QString folder_;
    QList<TBatchRow> rows_;
    QList<TSolver*> jobs_;           // by row; nullptr when the row has no job now
    QList<bool> ended_;              // by row: this run has its outcome
    TStoppedSolvers* stoppedSolvers_ = nullptr;
    int group_ = 0;
    std::optional<TNearHint> sessionHint_;
    // What the first solved file of this run gives the files not yet started.
    std::optional<TNearHint> guide_;
    int focalHint_ = 0;
    int next_ = 0;                   // the next row to start
    int open_ = 0;                   // jobs submitted and not ended
    int done_ = 0;
    bool stopped_ = false;
    bool folderVanished_ = false;
    QString error_;
};
