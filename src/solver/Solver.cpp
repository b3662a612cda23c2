#include "solver/Solver.h"

#include "solver/SolvePrecheck.h"

#include "astro/AngleText.h"
#include "astro/CoordConverter.h"
#include "db/SolveLog.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "fits/Fits.h"
#include "fits/FitsHeaderScan.h"
#include "solver/SolverProcess.h"
#include "solver/WcsReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMetaMethod>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <signal.h>

#include <cmath>
#include <limits>

namespace {

constexpr int PollMs = 270;
constexpr int ClaimPollMs = 100;
constexpr int LingeringGraceMs = 30000;  // a stopped solver gets this long to react
constexpr int OrphanGraceMs = 3000;      // an orphan gets this long after SIGTERM

constexpr double ArcsecPerRadian = 206.26480624709637;  // x 1000: um / mm

QString lowerExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : '.' + suffix;
}

QString seconds(int ms)
{
    return QString::number(ms * 0.001, 'f', 1).trimmed();
}

double oneDecimal(double x)
{
    return std::floor(x * 10 + 0.5) / 10;
}

// Largest image the solver is handed: anything beyond is a damaged or hostile header.
constexpr qint64 MaxImageSide = 1000000;

// Work folders whose staged image a worker thread is writing right now. A stopped job's
// worker may outlive the job; the next job in that folder waits for it.
QMutex stagingLock;
QSet<QString>& foldersBeingStaged()
{
    static QSet<QString> folders;
    return folders;
}

bool stagingIn(const QString& folder)
{
    QMutexLocker lock(&stagingLock);
    return foldersBeingStaged().contains(folder);
}

enum class TStageKind { ConvertJpeg, CopyFits, PlainFits };

struct TStageInput {
    TStageKind Kind;
    QString Source;
    QString Target;
    QString WorkFolder;
    double PixelSize = 0;  // for the header of a converted JPEG
    int FocalLength = 0;
};

}  // namespace

namespace {

// Runs on a worker thread: nothing here touches the job or the event loop.
TSolver::TStaged stageImage(const TStageInput& in)
{
    {
        QMutexLocker lock(&stagingLock);
        foldersBeingStaged().insert(in.WorkFolder);
    }
    TSolver::TStaged result;
    switch (in.Kind) {
    case TStageKind::ConvertJpeg: {
        TFits fits;
        if (const TExpected<int> converted =
                fits.ConvertJpeg(in.Source, in.Target, in.PixelSize, in.FocalLength);
            converted.Failed())
            result = {SolveStatus::ConversionFailed, converted.Error()};
        else if (!QFileInfo(in.Target).isFile())
            result = {SolveStatus::StagingFailed,
                      QStringLiteral("Cannot make FITS conversion.\rWait a few seconds before a new run.")};
        break;
    }
    case TStageKind::PlainFits: {
        TFits fits;
        if (const TResult written = fits.WritePlainImage(in.Source, in.Target); written.Failed())
            result = {SolveStatus::InvalidHeaderValue, "Invalid FITS file\r" + written.Error()};
        break;
    }
    case TStageKind::CopyFits:
        QFile::copy(in.Source, in.Target);
        if (!QFileInfo(in.Target).isFile())
            result = {SolveStatus::StagingFailed, "Cannot copy image file to\r" + in.Target};
        break;
    }
    QMutexLocker lock(&stagingLock);
    foldersBeingStaged().remove(in.WorkFolder);
    return result;
}

// Removes what an earlier run left in the folder, so nothing of it can be read as this
// run's answer.
void clearRunFiles(const QString& folder, bool keepStaged)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("stars*"), QStringLiteral("abort")},
                                             QDir::Files)) {
        if (keepStaged && name == QLatin1String("stars.fit"))
            continue;
        QFile::remove(dir.filePath(name));
    }
}

}  // namespace

int JpegReductionFactor(const QSize& size)
{
    return size.width() > 3000 || size.height() > 3000 ? 2 : 1;
}

TSolver::TSolver(const TProgramSettings& settings, TSolveLog* log, QObject* parent)
    : QObject(parent), settings_(settings), log_(log)
{
    tick_.setInterval(PollMs);
    connect(&tick_, &QTimer::timeout, this, &TSolver::OnTick);
    claimPoll_.setInterval(ClaimPollMs);
    connect(&claimPoll_, &QTimer::timeout, this, &TSolver::ClaimWorkFolder);
    SetStatus(SolveStatus::Started, QString());
}

TSolver::~TSolver()
{
    if (process_)
        StopSolver();
}

void TSolver::SetStatus(SolveStatus status, const QString& message)
{
    Output.Status = status;
    Output.Message = message;
}

void TSolver::Finish()
{
    running_ = false;
    ++generation_;
    tick_.stop();
    claimPoll_.stop();
    // Always later, so a caller connects before Start and sees the end the same way
    // whether the job ran for a minute or failed its first check.
    QMetaObject::invokeMethod(this, [this, output = Output] { emit finished(output); },
                              Qt::QueuedConnection);
}

void TSolver::FinishWith(SolveStatus status, const QString& message)
{
    SetStatus(status, message);
    Finish();
}

void TSolver::ShowProgress(int elapsedMs)
{
    const QString secs = seconds(elapsedMs);
    QString text;
    if (!Request.ProgressText.isEmpty()) {
        text = Request.ProgressText;
        text.replace(QLatin1String("<Time>"), secs, Qt::CaseInsensitive);
    } else {
        text = QStringLiteral("Work in progress... ") + secs;
    }
    emit progress(text);
}

qint64 TSolver::FileSizeOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.size();
}

bool IndexFilesInFolder(const QString& folder)
{
    // Both series count: the 4100 (Tycho-2) and the 4200 (2MASS) index files.
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return false;
    const QStringList files =
        dir.entryList({QStringLiteral("index-41*.fits"), QStringLiteral("index-42*.fits")},
                      QDir::Files);
    for (const QString& name : files)
        if (TSolver::FileSizeOf(dir.filePath(name)) > 0)
            return true;
    return false;
}

bool TSolver::IndexFilesPresent(const QString& folder) const
{
    return IndexFilesInFolder(folder.isEmpty() ? settings_.IndexFolder : folder);
}

bool TSolver::ComputeScaleBounds(int focal, double pixel)
{
    if (focal == 0)
        return false;
    const double scale = 1.0 / (focal / (pixel * ArcsecPerRadian));
    if (!std::isfinite(scale) || scale <= 0)
        return false;
    double low = oneDecimal(scale * 0.95);
    double high = oneDecimal(scale * 1.05);
    // Rounding to one decimal can close the window on the nominal scale (1.0 "/px gives
    // 1.0..1.1; 0.4 "/px gives 0.4..0.4), and the solver then misses an image whose real
    // scale is a hair smaller. Widen such a bound to the next tenth outside the window.
    if (low > scale * 0.99)
        low = std::floor(scale * 0.95 * 10) / 10;
    if (low <= 0)
        low = scale * 0.95;
    if (high < scale * 1.01)
        high = std::ceil(scale * 1.05 * 10) / 10;
    ScaleLow = low;
    ScaleHigh = high;
    return true;
}

bool TSolver::ReadFitsHeader(const QString& path)
{
    FocalLength = ImageWidth = ImageHeight = 0;
    PixelSize = 0;
    Binning = 1;
    BitPix = 0;
    restage_ = false;
    InvalidHeaderValue.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;  // nothing to read counts as read, with no keys
    const TFitsHeaderScan scan = ScanFitsHeader(file);
    FocalLength = scan.FocalLength;
    ImageWidth = scan.ImageWidth;
    ImageHeight = scan.ImageHeight;
    Binning = scan.Binning;
    BitPix = scan.BitPix;
    PixelSize = scan.PixelSize;
    restage_ = scan.NeedsPlainCopy();
    if (!scan.ValuesValid())
        InvalidHeaderValue = scan.BadKeyword + " = " + scan.BadValue;
    return scan.EndSeen;
}

bool TSolver::ImageFitsInFile(const QString& file) const
{
    // The size the header claims must be sane and its pixels must be in the file: a
    // damaged or hostile header is refused here rather than handed to the solver.
    if (ImageWidth < 0 || ImageHeight < 0 || ImageWidth > MaxImageSide || ImageHeight > MaxImageSide)
        return false;
    const qint64 bytes = qint64(ImageWidth) * ImageHeight * qMax(1, std::abs(BitPix) / 8);
    return bytes <= FileSizeOf(file);
}

QString FocalLengthQuestionText(int headerFocal, int settingFocal)
{
    return "Fits focal length is " + QString::number(headerFocal) +
           " mm.    Is this correct?\r\rIf NO, the default setting (" + QString::number(settingFocal) +
           " mm) will be used.";
}

// ---- the run, step by step -------------------------------------------------------------

void TSolver::Start(const TSolveRequest& request)
{
    if (running_)
        Stop();
    Request = request;
    Output = TSolverOutput{};
    Output.FileName = request.File;
    WcsLines.clear();
    LastFov = 0;
    stopRequested_ = false;
    factor_ = 1;
    jpegSize_ = QSize();
    near_ = request.Near.has_value();
    askingFocal_ = false;
    ShownCommand.clear();
    running_ = true;
    ++generation_;
    if (WorkFolder.isEmpty())
        WorkFolder = settings_.SolverRoot + "temp";
    SolverLogFile = WorkFolder + "/stars.log";
    SolverCancelFile = WorkFolder + "/abort";
    SetStatus(SolveStatus::Started, QString());

    const QString& file = request.File;
    const QString ext = lowerExtension(file);
    if (const TPrecheck check = CheckImageFile(file); check.Refused())
        return FinishWith(check.Status, check.Message);
    if (!IndexFilesPresent())
        return FinishWith(SolveStatus::NoIndexFiles, QStringLiteral("Index installation wizard"));
    isJpeg_ = ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg");

    emit progress(QStringLiteral("Image data analysis... "));
    if (settings_.IgnoreSolverLog || !log_)
        return SetUpWorkFolder();
    // Looked up off the event loop: a database held by another program is waited for.
    auto* watcher = new QFutureWatcher<std::optional<TSolveLogRow>>(this);
    const quint64 generation = generation_;
    connect(watcher, &QFutureWatcher<std::optional<TSolveLogRow>>::finished, this,
            [this, watcher, generation] {
                watcher->deleteLater();
                if (generation != generation_ || !running_)
                    return;
                if (const std::optional<TSolveLogRow> row = watcher->result())
                    return AnswerFromLog(*row);
                SetUpWorkFolder();
            });
    TSolveLog* log = log_;
    watcher->setFuture(QtConcurrent::run([log, file] { return log->FindPreviousSolution(file); }));
}

void TSolver::SetUpWorkFolder()
{
    QDir().mkpath(WorkFolder);
    if (!QFileInfo(WorkFolder).isDir())
        return FinishWith(SolveStatus::NoWorkFolder,
                          "Cannot create folder\r" + WorkFolder +
                              "\r\rTry again by launching the Orvane as Administrator");
    claimWaitedMs_ = 0;
    orphan_ = SolverProcesses::OrphanGroupIn(WorkFolder);
    if (orphan_)
        SolverProcesses::SignalGroup(orphan_, SIGTERM);
    ClaimWorkFolder();
}

void TSolver::ClaimWorkFolder()
{
    // The folder is this run's only when nothing else can still write into it: a solver
    // of this program told to stop, a worker staging an image, or a solver left behind by
    // an Orvane that was killed.
    const bool lingering = SolverProcesses::LingeringIn(WorkFolder);
    const bool staging = stagingIn(WorkFolder);
    const bool orphan = orphan_ != 0 && SolverProcesses::OrphanGroupIn(WorkFolder) == orphan_;
    if (!lingering && !staging && !orphan) {
        claimPoll_.stop();
        SolverProcesses::ForgetRun(WorkFolder);
        return PrepareStaging();
    }
    if (!claimPoll_.isActive())
        claimPoll_.start();
    claimWaitedMs_ += ClaimPollMs;
    if (lingering && claimWaitedMs_ >= LingeringGraceMs)
        SolverProcesses::EndLingeringIn(WorkFolder);
    if (orphan && claimWaitedMs_ >= OrphanGraceMs)
        SolverProcesses::SignalGroup(orphan_, SIGKILL);
}

void TSolver::PrepareStaging()
{
    clearRunFiles(WorkFolder, false);
    const QString& file = Request.File;
    const QString staged = WorkFolder + "/stars.fit";
    TStageInput in{TStageKind::CopyFits, file, staged, WorkFolder};

    if (isJpeg_) {
        jpegSize_ = QImageReader(file).size();
        factor_ = JpegReductionFactor(jpegSize_);
        headerFile_ = QFileInfo(file).path() + '/' + QFileInfo(file).completeBaseName() + ".fit";
        in.Kind = TStageKind::ConvertJpeg;
        in.FocalLength = Request.FocalOverride != 0 ? Request.FocalOverride : settings_.FocalLength;
        in.PixelSize = Request.PixelOverride != 0 ? Request.PixelOverride : settings_.PixelSize;
    } else {
        headerFile_ = file;
    }
    if (!ReadFitsHeader(headerFile_))
        return FinishWith(SolveStatus::InvalidHeader, QStringLiteral("Invalid FITS header"));
    restage_ = restage_ && !isJpeg_;  // the header beside a JPEG holds no image
    if (!InvalidHeaderValue.isEmpty())
        return FinishWith(SolveStatus::InvalidHeaderValue,
                          "Invalid FITS header value\r" + InvalidHeaderValue);
    if (!isJpeg_ && restage_) {
        in.Kind = TStageKind::PlainFits;
    } else if (!isJpeg_ && !ImageFitsInFile(file)) {
        return FinishWith(SolveStatus::InvalidHeaderValue,
                          QStringLiteral("Invalid FITS file\rNAXIS1 x NAXIS2 = %1 x %2 does not fit in the file")
                              .arg(ImageWidth).arg(ImageHeight));
    }

    // Converting or copying a large image takes a while: off the event loop.
    auto* watcher = new QFutureWatcher<TStaged>(this);
    const quint64 generation = generation_;
    connect(watcher, &QFutureWatcher<TStaged>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == generation_ && running_)
            AfterStaging(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(stageImage, in));
}

void TSolver::AfterStaging(const TStaged& staged)
{
    if (staged.Status != SolveStatus::Started)
        return FinishWith(staged.Status, staged.Message);
    const QString stagedImage = WorkFolder + "/stars.fit";
    if (restage_) {
        // The optics come from the plain copy, which carries the image's own header.
        if (!ReadFitsHeader(stagedImage))
            return FinishWith(SolveStatus::InvalidHeader, QStringLiteral("Invalid FITS header"));
        if (!InvalidHeaderValue.isEmpty())
            return FinishWith(SolveStatus::InvalidHeaderValue,
                              "Invalid FITS header value\r" + InvalidHeaderValue);
    }
    const int answer = FocalLengthAnswerNeeded();
    if (answer == 0) {
        // Nobody has answered yet: the job waits here, running, until AnswerFocalLength
        // or Stop; nothing else happens meanwhile.
        askingFocal_ = true;
        // Emitted from the event loop, never from inside this step: whoever shows the
        // question does so outside the job's own work.
        const QString text = FocalLengthQuestionText(headerFocal_, settings_.FocalLength);
        const quint64 generation = generation_;
        QMetaObject::invokeMethod(this, [this, text, generation] {
            if (generation == generation_ && running_ && askingFocal_)
                emit focalLengthQuestion(text);
        }, Qt::QueuedConnection);
        return;
    }
    AfterFocalAnswer(answer);
}

int TSolver::FocalLengthAnswerNeeded()
{
    // FocalLength and PixelSize hold the header's values here (0 when absent).
    headerFocal_ = FocalLength;
    if (Request.FocalOverride != 0 || settings_.IgnoreFitsFocalLength || headerFocal_ == 0
        || headerFocal_ == settings_.FocalLength)
        return MsgResult::Yes;  // nothing to ask
    if (Request.FocalLengthAnswer != 0)
        return Request.FocalLengthAnswer;
    // Nobody listens for the question (a device flow, a caller without a window): the
    // header's value stands, as a command-line run takes it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TSolver::focalLengthQuestion)))
        return MsgResult::Yes;
    return 0;
}

void TSolver::AnswerFocalLength(int answer)
{
    if (!running_ || !askingFocal_)
        return;  // stopped meanwhile, or never asked
    askingFocal_ = false;
    AfterFocalAnswer(answer);
}

void TSolver::AfterFocalAnswer(int answer)
{
    if (!ChooseOpticsFromHeader(factor_, answer))
        return FinishWith(SolveStatus::Cancelled, QStringLiteral("User cancel"));
    ComputeScaleBounds(FocalLength, PixelSize);
    if (Request.ScaleLow > 0 && Request.ScaleHigh > Request.ScaleLow) {
        ScaleLow = Request.ScaleLow;
        ScaleHigh = Request.ScaleHigh;
    }

    const QString stagedImage = WorkFolder + "/stars.fit";
    command_ = BuildSolverCommand(CommandInput(near_));
    near_ = command_.Near;
    if (!QFileInfo(command_.Executable).isFile())
        return FinishWith(SolveStatus::SolverMissing, QStringLiteral("Astrometry.net library not installed"));
    QDir().mkdir(settings_.SolverRoot + "tmp");

    if (Request.DebugCommandLine) {
        // Shown by whoever started the job, once it has ended.
        ShownCommand = command_.Display();
        return FinishWith(SolveStatus::CommandShown, stagedImage);
    }
    StartRun();
}

TSolverCommandInput TSolver::CommandInput(bool near) const
{
    TSolverCommandInput input;
    input.Template = settings_.CmdLine;
    input.LocalAppData = settings_.LocalAppDataFolder;
    input.WorkFolder = WorkFolder;
    input.ScaleLow = ScaleLow;
    input.ScaleHigh = ScaleHigh;
    input.ImageWidth = ImageWidth;
    input.ImageHeight = ImageHeight;
    input.Near = near;
    if (Request.Near) {
        input.NearRA = Request.Near->RA;
        input.NearDec = Request.Near->Dec;
        input.NearRadius = Request.Near->Radius;
    }
    return input;
}

bool TSolver::ChooseOpticsFromHeader(int factor, int focalAnswer)
{
    // FocalLength and PixelSize hold the header's values here (0 when absent). Every pixel
    // size is that of the staged image, which a large JPEG has halved.
    const int headerFocal = FocalLength;
    const double headerPixel = PixelSize;
    if (Request.PixelOverride != 0)
        PixelSize = factor * Request.PixelOverride;
    else if (settings_.IgnoreFitsPixel || headerPixel == 0)
        PixelSize = factor * settings_.PixelSize;
    else
        PixelSize = factor * headerPixel;

    if (Request.FocalOverride != 0) {
        FocalLength = Request.FocalOverride;
    } else if (settings_.IgnoreFitsFocalLength || headerFocal == 0) {
        FocalLength = settings_.FocalLength;
    } else if (headerFocal != settings_.FocalLength) {
        if (focalAnswer == MsgResult::Cancel)
            return false;
        FocalLength = focalAnswer == MsgResult::No ? settings_.FocalLength : headerFocal;
    } else {
        FocalLength = headerFocal;
    }
    return true;
}

void TSolver::StartRun()
{
    TExpected<std::unique_ptr<QProcess>> launched =
        SolverProcesses::Launch(command_.Executable, command_.Arguments, WorkFolder);
    process_ = launched.Ok() ? std::move(launched).Value() : nullptr;
    if (!process_)
        return FinishFailed();
    connect(process_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        OnSolverEnded(status == QProcess::NormalExit && code == 0);
    });
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            OnSolverEnded(false);
    });
    tick_.start();
}

void TSolver::OnTick()
{
    Output.SolvedTime += PollMs;
    ShowProgress(Output.SolvedTime);
    if (Request.SolveTimeout != 0 && Output.SolvedTime >= Request.SolveTimeout * 1000) {
        Output.TimedOut = true;
        StopSolver();
        FinishStopped();
    }
}

void TSolver::StopSolver()
{
    tick_.stop();
    if (!process_)
        return;
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        // The solver watches for this file and stops by itself; it is left to finish on
        // its own and the folder stays taken until it has.
        QFile marker(SolverCancelFile);
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            marker.write("\n");
        SolverProcesses::Adopt(std::move(process_), WorkFolder);
    } else {
        SolverProcesses::ForgetRun(WorkFolder);
        process_.release()->deleteLater();
    }
}

void TSolver::EndUnstarted(const TSolveRequest& request)
{
    Request = request;
    Output = TSolverOutput{};
    Output.FileName = request.File;
    FinishWith(SolveStatus::Cancelled, QStringLiteral("Process stopped by the user"));
}

void TSolver::Stop()
{
    if (!running_)
        return;
    stopRequested_ = true;
    askingFocal_ = false;
    StopSolver();
    FinishStopped();
}

void TSolver::OnSolverEnded(bool ok)
{
    tick_.stop();
    SolverProcesses::ForgetRun(WorkFolder);
    process_.release()->deleteLater();

    const QString base = WorkFolder + "/stars";
    const QString solvedFile = base + ".solved";
    if (near_ && !QFileInfo::exists(solvedFile) && Request.NearFallbackToBlind) {
        Output.NearFailed = true;
        near_ = false;
        clearRunFiles(WorkFolder, true);
        command_ = BuildSolverCommand(CommandInput(false));
        return StartRun();
    }
    if (!ok)
        return FinishFailed();
    if (QFileInfo::exists(solvedFile) && QFileInfo::exists(base + ".wcs"))
        return ReadSolution();
    SetStatus(SolveStatus::NotSolved,
              QStringLiteral("Cannot solve image file.\rCheck the processing log file."));
    FinishLogging(false, false, false);
}

void TSolver::FinishStopped()
{
    if (Output.TimedOut) {
        SetStatus(SolveStatus::TimedOut,
                  "Time out (" + QString::number(Request.SolveTimeout) + " seconds).");
        Output.SolvedTime = Request.SolveTimeout * 1000;
    } else {
        SetStatus(SolveStatus::Cancelled, QStringLiteral("Process stopped by the user"));
    }
    Output.NearFailed = false;
    FinishLogging(false, !Output.TimedOut, false);
}

void TSolver::FinishFailed()
{
    QString detail = QStringLiteral("Log file not found.");
    QFile log(SolverLogFile);
    if (log.exists()) {
        const bool readable = log.open(QIODevice::ReadOnly) && (log.readAll(), log.error() == QFile::NoError);
        detail = readable ? QStringLiteral("Check the processing log file.")
                          : QStringLiteral("Wait a few seconds before a new run.");
    }
    SetStatus(SolveStatus::SolverError, "Error running Astrometry.net plate solving.\r" + detail);
    Output.NearFailed = false;
    FinishLogging(false, false, false);
}

// ---- the solution -------------------------------------------------------------------------

void TSolver::ReadSolution()
{
    const QString wcsPath = WorkFolder + "/stars.wcs";
    WcsLines.clear();
    QFile file(wcsPath);
    if (file.open(QIODevice::ReadOnly))
        WcsLines = ReadWcsRecords(file);
    const TWcsValues wcs = ParseWcsRecords(WcsLines, factor_);

    Output.RightAscension = wcs.RightAscension;
    Output.Declination = wcs.Declination;
    Output.Width = wcs.Width;
    Output.Height = wcs.Height;
    Output.Scale = wcs.Scale;
    if (factor_ == 2 && jpegSize_.isValid())
        CentreOnHalvedOddJpeg(wcs);
    Output.CoordType = settings_.CoordType;
    if (!wcs.BadRecord.isEmpty() || Output.RightAscension == 0 || Output.Declination == 0) {
        SetStatus(SolveStatus::NoCoordinates,
                  QStringLiteral("Cannot get RA/Dec wcs data from Astrometry.net library"));
        return FinishLogging(false, false, near_);
    }

    if (Output.CoordType == 2) {
        TCoordConverter converter;
        double ra = 0, dec = 0;
        if (converter.J2000ToJNow(Output.RightAscension, Output.Declination, ra, dec)) {
            Output.RightAscension = ra;
            Output.Declination = dec;
        }
    }
    Output.Rotation = WcsRotation(wcs.Cd12, wcs.Cd21, wcs.Cd22);
    Output.PositionAngle = ShiftHalfTurn(Output.Rotation);
    Output.PixelSize = PixelSize;
    Output.FocalLength = FocalFromScale(Output.Scale * factor_, Output.PixelSize);
    const auto fov = [](int pixels, double scale) {
        // Whole arc minutes, rounded as every other value shown (507.9' is 508').
        const double v = pixels * scale / 60;
        return std::isfinite(v) && std::fabs(v) < std::numeric_limits<int>::max()
                   ? static_cast<int>(std::lround(v)) : 0;
    };
    Output.FOVWidth = fov(Output.Width, Output.Scale);
    Output.FOVHeight = fov(Output.Height, Output.Scale);
    LastFov = qMax(Output.FOVWidth, Output.FOVHeight);
    SetStatus(SolveStatus::Solved, "Solved in " + seconds(Output.SolvedTime) + " seconds");
    Output.Origin = TSolveOrigin::Solver;
    FinishLogging(true, false, near_);
}

void TSolver::CentreOnHalvedOddJpeg(const TWcsValues& wcs)
{
    // Halving drops the last column and row of an odd-sized JPEG, so the solved image's
    // centre lies half a source pixel (a quarter of a solved pixel) before the source's.
    // Report the source's centre and size.
    const double dx = jpegSize_.width() % 2 ? 0.25 : 0;
    const double dy = jpegSize_.height() % 2 ? 0.25 : 0;
    if ((dx != 0 || dy != 0) && wcs.RightAscension != 0 && wcs.Declination != 0)
        WcsOffsetPosition(wcs, dx, dy, Output.RightAscension, Output.Declination);
    Output.Width = jpegSize_.width();
    Output.Height = jpegSize_.height();
}

void TSolver::AnswerFromLog(const TSolveLogRow& found)
{
    const TSolveLogRow* row = &found;
    Output.Status = SolveStatus::Solved;
    Output.Message = QStringLiteral("Image yet solved");
    Output.FileName = Request.File;
    Output.CoordType = row->CoordType;
    Output.RightAscension = row->RightAscension;
    Output.Declination = row->Declination;
    Output.Rotation = row->Rotation;
    Output.PositionAngle = ShiftHalfTurn(row->Rotation);
    Output.Width = row->Width;
    Output.Height = row->Height;
    Output.PixelSize = row->PixelSize;
    Output.Scale = row->Scale;
    Output.FOVWidth = row->FOVWidth;
    Output.FOVHeight = row->FOVHeight;
    Output.SolvedTime = row->SolvedTime;
    Output.TimedOut = !row->Solved;
    Output.NearFailed = row->NearFailed;
    Output.Origin = TSolveOrigin::Log;
    // The solution header as the solver wrote it (empty for rows logged before the log kept
    // it: their orientation is unknown).
    WcsLines = row->WcsRecords;

    // The answer is given in the epoch asked for now, whatever the epoch it was logged in.
    const TCoordConverter converter;
    double ra = Output.RightAscension, dec = Output.Declination;
    if (row->CoordType == 1 && settings_.CoordType == 2 &&
        converter.J2000ToJNow(Output.RightAscension, Output.Declination, ra, dec))
        Output.CoordType = 2;
    else if (row->CoordType == 2 && settings_.CoordType == 1 &&
             converter.JNowToJ2000(Output.RightAscension, Output.Declination, ra, dec))
        Output.CoordType = 1;
    Output.RightAscension = ra;
    Output.Declination = dec;

    // The focal length a fresh solve reports: from the scale and the staged image's pixel
    // size, which a large JPEG has halved.
    const int factor = isJpeg_ ? JpegReductionFactor(QSize(row->Width, row->Height)) : 1;
    Output.FocalLength = FocalFromScale(row->Scale * factor, row->PixelSize);
    LastFov = qMax(Output.FOVWidth, Output.FOVHeight);
    Finish();
}

void TSolver::FinishLogging(bool solved, bool aborted, bool near)
{
    if (!log_)
        return Finish();
    // Only a solution (or a status 10 result) carries numbers into the log.
    const bool withValues = solved || Output.Status == SolveStatus::NoCoordinates;
    TSolveLogRow row;
    row.FileName = Request.File;
    // A run stopped before the optics were chosen logs those it was asked with.
    row.FocalLength = FocalLength != 0 ? FocalLength
                                       : (Request.FocalOverride != 0 ? Request.FocalOverride : settings_.FocalLength);
    row.PixelSize = static_cast<float>(PixelSize != 0 ? PixelSize
                                                      : (Request.PixelOverride != 0 ? Request.PixelOverride
                                                                                    : settings_.PixelSize));
    row.Solved = solved;
    row.Aborted = aborted;
    row.SolvedTime = Output.SolvedTime;
    row.CoordType = withValues ? Output.CoordType : settings_.CoordType;
    if (withValues) {
        row.RightAscension = Output.RightAscension;
        row.Declination = Output.Declination;
        row.Rotation = Output.Rotation;
        row.Scale = Output.Scale;
        row.Width = Output.Width;
        row.Height = Output.Height;
        row.FOVWidth = Output.FOVWidth;
        row.FOVHeight = Output.FOVHeight;
        row.Near = near;
        row.NearFailed = Output.NearFailed;
        row.WcsRecords = WcsLines;
    }
    // Written off the event loop (a busy database waits); Finished follows the write, so
    // whoever reacts to it finds the row.
    running_ = false;
    ++generation_;
    tick_.stop();
    claimPoll_.stop();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Finish();
    });
    TSolveLog* log = log_;
    watcher->setFuture(QtConcurrent::run([log, row] { log->LogSolveAttempt(row); }));
}
