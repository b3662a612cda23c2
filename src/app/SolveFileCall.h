#pragma once
// One "/solvefile" request of another program: its result path checked, the image solved as
// a job of the running instance, the result file written as the caller expects it.
//
// Rules that protect the caller's files and keep the answer honest:
// - the result path must not be the image, and a file already there must be an earlier
//   result file (first line "OK" or "ERROR"); otherwise nothing is written at all;
// - an earlier result file is removed before the solve, so a missing file means failure
//   whatever ends the run;
// - whenever no result file is written, a line says why (to the caller's standard error);
// - what needs no solver (the file, its header, the optics asked for) is answered at once,
//   never after a wait for a free solver;
// - a caller that has left gets no result file: its job is only stopped.
#include "app/CommandLine.h"
#include "platform/Result.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TProgramSettings;
class TSolveQueue;
class TSolver;
struct TSolverOutput;

// Why a result path may not be used; empty when it may.
QString ResultPathRefusal(const QString& image, const QString& result);
// Removes an earlier result file at the path (after ResultPathRefusal said it may be used).
// Fails, with the reason, when one stays there (a read-only folder, say).
TResult RemoveEarlierResult(const QString& result);
// The caller's optics arguments (FOCAL_MM and PIXEL_UM of the argument list) that are given
// but out of range; empty when there are none.
QString SolveFileArgumentProblem(const QStringList& args);
// Makes a command-line path absolute against the caller's working folder.
QString AbsolutePath(const QString& path, const QString& workingFolder);

class TSolveFileCall : public QObject {
    Q_OBJECT
public:
    // Tells the caller something (see TTellUser); questions here are answered as the caller
    // most likely wants, never with a window.
    using TTell = TTellUser;

    TSolveFileCall(TProgramSettings& settings, TSolveQueue& queue, const TCommandLine& command,
                   TTell tell, bool interactive = false, QObject* parent = nullptr);

    // Arguments of the caller found out of range before the call was made (answered in the
    // result file at once, as the optics are).
    void SetArgumentProblem(const QString& problem) { argumentProblem_ = problem; }
    // Starts the call; Done follows later, also when the request is refused at once.
    void Start();
    // Stops the solve of this call (as the Abort button would).
    void Stop();
    // The caller has left: the job is stopped and no result file is written any more.
    void CallerLeft();
    bool ResultWritten() const { return resultWritten_; }
    // What the call is doing now, one line for its caller.
    QString Status() const;

signals:
    void done();

private:
    void Finish();
    void OnSolved(const TSolverOutput& result);
    void Say(const QString& text);

    TProgramSettings& settings_;
    TSolveQueue& queue_;
    TCommandLine command_;
    TTell tell_;
    bool interactive_;
    TSolver* job_ = nullptr;
    bool resultWritten_ = false;
    bool finished_ = false;
    bool callerLeft_ = false;
    QElapsedTimer since_;
    QString argumentProblem_;
};
