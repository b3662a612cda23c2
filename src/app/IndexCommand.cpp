/*
 * Runs the index wizard's work from the command line. Start checks the arguments, then loads the
 * settings and the index catalogue and feeds the optics to a TFovCalculator, which finds the range
 * of series they need. It prints the grid and, for "install", fetches that range's missing files.
 * The files come from the download server through a TIndexInstallJob, whose signals are echoed to
 * standard error, or from system packages when no server is set. Every path ends in finish, which
 * emits finished once. RunIndexCommand drives the whole run on the application's event loop.
 */
#include "app/IndexCommand.h"

#include "app/CommandLine.h"
#include "app/SolveFileMode.h"
#include "app/StartUp.h"
#include "install/FileDownload.h"
#include "install/FovCalculator.h"
#include "install/IndexCatalogue.h"
#include "install/IndexInstallJob.h"
#include "install/IndexServer.h"
#include "install/IndexTexts.h"
#include "install/ServiceClient.h"
#include "install/SolverPackage.h"
#include "install/SystemPackages.h"
#include "settings/ProgramSettings.h"
#include "solver/SolvePrecheck.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

const char* const IndexUsage =
    "usage: orvane /sfindex [FOCAL_MM PIXEL_UM WIDTH_PX HEIGHT_PX [install]]\n";

// Carriage returns become blanks, and simplified also folds line feeds and runs of spaces, so a
// multi-line text prints as one line.
QString oneLine(QString text)
{
    return text.replace(u'\r', u' ').simplified();
}

// Refuses both text that is not a number and values of zero or below.
bool positiveInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && value > 0;
}

}  // namespace

TIndexCommand::TIndexCommand(const QStringList& args, QTextStream& out, QTextStream& err, QObject* parent)
    : QObject(parent), args_(args), out_(out), err_(err)
{
}

TIndexCommand::~TIndexCommand() = default;

// done_ makes finished fire at most once, so a late job signal cannot report a second exit code.
// Both streams are flushed before it fires, so all output comes before the exit.
void TIndexCommand::finish(int code)
{
    if (done_)
        return;
    done_ = true;
    exitCode_ = code;
    out_.flush();
    err_.flush();
    emit finished(code);
}

void TIndexCommand::Abort()
{
    // job_ is set only once a server installation has started; before that, Abort does nothing.
    if (job_)
        job_->Abort();
}

void TIndexCommand::Start()
{
    // "install" counts only as the fifth argument, in any letter case.
    const bool install = args_.size() == 5 && args_.at(4).compare(QLatin1String("install"), Qt::CaseInsensitive) == 0;
    // Accepted are no arguments, four, or four plus "install"; for example, five with "check" as
    // the last gives the usage and code 1.
    if (!args_.isEmpty() && args_.size() != 4 && !install) {
        err_ << IndexUsage;
        return finish(1);
    }
    withOptics_ = !args_.isEmpty();
    int focal = 0, columns = 0, rows = 0;
    double pixel = 0;
    // The pixel size goes through ParseFixedArgument, so "3,76" is read as well under a comma
    // locale. The other three must be whole numbers above zero.
    if (withOptics_ && (!positiveInt(args_.at(0), focal) || !ParseFixedArgument(args_.at(1), pixel) || pixel <= 0
                        || !positiveInt(args_.at(2), columns) || !positiveInt(args_.at(3), rows))) {
        err_ << "Not a focal length, pixel size and chip size: " << args_.mid(0, 4).join(u' ') << '\n' << IndexUsage;
        return finish(1);
    }
    // The problem is computed in both cases but counts only when optics were given.
    if (const QString problem = OpticsArgumentProblem(focal, pixel); withOptics_ && !problem.isEmpty()) {
        err_ << problem << '\n' << IndexUsage;
        return finish(1);
    }

    // Settings and catalogue are created only after the arguments pass, so a bad call touches no
    // files.
    settings_ = std::make_unique<TProgramSettings>();
    UpgradeDatabase(*settings_, HeadlessTeller());
    catalogue_ = std::make_unique<TIndexCatalogue>();
    if (const TResult loaded = catalogue_->Load(*settings_); loaded.Failed()) {
        // The first two carriage-return sections of the wizard's text, put on one line, followed
        // by the loader's error.
        err_ << oneLine(IndexText(IndexWizardTexts::IndexTableNotFound).section(u'\r', 0, 1)) << " ("
             << loaded.Error() << ")\n";
        return finish(1);
    }
    // The C locale makes numbers print with "." whatever the user's locale.
    calc_ = std::make_unique<TFovCalculator>(QLocale::c());
    if (withOptics_) {
        // The calculator takes its inputs as text, so the parsed optics are turned back into
        // strings first.
        calc_->Focal = QString::number(focal);
        calc_->Pixel = OpticsText(pixel, QLocale::c());
        calc_->PixelWidth = QString::number(columns);
        calc_->PixelHeight = QString::number(rows);
        calc_->ChipSizeFromPixels(catalogue_->Rows());
    }
    // The grid is printed in both modes; without "install" the run ends here with 0.
    printGrid();
    if (!install)
        return finish(0);
    this->install();
}

void TIndexCommand::printGrid()
{
    if (withOptics_) {
        out_ << "Field of view " << calc_->WidthFov << " x " << calc_->HeightFov << " (chip " << calc_->ChipWidth
             << " x " << calc_->ChipHeight << " mm, focal length " << calc_->Focal << " mm)";
        if (calc_->Range.IsSet())
            out_ << "; series " << calc_->Range.FirstName << " to " << calc_->Range.LastName << " (marked *), "
                 << calc_->Range.Missing << " files missing\n";
        else
            out_ << "; no series covers it\n";
    }
    const QLocale c = QLocale::c();
    // Negative widths pad on the right and positive ones on the left, so "Index name" is
    // left-aligned in 10 columns and "Files" right-aligned in 5.
    const QString header = QStringLiteral("  %1  %2  %3  %4  %5  %6  %7  %8")
                               .arg(QStringLiteral("Index name"), -10)
                               .arg(QStringLiteral("From FOV"), -10)
                               .arg(QStringLiteral("To FOV"), -10)
                               .arg(QStringLiteral("Files"), 5)
                               .arg(QStringLiteral("Present"), 7)
                               .arg(QStringLiteral("Missing"), 7)
                               .arg(QStringLiteral("Size"), 8)
                               .arg(QStringLiteral("Local files"));
    out_ << header << '\n';
    for (const TIndexSeries& row : catalogue_->Rows()) {
        const bool marked = calc_->Range.Contains(row.OrderId);
        const QString state = StateText(row);
        // The size shows only for rows with a local state or marked as needed; other rows leave it
        // blank.
        const QString size = (!state.isEmpty() || marked) ? DesSize(row.Size()) : QString();
        // trimmed drops the trailing padding left when the row has no local state.
        out_ << (marked ? "* " : "  ")
             << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8")
                    .arg(row.IndexName(), -10)
                    .arg(DesScale(row.FromArcMin, row.FromArcMin, c).trimmed(), -10)
                    .arg(DesScale(row.ToArcMin, row.FromArcMin, c).trimmed(), -10)
                    .arg(row.NumFiles, 5)
                    .arg(row.LocalNumFiles, 7)
                    .arg(row.Missing(), 7)
                    .arg(size, 8)
                    .arg(state)
                    .trimmed()
             << '\n';
    }
    // Flushed so that the whole grid is out before installation progress starts on standard error.
    out_.flush();
}

QStringList TIndexCommand::missingFiles() const
{
    QStringList names;
    for (const TIndexSeries& row : catalogue_->Rows()) {
        if (!calc_->Range.Contains(row.OrderId))
            continue;
        // A Tycho series with gaps is summed up in one line rather than listed file by file.
        if (row.IsTycho() && row.Missing() > 0)
            names.append(QStringLiteral("%1 (%2 of its %3 files missing)").arg(SeriesPattern(row)).arg(row.Missing()).arg(row.NumFiles));
        else
            names.append(FilesToFetch(row, settings_->IndexFolder));
    }
    return names;
}

void TIndexCommand::install()
{
    if (!withOptics_) {
        err_ << "install needs the optics: " << IndexUsage;
        return finish(1);
    }
    if (!calc_->Range.IsSet()) {
        err_ << "No index series covers a field of " << calc_->WidthFov << " x " << calc_->HeightFov << ".\n";
        return finish(1);
    }
    // Nothing is missing, so the run ends successfully without touching the network.
    if (calc_->Range.Missing == 0) {
        err_ << "Every file of " << calc_->Range.FirstName << " to " << calc_->Range.LastName << " is installed.\n";
        return finish(0);
    }
    // An empty server address selects the system packages.
    const QString server = IndexServerAddress(*settings_);
    if (server.isEmpty())
        return installFromSystem();
    const TExpected<QUrl> address = DownloadBaseUrl(server);
    const QString reason = address.Error();
    // The reason is taken before the value, so an empty address can still be explained.
    const QUrl base = address.ValueOr({});
    if (base.isEmpty()) {
        err_ << "IndexServer: " << reason << '\n';
        return finish(1);
    }
    // The command owns the manager, and it outlives the job, which is a child of this object.
    network_ = std::make_unique<QNetworkAccessManager>();
    job_ = new TIndexInstallJob(*network_, base, settings_->IndexFolder, this);
    // Empty labels are skipped; Qt::endl flushes, so each progress line shows at once.
    connect(job_, &TIndexInstallJob::labelChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            err_ << text << Qt::endl;
    });
    connect(job_, &TIndexInstallJob::archiveFailed, this, [this](const QString& file, const QString& message) {
        // An empty file name marks a failure that is not tied to one file.
        if (file.isEmpty())
            err_ << oneLine(message) << Qt::endl;
        else
            err_ << "Failed " << file << ": " << oneLine(message) << Qt::endl;
    });
    connect(job_, &TIndexInstallJob::archiveNote, this, [this](const QString& text) {
        err_ << oneLine(text) << Qt::endl;
    });
    connect(job_, &TIndexInstallJob::finished, this, &TIndexCommand::installDone);
    job_->Start(catalogue_->Rows(), calc_->Range.First, calc_->Range.Last, calc_->Range.Missing);
}

// Without a download server the files come from the system's packages: link what they
// hold and say which packages the rest needs.
void TIndexCommand::installFromSystem()
{
    LinkSystemIndexFiles(*settings_);
    err_ << FillPlaceholder(IndexText(IndexWizardTexts::SystemIndexesLinked), QStringLiteral("Count"),
                            QString::number(LinkedSystemIndexFiles(*settings_))) << '\n';
    // After linking, the files are counted and the range is worked out again, so Missing counts
    // only what linking left.
    catalogue_->Recount(settings_->IndexFolder);
    calc_->ComputeFieldOfView(catalogue_->Rows());
    if (calc_->Range.Missing == 0)
        return finish(0);
    err_ << oneLine(SystemIndexAdvice(catalogue_->Rows(), calc_->Range)) << '\n';
    for (const QString& line : SummedFileList(missingFiles()))
        err_ << "Not installed: " << line << '\n';
    finish(1);
}

void TIndexCommand::installDone()
{
    // Counted again whether or not the job was stopped, so the report matches what is on disk.
    catalogue_->Recount(settings_->IndexFolder);
    calc_->ComputeFieldOfView(catalogue_->Rows());
    if (job_->Aborted())
        err_ << oneLine(IndexText(IndexWizardTexts::InstallStopped).section(u'\r', 0, 1)) << '\n';
    const QStringList missing = missingFiles();
    QStringList notTried;
    // Names the job recorded as failed are left out; only the rest are listed as not installed.
    for (const QString& name : missing)
        if (!job_->FailedFiles().contains(name))
            notTried.append(name);
    for (const QString& line : SummedFileList(notTried))
        err_ << "Not installed: " << line << '\n';
    if (missing.isEmpty())
        err_ << IndexText(IndexWizardTexts::InstallComplete) << '\n';
    // Exit code 0 only when nothing of the range is missing, even after a stop.
    finish(missing.isEmpty() ? 0 : 1);
}

int RunIndexCommand(const QStringList& args)
{
    QTextStream out(stdout), err(stderr);
    TIndexCommand command(args, out, err);
    // Queued, so an exit code that finish sends during Start, before exec runs, still reaches the
    // loop once it starts.
    QObject::connect(&command, &TIndexCommand::finished, QCoreApplication::instance(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QTimer signalPoll;
    // Checked every 100 ms; a stop request matters only while a job runs.
    QObject::connect(&signalPoll, &QTimer::timeout, &command, [&command] {
        if (StopSignalled())
            command.Abort();
    });
    signalPoll.start(100);
    command.Start();
    // Returns the code that finished passed to QCoreApplication::exit.
    return QCoreApplication::exec();
}
