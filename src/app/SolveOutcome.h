#pragma once
// What a solve's outcome is to whoever asked for it: the "/solvefile" result file a calling
// program reads, the line of a batch row, the words of a failure. Every mode (the window's
// solve flow, a "/solvefile" caller, "/solvefolder", the batch window) asks here, so the same
// outcome reads the same wherever it comes from: one table, many uses.
//
//   outcome                                  answer  text
//   a solution with a position               Ok      its values
//   a solution without a position            Error   "The solution has no position."
//   stopped within the first minute          None    (nothing: a missing file means failure)
//   stopped after a minute                   Error   the "too long" advice
//   no index files                           Error   "Sorry, ... indexes. Install index files: ..."
//   a command shown instead of a run         None
//   any other failure                        Error   its message (+ the advice after a minute)
//
// A batch lists every file: a row it stopped says "Process stopped by the user" (however
// long the file ran), and any other row without an answer says why in words.
#include "solver/SolverOutput.h"

#include <QString>
#include <QStringList>

enum class TAnswer {
    Ok,     // a solution with a position
    Error,  // a failure, said in words
    None,   // nothing to hand on (a quick stop, a shown command)
};

struct TOutcomeReport {
    TAnswer Answer = TAnswer::None;
    QString Reason;  // Error: why, in words (line breaks as '\r')
};

// A solve stopped or failed after this long carries the advice to check the optics.
constexpr int LongSolveMs = 60000;

// The one policy.
TOutcomeReport ReportOutcome(const TSolverOutput& result);

// The "/solvefile" result file's lines of the outcome (empty for None).
QStringList ResultFileLines(const TSolverOutput& result);
// Writes them; false when there are none or they could not be written (nothing is left
// behind that could pass for an answer).
bool WriteOutcomeFile(const QString& path, const TSolverOutput& result);

// Why a batch row failed, never empty: a stop, the policy's reason, or for an outcome a
// single solve leaves unsaid, the solver's message or the words of its status.
QString BatchRowReason(const TSolverOutput& result);

// Where to get index files, for a caller that has none.
QString IndexFilesHint();

// Exit statuses of "orvane /solvefolder": one outcome, one status.
namespace SolveFolderExit {
constexpr int AllSolved = 0;          // every file solved, every line written
constexpr int SomeNotSolved = 1;      // every line written, some say ERROR
constexpr int Stopped = 2;            // stopped by a signal; every line written
constexpr int CannotRun = 3;          // nothing done (arguments, settings, start-up)
constexpr int ResultNotWritten = 4;   // the result file could not be written: the lines it
                                      // lacks went to standard output
}  // namespace SolveFolderExit

struct TFolderRunEnd {
    bool ResultWritten = true;
    bool Stopped = false;
    int Solved = 0;
    int Files = 0;
};
int SolveFolderExitStatus(const TFolderRunEnd& end);
