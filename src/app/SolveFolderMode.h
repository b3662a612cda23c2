#pragma once
// "orvane /solvefolder FOLDER [RESULT.csv]": the batch of a folder without any window, for
// capture computers and scripts.
//
// Every image of the folder is solved as the "Sequence analysis" window solves it (the
// first two at once, the rest as concurrent jobs near the first solution, every row in one
// solve group)
// and each file gets one line, in folder order:
//
//   name,OK,RA,Dec,rotation,scale,field width,field height,focal length
//   name,ERROR,reason
//
// with the fixed words and decimals of the "/solvefile" result file (RA and Dec in degrees
// with 10 decimals, rotation and scale with 2, the field in whole arc minutes, the focal
// length in mm), fields quoted as CSV needs, lines ended by CR LF. The lines go into
// RESULT.csv (rewritten whole after every file, so it always holds the files done so far),
// or to standard output without one; when RESULT.csv cannot be written any more, standard
// error says so and the lines it lacks go to standard output. Progress goes to standard
// error. SIGINT, SIGTERM and SIGHUP stop the batch: every job ends, the lines so far are
// kept and the files not solved are written as stopped. A line says OK only for a file
// this run solved, or answered from the solve log where the settings allow it.
#include <QString>
#include <QStringList>

struct TBatchRow;
class TProgramSettings;

// args: "/solvefolder", folder [, result]. Returns one of SolveFolderExit (app/SolveOutcome.h).
int RunSolveFolderMode(const QStringList& args);

// The line of one row (without line end). coordType: the epoch to give the position in.
QString SolveFolderLine(const TBatchRow& row, int coordType);
// Why the result path may not be written; empty when it may (absent, or an earlier result
// of this command).
QString SolveFolderResultRefusal(const QString& result);
