#include "solver/Solver.h"

#include "astro/AngleText.h"
#include "astro/CoordConverter.h"
#include "db/DMGenerale.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/Fits.h"
#include "solver/FitsHeaderScan.h"
#include "solver/WcsReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>

#include <cmath>
#include <limits>

namespace {

const QStringList SolvableExtensions = {".fit", ".fits", ".fts", ".jpg", ".jpeg"};

QString lowerExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : '.' + suffix;
}

QString seconds(int ms)
{
    return QString::number(ms * 0.001, 'f', 1).trimmed();
}

// Largest image the solver is handed: anything beyond is a damaged or hostile header.
constexpr qint64 MaxImageSide = 1000000;

}  // namespace

TSolver::TSolver(TProgramSettings& settings, TextLookup lookup)
    : Settings(settings), lookup_(std::move(lookup))
{
    SetStatus(SolveStatus::Started, QString());
}

TSolver::~TSolver() = default;

void TSolver::SetStatus(int status, const QString& message)
{
    Output.Status = status;
    Output.Message = message;
}

void TSolver::ShowProgress(int elapsedMs)
{
    if (!Settings.ProgressPanel)
        return;
    const QString secs = seconds(elapsedMs);
    QString text;
    if (!Settings.ProgressText.isEmpty()) {
        text = Settings.ProgressText;
        text.replace(QLatin1String("<Time>"), secs, Qt::CaseInsensitive);
    } else {
        const QString fallback = QStringLiteral("Work in progress... ");
        text = (lookup_ ? lookup_(QStringLiteral("CalcWkPrgs"), fallback) : fallback) + secs;
    }
    Settings.ProgressPanel->SetText(text);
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
    return IndexFilesInFolder(folder.isEmpty() ? Settings.IndexFolder : folder);
}

bool TSolver::ReadFitsHeader(const QString& path)
{
    FocalLength = ImageWidth = ImageHeight = 0;
    PixelSize = 0;
    Binning = 1;
    BitPix = 0;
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
    if (!scan.ValuesValid())
        InvalidHeaderValue = scan.BadKeyword + " = " + scan.BadValue;
    return scan.EndSeen;
}

double TSolver::FitsPixelSize(const QString& path) { ReadFitsHeader(path); return PixelSize; }
int TSolver::FitsBinning(const QString& path) { ReadFitsHeader(path); return Binning; }
int TSolver::FitsWidth(const QString& path) { ReadFitsHeader(path); return ImageWidth; }
int TSolver::FitsHeight(const QString& path) { ReadFitsHeader(path); return ImageHeight; }

bool TSolver::ImageFitsInFile(const QString& file) const
{
    // The size the header claims must be sane and its pixels must be in the file: a
    // damaged or hostile header is refused here rather than handed to the solver.
    if (ImageWidth < 0 || ImageHeight < 0 || ImageWidth > MaxImageSide || ImageHeight > MaxImageSide)
        return false;
    const qint64 bytes = qint64(ImageWidth) * ImageHeight * qMax(1, std::abs(BitPix) / 8);
    return bytes <= FileSizeOf(file);
}

bool TSolver::AnswerFromLog(const QString& file)
{
    if (Settings.IgnoreSolverLog)
        return false;
    try {
        TDMGenerale db(Settings);
        return db.FindPreviousSolution(file, &Output);
    } catch (const TDatabaseError&) {
        // An unreadable log only costs the shortcut: the image is solved again.
        return false;
    }
}

void TSolver::Solve(const QString& file, bool near, double pixelOverride, int focalOverride)
{
    Output.FileName = file;
    Output.Reset();
    file_ = file;
    jpegSize_ = QSize();
    Settings.WcsLines.clear();
    Settings.AbortRequested = false;
    SetStatus(SolveStatus::Started, QString());

    const QString ext = lowerExtension(file);
    if (!SolvableExtensions.contains(ext))
        return SetStatus(SolveStatus::WrongExtension,
                         QStringLiteral("The current version accepts only fits and jpeg image files"));
    if (!QFileInfo(file).isFile())
        return SetStatus(SolveStatus::FileNotFound,
                         "File " + QFileInfo(file).fileName() + " not found");
    if (!IndexFilesPresent())
        return SetStatus(SolveStatus::NoIndexFiles, QStringLiteral("Index installation wizard"));

    if (Settings.ProgressPanel)
        Settings.ProgressPanel->SetText(QStringLiteral("Image data analysis... "));
    ProcessPendingMessages();

    if (AnswerFromLog(file))
        return;

    // A solver stopped earlier may still be winding down in the shared work folder.
    SolverProcesses::WaitForLingering();

    QString executable, arguments, staged, workFolder;
    BuildCommandLine(true, near, executable, arguments, staged, workFolder);
    if (!QFileInfo(workFolder).isDir())
        QDir().mkdir(workFolder);
    if (!QFileInfo(workFolder).isDir())
        return SetStatus(SolveStatus::NoWorkFolder,
                         "Cannot create folder\r" + workFolder +
                             "\r\rTry again by launching the Orvane as Administrator");

    const bool isJpeg = ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg");
    int factor = 1;
    if (!StageFitsOrJpeg(file, isJpeg, pixelOverride, focalOverride, factor, near, executable,
                         arguments, staged))
        return;

    if (Settings.DebugCommandLine) {
        MessageBoxHandler().ShowCommand(ShellQuote(executable) + " " + arguments);
        Settings.DebugCommandLine = false;
        return SetStatus(SolveStatus::CommandShown, staged);
    }

    Settings.SolveStartTime = QDateTime::currentDateTime();
    bool ok = RunSolver(executable, arguments, true);
    const QString solvedFile = staged.left(staged.size() - 4) + ".solved";

    if (!Settings.AbortRequested && near && !QFileInfo::exists(solvedFile) &&
        Settings.NearFallbackToBlind) {
        Output.NearFailed = true;
        near = false;
        BuildCommandLine(false, near, executable, arguments, staged, workFolder);
        ok = RunSolver(executable, arguments, true);
    }

    if (Settings.AbortRequested)
        return FinishStopped();
    if (!ok)
        return FinishFailed();
    const QString wcsFile = staged.left(staged.size() - 4) + ".wcs";
    if (QFileInfo::exists(solvedFile) && QFileInfo::exists(wcsFile))
        return ReadSolution(staged, factor, near);
    SetStatus(SolveStatus::NotSolved,
              QStringLiteral("Cannot solve image file.\rCheck the processing log file."));
    LogAttempt(false, false, false);
}

bool TSolver::StageFitsOrJpeg(const QString& file, bool isJpeg, double pixelOverride,
                              int focalOverride, int& factor, bool& near, QString& executable,
                              QString& arguments, QString& staged)
{
    QString workFolder;
    QString headerFile = file;
    if (isJpeg) {
        headerFile = QFileInfo(file).path() + '/' + QFileInfo(file).completeBaseName() + ".fit";
        const int focal = focalOverride != 0 ? focalOverride : Settings.FocalLength;
        const double pixel = pixelOverride != 0 ? pixelOverride : Settings.PixelSize;
        BuildCommandLine(true, near, executable, arguments, staged, workFolder);
        jpegSize_ = QImageReader(file).size();
        TFits fits;
        QString error;
        if (!fits.ConvertJpeg(file, staged, error, factor, pixel, focal)) {
            SetStatus(SolveStatus::ConversionFailed, error);
            return false;
        }
    }

    if (!ReadFitsHeader(headerFile)) {
        SetStatus(SolveStatus::InvalidHeader, QStringLiteral("Invalid FITS header"));
        return false;
    }
    if (!InvalidHeaderValue.isEmpty()) {
        SetStatus(SolveStatus::InvalidHeaderValue, "Invalid FITS header value\r" + InvalidHeaderValue);
        return false;
    }
    if (!isJpeg && !ImageFitsInFile(file)) {
        SetStatus(SolveStatus::InvalidHeaderValue,
                  QStringLiteral("Invalid FITS file\rNAXIS1 x NAXIS2 = %1 x %2 does not fit in the file")
                      .arg(ImageWidth).arg(ImageHeight));
        return false;
    }

    ChooseOpticsFromHeader(pixelOverride, focalOverride, factor);
    if (Output.Status == SolveStatus::Cancelled)
        return false;
    ComputeScaleBounds(FocalLength, PixelSize);

    BuildCommandLine(!isJpeg, near, executable, arguments, staged, workFolder);
    if (!QFileInfo(executable).isFile()) {
        SetStatus(SolveStatus::SolverMissing, QStringLiteral("Astrometry.net library not installed"));
        return false;
    }
    Settings.SolverCancelFile = QFileInfo(staged).path() + "/abort";
    QDir().mkdir(Settings.SolverRoot + "tmp");

    if (!isJpeg) {
        QFile::copy(file, staged);
        if (!QFileInfo(staged).isFile()) {
            SetStatus(SolveStatus::StagingFailed, "Cannot copy image file to\r" + staged);
            return false;
        }
    } else if (!QFileInfo(staged).isFile()) {
        SetStatus(SolveStatus::StagingFailed,
                  QStringLiteral("Cannot make FITS conversion.\rWait a few seconds before a new run."));
        return false;
    }
    return true;
}

void TSolver::ChooseOpticsFromHeader(double pixelOverride, int focalOverride, int factor)
{
    // FocalLength and PixelSize hold the header's values here (0 when absent).
    const int headerFocal = FocalLength;
    const double headerPixel = PixelSize;
    if (pixelOverride != 0)
        PixelSize = factor * pixelOverride;
    else if (Settings.IgnoreFitsPixel || headerPixel == 0)
        PixelSize = factor * Settings.PixelSize;
    else
        PixelSize = headerPixel;

    if (focalOverride != 0) {
        FocalLength = focalOverride;
    } else if (Settings.IgnoreFitsFocalLength || headerFocal == 0) {
        FocalLength = Settings.FocalLength;
    } else if (headerFocal != Settings.FocalLength && AskFocalLength) {
        const int answer = AppMessageBox(
            "Fits focal length is " + QString::number(headerFocal) +
                " mm.    Is this correct?\r\rIf NO, the default setting (" +
                QString::number(Settings.FocalLength) + " mm) will be used.",
            QStringLiteral("Warning"), MsgFlags::YesNoCancel | MsgFlags::IconQuestion);
        if (answer == MsgResult::Cancel)
            return SetStatus(SolveStatus::Cancelled, QStringLiteral("User cancel"));
        FocalLength = answer == MsgResult::No ? Settings.FocalLength : headerFocal;
    } else {
        FocalLength = headerFocal;
    }
}

void TSolver::FinishStopped()
{
    Settings.AbortRequested = false;
    if (Output.TimedOut) {
        SetStatus(SolveStatus::TimedOut,
                  "Time out (" + QString::number(Settings.SolveTimeout) + " seconds).");
        Output.SolvedTime = Settings.SolveTimeout * 1000;
    } else {
        SetStatus(SolveStatus::Cancelled, QStringLiteral("Process stopped by the user"));
    }
    Output.NearFailed = false;
    LogAttempt(false, !Output.TimedOut, false);
}

void TSolver::FinishFailed()
{
    QString detail = QStringLiteral("Log file not found.");
    QFile log(Settings.SolverLogFile);
    if (log.exists()) {
        const bool readable = log.open(QIODevice::ReadOnly) && (log.readAll(), log.error() == QFile::NoError);
        detail = readable ? QStringLiteral("Check the processing log file.")
                          : QStringLiteral("Wait a few seconds before a new run.");
    }
    SetStatus(SolveStatus::SolverError, "Error running Astrometry.net plate solving.\r" + detail);
    Output.NearFailed = false;
    LogAttempt(false, false, false);
}

void TSolver::ReadSolution(const QString& stagedImage, int factor, bool near)
{
    const QString wcsPath = stagedImage.left(stagedImage.size() - 4) + ".wcs";
    Settings.WcsLines.clear();
    QFile file(wcsPath);
    if (file.open(QIODevice::ReadOnly))
        Settings.WcsLines = ReadWcsRecords(file);
    const TWcsValues wcs = ParseWcsRecords(Settings.WcsLines, factor);

    Output.RightAscension = wcs.RightAscension;
    Output.Declination = wcs.Declination;
    Output.Width = wcs.Width;
    Output.Height = wcs.Height;
    Output.Scale = wcs.Scale;
    if (factor == 2 && jpegSize_.isValid())
        CentreOnHalvedOddJpeg(wcs);
    if (!wcs.BadRecord.isEmpty() || Output.RightAscension == 0 || Output.Declination == 0) {
        SetStatus(SolveStatus::NoCoordinates,
                  QStringLiteral("Cannot get RA/Dec wcs data from Astrometry.net library"));
        Output.CoordType = Settings.CoordType;
        LogAttempt(false, false, near);
        return;
    }

    Output.CoordType = Settings.CoordType;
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
    Output.FocalLength = FocalFromScale(Output.Scale, Output.PixelSize) / factor;
    const auto fov = [](int pixels, double scale) {
        const double v = pixels * scale / 60;
        return std::isfinite(v) && std::fabs(v) < std::numeric_limits<int>::max()
                   ? static_cast<int>(std::trunc(v)) : 0;
    };
    Output.FOVWidth = fov(Output.Width, Output.Scale);
    Output.FOVHeight = fov(Output.Height, Output.Scale);
    Settings.LastFov = qMax(Output.FOVWidth, Output.FOVHeight);
    SetStatus(SolveStatus::Solved, "Solved in " + seconds(Output.SolvedTime) + " seconds");
    LogAttempt(true, false, near);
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

void TSolver::LogAttempt(bool solved, bool aborted, bool near)
{
    // Only a solution (or a status 10 result) carries numbers into the log.
    const bool withValues = solved || Output.Status == SolveStatus::NoCoordinates;
    const TSolverOutput& o = Output;
    TDMGenerale db(Settings);
    db.LogSolveAttempt(file_, FocalLength, static_cast<float>(PixelSize), solved, aborted,
                       o.SolvedTime, withValues ? o.CoordType : Settings.CoordType,
                       withValues ? o.RightAscension : 0, withValues ? o.Declination : 0,
                       withValues ? o.Rotation : 0, withValues ? o.Scale : 0,
                       withValues ? o.Width : 0, withValues ? o.Height : 0,
                       withValues ? o.FOVWidth : 0, withValues ? o.FOVHeight : 0,
                       withValues && near, withValues && o.NearFailed);
}
