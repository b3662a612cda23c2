#pragma once
// Solving every image of one folder: the batch behind "Sequence analysis" and
// "orvane /solvefolder".
//
// Listing a folder makes one row per image file (.fit, .fits, .fts, .jpg, .jpeg), in name
// order, and fills each row whose file has a stored solution in the solve log, so a folder
// solved before is shown at once without running the solver. Solving runs the first file
// alone: its solution gives the rest a near hint (5 degrees around it) and its focal length.
// The rest then run as jobs of the solve queue, as many at once as it allows, each in its
// own work folder; each row is filled from the log as its job ends, whatever the order. A
// file that fails never stops the batch. All rows of one batch share one solve group: the
// group a stored row already has, else a new one.
//
// The flow never asks anything while it runs: a FITS header's focal length is kept (the
// capture program wrote it with the image). Stop ends every running and waiting job of the
// batch, then waits until their solvers have gone before Finished.
#include "db/SolveLog.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class TProgramSettings;
class TStoppedSolvers;
class TSolveQueue;
class TSolver;
struct TSolverOutput;

// One row of the list: the file, the solve-log row shown for it and this run's outcome.
struct TBatchRow {
    int Id = 0;          // 1, 2, 3 ... in folder order
    QString FileName;    // without folder
    // The stored log row shown, with its id, file time and the batch's group; an empty one
    // (Log.Id 0, not solved) while the file has no solution.
    TStoredSolution Log;
    // This run's outcome of the file: the solver's status (0 while not tried) and why it
    // failed, for rows the batch tried and could not solve.
    int Status = 0;
    QString Message;
    bool Tried() const { return Status != 0; }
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
    // The queue runs the jobs (it may serve others too: the batch stops only its own).
    TBatchFlow(const TProgramSettings& settings, TSolveQueue& queue, QObject* parent = nullptr);
    ~TBatchFlow() override;

    // The near hint of the first file (degrees; radius 0: none, a blind solve).
    void SetStartHint(double ra, double dec, double radius);

    // Lists the folder anew and fills the rows that have stored solutions. False (rows
    // empty) when the folder cannot be read; Error() says why.
    bool List(const QString& folder);
    // Fills the listed rows from the log again (a second listing keeps the list).
    void FillFromLog();
    // Solves every listed row; Finished follows, also at once for an empty list.
    void Start();
    // Ends every job of the batch; Finished follows when their solvers have gone.
    void Stop();

    bool IsRunning() const { return running_; }
    bool Stopped() const { return stopped_; }
    const QString& Folder() const { return folder_; }
    const QList<TBatchRow>& Rows() const { return rows_; }
    int GroupId() const { return group_; }
    int Done() const { return done_; }
    QString Error() const { return error_; }
    // Set when the folder went away while the batch ran.
    bool FolderVanished() const { return folderVanished_; }

signals:
    void Listed();
    void RowChanged(int index);
    // The solver's progress text of a row's job ("Work in progress... 12.3").
    void Progress(int index, const QString& text);
    void Finished();

private:
    void Submit(int index);
    void OnJobFinished(int index, const TSolverOutput& output);
    // Fills a row from its stored solution; true when there is one.
    bool FillRow(int index);
    void StartRest();
    void FinishWhenClear();
    void Finish();
    void EndRow(int index, int status, const QString& message);
    QString Path(int index) const;

    const TProgramSettings& settings_;
    TSolveQueue& queue_;
    QString folder_;
    QList<TBatchRow> rows_;
    QList<TSolver*> jobs_;           // by row; nullptr when the row has no job now
    TStoppedSolvers* stoppedSolvers_ = nullptr;
    int group_ = 0;
    int focalHint_ = 0;
    double startRA_ = 0, startDec_ = 0, startRadius_ = 0;
    double nearRA_ = 0, nearDec_ = 0, nearRadius_ = 0;
    int open_ = 0;                   // jobs submitted and not finished
    int done_ = 0;
    bool running_ = false;
    bool stopped_ = false;
    bool folderVanished_ = false;
    QString error_;
};
