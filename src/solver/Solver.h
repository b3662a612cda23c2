#pragma once
// One plate-solve job: checks the image, answers from the solve log when it can, stages the
// image in the solver's work folder, runs solve-field through the solver package's shell
// while the event loop keeps running, supports stopping it, retries a failed near solve as
// a blind one, reads the solution and logs the attempt.
//
// The outcome, success or failure, is left in Output (status codes below).
#include "solver/SolverOutput.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
class TProgramSettings;
struct TWcsValues;

// Outcome codes of a solve.
namespace SolveStatus {
constexpr int Started = 0;
constexpr int Solved = 1;
constexpr int WrongExtension = 2;
constexpr int FileNotFound = 4;
constexpr int NoWorkFolder = 5;
constexpr int StagingFailed = 6;
constexpr int Cancelled = 7;
constexpr int SolverError = 8;
constexpr int NotSolved = 9;
constexpr int NoCoordinates = 10;
constexpr int ConversionFailed = 11;
constexpr int CommandShown = 12;
constexpr int TimedOut = 13;
constexpr int InvalidHeader = 15;
constexpr int InvalidHeaderValue = 16;
constexpr int NoIndexFiles = 21;
constexpr int SolverMissing = 22;
}  // namespace SolveStatus

class TSolver {
public:
    using TextLookup = std::function<QString(const QString& key, const QString& defaultText)>;

    explicit TSolver(TProgramSettings& settings, TextLookup lookup = {});
    ~TSolver();
    TSolver(const TSolver&) = delete;
    TSolver& operator=(const TSolver&) = delete;

    // The whole run; the result is in Output. pixelOverride (um) and focalOverride (mm)
    // replace settings and header values when not 0.
    void Solve(const QString& file, bool near, double pixelOverride = 0, int focalOverride = 0);

    bool ReadFitsHeader(const QString& path);
    double FitsPixelSize(const QString& path);
    int FitsBinning(const QString& path);
    int FitsWidth(const QString& path);
    int FitsHeight(const QString& path);

    bool ComputeScaleBounds(int focal, double pixel);
    // Builds one run's command from the template and removes the previous run's outputs.
    // near is cleared when the position hint is unusable.
    void BuildCommandLine(bool deleteStaged, bool& near, QString& executable,
                          QString& arguments, QString& stagedImage, QString& workFolder);
    // Runs the solver shell and waits for it while the event loop runs; true when it
    // ended with exit code 0.
    bool RunSolver(const QString& executable, const QString& arguments, bool hidden = true);
    void SetStatus(int status, const QString& message);
    void ShowProgress(int elapsedMs);
    bool IndexFilesPresent(const QString& folder = QString()) const;
    static qint64 FileSizeOf(const QString& path);

    // Fields of the job.
    int FocalLength = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
    int Binning = 1;
    int BitPix = 0;
    double PixelSize = 0;
    double ScaleLow = 0;
    double ScaleHigh = 0;
    bool AskFocalLength = true;
    TSolverOutput Output;
    TProgramSettings& Settings;

    // The last header scan found a value that is not a number (keyword = value).
    QString InvalidHeaderValue;

private:
    void ReadSolution(const QString& stagedImage, int factor, bool near);
    void CentreOnHalvedOddJpeg(const TWcsValues& wcs);
    void LogAttempt(bool solved, bool aborted, bool near);
    // Stages the image and builds the command of the run (executable, arguments, staged
    // image); false with the status set when the run ends here.
    bool StageFitsOrJpeg(const QString& file, bool isJpeg, double pixelOverride,
                         int focalOverride, int& factor, bool& near, QString& executable,
                         QString& arguments, QString& staged);
    void ChooseOpticsFromHeader(double pixelOverride, int focalOverride, int factor);
    void FinishStopped();
    void FinishFailed();
    bool AnswerFromLog(const QString& file);
    bool ImageFitsInFile(const QString& file) const;

    TextLookup lookup_;
    QString file_;          // the image being solved
    QSize jpegSize_;        // size of a JPEG source, before any reduction
};

// True when the folder holds at least one non-empty index file of the 4100 or 4200 series.
bool IndexFilesInFolder(const QString& folder);

// Quotes a path for the solver shell when it holds anything but plain path characters.
QString ShellQuote(const QString& text);
// Splits an argument text the way the shell splits words: blanks separate, double and
// single quotes group, a backslash escapes the next character (inside double quotes only
// before '"', '\\', '$' and '`').
QStringList SplitShellWords(const QString& text);

// Solver processes that were asked to stop and have not ended yet are kept here until they
// do; they are never killed while they may still react to the cancel marker.
namespace SolverProcesses {
// Waits (letting the event loop run) until every lingering solver has ended, at most
// graceMs; any still running then is ended with its whole process group. Returns true
// when none had to be ended that way.
bool WaitForLingering(int graceMs = 30000);
int LingeringCount();
}  // namespace SolverProcesses
