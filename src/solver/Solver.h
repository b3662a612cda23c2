#pragma once
// One plate-solve job: checks the image, answers from the solve log when it can, stages the
// image in its own work folder, runs solve-field through the solver package's shell,
// retries a failed near solve as a blind one, reads the solution and logs the attempt.
//
// A job runs on the event loop and never waits inside: slow file work runs on a worker
// thread, the solver is a QProcess followed through its signals, and a timer shows the
// progress. The one question (the focal length of a FITS header that differs from the
// setting) is answered by the request, or emitted as FocalLengthQuestion: the job then
// waits, doing nothing, until AnswerFocalLength or Stop. It never shows a window itself.
// The outcome, success or failure, comes with Finished and stays in Output.
#include "solver/NearHint.h"
#include "solver/SolverCommand.h"
#include "solver/SolverOutput.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QProcess;
class TProgramSettings;
class TSolveLog;
struct TSolveLogRow;
struct TWcsValues;

// Everything one run needs besides the settings.
struct TSolveRequest {
    QString File;               // the image
    double PixelOverride = 0;   // um; replaces settings and header when not 0
    int FocalOverride = 0;      // mm; likewise
    std::optional<TNearHint> Near;  // solve around it first; none: a blind solve
    bool NearFallbackToBlind = true;
    int SolveTimeout = 0;       // seconds, 0 = no limit
    // Scale bounds ("/px) that replace those the optics give, when both are set: a wide
    // pair searches an image of unknown optics.
    double ScaleLow = 0;
    double ScaleHigh = 0;
    // The answer to "Fits focal length is ... Is this correct?" given in advance
    // (MsgResult::Yes, No or Cancel); 0 emits FocalLengthQuestion and waits for the answer
    // (with nobody connected to it the header's value is taken).
    int FocalLengthAnswer = 0;
    bool DebugCommandLine = false;  // show the command instead of running it (status 12)
    QString ProgressText;           // "<Time>" stands for the seconds; empty: the default
};

class TSolver : public QObject {
    Q_OBJECT
public:
    // The log may be nullptr (nothing looked up, nothing logged). Neither is owned.
    TSolver(const TProgramSettings& settings, TSolveLog* log, QObject* parent = nullptr);
    ~TSolver() override;  // a running solver is told to stop

    // The run's folder; by default <SolverRoot>temp, the one the windows show.
    void SetWorkFolder(const QString& folder) { WorkFolder = folder; }

    // Starts the job and returns at once; Finished follows, always later on the event loop.
    void Start(const TSolveRequest& request);
    // Stops this job only: the solver is told through its cancel marker and the job ends
    // at once with status 7 ("Process stopped by the user").
    void Stop();
    bool IsRunning() const { return running_; }
    // The answer to FocalLengthQuestion (MsgResult::Yes, No or Cancel); ignored when the
    // job is not waiting for it (stopped meanwhile).
    void AnswerFocalLength(int answer);
    bool IsAsking() const { return askingFocal_; }
    // Ends a job that never started as stopped by the user (status 7), logging nothing.
    void EndUnstarted(const TSolveRequest& request);

    bool ComputeScaleBounds(int focal, double pixel);
    bool IndexFilesPresent(const QString& folder = QString()) const;
    static qint64 FileSizeOf(const QString& path);

    // ---- the job's state, readable after Finished ---------------------------------
    TSolveRequest Request;
    TSolverOutput Output;
    QString WorkFolder;
    QString SolverLogFile;      // console output of the run's solver
    QString SolverCancelFile;   // the marker that stops it
    QStringList WcsLines;       // records of the solution's .wcs
    double LastFov = 0;         // larger side of the solved field, arc minutes
    int FocalLength = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
    int Binning = 1;
    int BitPix = 0;
    double PixelSize = 0;
    double ScaleLow = 0;
    double ScaleHigh = 0;
    QString InvalidHeaderValue;  // keyword = value of a header value that is not a number
    QString ShownCommand;       // the solver's command of a run that only shows it (status 12)

    // The outcome of staging the image (0: staged), from the worker thread.
    struct TStaged {
        SolveStatus Status = SolveStatus::Started;  // Started: staged
        QString Message;
    };

signals:
    void progress(const QString& text);
    // The job waits for AnswerFocalLength (or Stop).
    void focalLengthQuestion(const QString& text);
    void finished(const TSolverOutput& output);

private:
    void SetStatus(SolveStatus status, const QString& message);
    void Finish();
    void FinishWith(SolveStatus status, const QString& message);
    void ClaimWorkFolder();
    void PrepareStaging();
    void AfterStaging(const TStaged& staged);
    bool ReadFitsHeader(const QString& path);
    bool ImageFitsInFile(const QString& file) const;
    bool ChooseOpticsFromHeader(int factor, int focalAnswer);
    int FocalLengthAnswerNeeded();
    void AfterFocalAnswer(int answer);
    TSolverCommandInput CommandInput(bool near) const;
    void StartRun();
    void OnTick();
    void OnSolverEnded(bool ok);
    void StopSolver();
    void FinishStopped();
    void FinishFailed();
    void AnswerFromLog(const TSolveLogRow& row);
    void SetUpWorkFolder();
    void ReadSolution();
    void CentreOnHalvedOddJpeg(const TWcsValues& wcs);
    // Logs the attempt, then finishes.
    void FinishLogging(bool solved, bool aborted, bool near);
    void ShowProgress(int elapsedMs);

    const TProgramSettings& settings_;
    TSolveLog* log_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool askingFocal_ = false;
    int headerFocal_ = 0;
    bool isJpeg_ = false;
    bool restage_ = false;      // FITS that the solver cannot read as it is
    int factor_ = 1;            // reduction of a large JPEG
    QSize jpegSize_;            // size of a JPEG source, before any reduction
    QString headerFile_;        // where the optics are read from
    TSolverCommand command_;
    bool near_ = false;
    std::unique_ptr<QProcess> process_;
    QTimer tick_;
    QTimer claimPoll_;
    int claimWaitedMs_ = 0;
    qint64 orphan_ = 0;
    quint64 generation_ = 0;    // tells late worker results of an earlier run apart
};

// "Fits focal length is <n> mm. Is this correct? ..." with the setting's value.
QString FocalLengthQuestionText(int headerFocal, int settingFocal);

// True when the folder holds at least one non-empty index file of the 4100 or 4200 series.
bool IndexFilesInFolder(const QString& folder);

// The reduction applied to a JPEG of this size before solving (2 above 3000 pixels).
int JpegReductionFactor(const QSize& size);
