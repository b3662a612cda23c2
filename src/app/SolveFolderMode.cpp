#include "app/SolveFolderMode.h"

#include "app/BatchFlow.h"
#include "app/MainTexts.h"
#include "app/PackageFromServer.h"
#include "app/SolveFileCall.h"
#include "app/SolveFileMode.h"
#include "app/SolveOutcome.h"
#include "app/StartUp.h"
#include "astro/CoordConverter.h"
#include "db/SolveLog.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"
#include "solver/Solver.h"
#include "solver/SolverOutput.h"
#include "solver/SolverProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSize>
#include <QTextStream>
#include <QTimer>

#include <cmath>

#include <signal.h>

namespace {

// At most this many jobs at once: ORVANE_MAX_JOBS when set (the benchmark compares one
// at a time with every core), otherwise one per core.
int JobsAtOnce()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORVANE_MAX_JOBS", &ok);
    return ok && n > 0 ? n : 0;
}

void say(const QString& text)
{
    QTextStream(stderr) << "Orvane: " << text << Qt::endl;
}

QString fixedText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString csvField(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
        return QLatin1Char('"') + text.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return text;
}

// The second field of a line of ours, unquoted ("OK" or "ERROR").
QString secondField(const QString& line)
{
    qsizetype at = 0;
    if (line.startsWith(QLatin1Char('"'))) {
        at = 1;
        while (at < line.size()) {
            if (line[at] == QLatin1Char('"')) {
                if (at + 1 < line.size() && line[at + 1] == QLatin1Char('"')) {
                    at += 2;
                    continue;
                }
                break;
            }
            ++at;
        }
        ++at;
    } else {
        at = line.indexOf(QLatin1Char(','));
        if (at < 0)
            return QString();
    }
    if (at >= line.size() || line[at] != QLatin1Char(','))
        return QString();
    const qsizetype end = line.indexOf(QLatin1Char(','), at + 1);
    return line.mid(at + 1, end < 0 ? -1 : end - at - 1);
}

// Work folders of "/solvefolder" runs that were killed (temp/batch-<pid> whose process is
// gone, or is no longer an Orvane) are reclaimed, as a solver left behind in a work folder
// is: its solvers are ended and the folder removed. A folder a live run owns is left alone.
void ReclaimKilledRunFolders(const QString& tempFolder)
{
    const QDir temp(tempFolder);
    const QString own = QStringLiteral("batch-%1").arg(QCoreApplication::applicationPid());
    for (const QString& name : temp.entryList({QStringLiteral("batch-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.mid(6).toLongLong(&numeric);
        if (!numeric || pid <= 1 || name == own)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("/solvefolder"))
            continue;  // a live run's
        const QString folder = temp.filePath(name);
        for (const QString& job : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Nothing of the dead run is wanted any more: its solvers end at once.
            if (const qint64 group = SolverProcesses::OrphanGroupIn(folder + '/' + job))
                SolverProcesses::SignalGroup(group, SIGKILL);
        }
        QDir(folder).removeRecursively();
    }
}

// One "/solvefolder" run: the batch, its lines on their way out, and the exit status.
class TFolderRun : public QObject {
public:
    TFolderRun(TProgramSettings& settings, const QString& result)
        : settings_(settings), log_(settings.DatabasePath()), queue_(settings, &log_, JobsAtOnce()),
          flow_(settings, queue_), result_(result)
    {
        ReclaimKilledRunFolders(settings.SolverRoot + QStringLiteral("temp"));
        // Work folders of this process's own, so a running Orvane's jobs are never touched.
        base_ = settings.SolverRoot + QStringLiteral("temp/batch-%1").arg(QCoreApplication::applicationPid());
        queue_.SetWorkFolderBase(base_);
        connect(&flow_, &TBatchFlow::rowChanged, this, &TFolderRun::OnRow);
        connect(&flow_, &TBatchFlow::finished, this, &TFolderRun::OnFinished);
        connect(&stopPoll_, &QTimer::timeout, this, [this] {
            if (StopSignalled() && flow_.IsRunning() && !flow_.Stopped()) {
                say(QStringLiteral("stopping..."));
                flow_.Stop();
            }
        });
        stopPoll_.start(100);
    }
    ~TFolderRun() override { QDir(base_).removeRecursively(); }

    bool Start(const QString& folder)
    {
        if (!flow_.List(folder)) {
            say(flow_.Error());
            return false;
        }
        const int n = int(flow_.Rows().size());
        say(QStringLiteral("%1 image files in %2; the first two at once, then up to %3 at once")
                .arg(n).arg(flow_.Folder()).arg(queue_.MaxRunning()));
        if (!WriteResult(false))
            return false;
        started_ = true;
        flow_.Start();
        return true;
    }

    int ExitCode() const { return exitCode_; }

private:
    void OnRow(int index)
    {
        if (!flow_.Ended(index))
            return;  // the listing's rows are reported when this run has their outcome
        const TBatchRow& row = flow_.Rows().at(index);
        const QString outcome = row.Solved()
            ? QStringLiteral("OK (%1 s)").arg(fixedText(row.Log.Row.SolvedTime * 0.001, 1))
            : QStringLiteral("ERROR ") + QString(row.Message).replace(QLatin1Char('\r'), QLatin1Char(' '));
        say(QStringLiteral("[%1/%2] %3: %4").arg(flow_.Done()).arg(flow_.Rows().size())
                .arg(row.FileName, outcome));
        if (ToFile())
            WriteResult(false);
        if (!ToFile())
            PrintReady();
    }

    void OnFinished()
    {
        int solved = 0;
        const int n = int(flow_.Rows().size());
        for (int i = 0; i < n; ++i)
            solved += IsOk(i) ? 1 : 0;
        if (ToFile())
            WriteResult(true);
        if (!ToFile())
            PrintReady(true);
        if (flow_.FolderVanished())
            say(QStringLiteral("the folder %1 went away during the batch; the files solved before are kept.")
                    .arg(flow_.Folder()));
        const QString count = QStringLiteral("%1 of %2 files solved").arg(solved).arg(n);
        if (fileFailed_)
            say(QStringLiteral("%1; %2 could not be written: the lines it lacks went to standard output.")
                    .arg(count, result_));
        else if (flow_.Stopped())
            say(QStringLiteral("stopped; %1, every line kept.").arg(count));
        else
            say(count + QLatin1Char('.'));
        exitCode_ = SolveFolderExitStatus({!fileFailed_, flow_.Stopped(), solved, n});
        QCoreApplication::quit();
    }

    // The result file takes the lines, or standard output does (no result file, or one that
    // could not be written any more).
    bool ToFile() const { return !result_.isEmpty() && !fileFailed_; }

    // A line is ready once this run has the row's outcome; at the end every line is.
    bool Ready(int index, bool all) const { return all || flow_.Ended(index); }

    // OK only for what this run solved or answered, or what the listing showed from the
    // log where the settings allow its answers.
    bool IsOk(int index) const { return flow_.Rows().at(index).Solved(); }

    QString Line(int index) const
    {
        const TBatchRow& row = flow_.Rows().at(index);
        if (flow_.Ended(index) || row.Solved())
            return SolveFolderLine(row, settings_.CoordType);
        TBatchRow stopped = row;
        stopped.Message = QStringLiteral("Process stopped by the user");
        return SolveFolderLine(stopped, settings_.CoordType);
    }

    // Standard output: the lines in folder order, each as soon as those before it are
    // done; the lines the result file already holds are not repeated.
    void PrintReady(bool all = false)
    {
        QTextStream out(stdout);
        while (printed_ < flow_.Rows().size() && (inFile_.contains(printed_) || Ready(printed_, all))) {
            if (!inFile_.contains(printed_))
                out << Line(printed_) << "\r\n";
            ++printed_;
        }
        out.flush();
    }

    // The result file: the lines of the files done so far (all of them at the end). When
    // it cannot be written, it is said once, and standard output takes the lines it lacks.
    bool WriteResult(bool all)
    {
        if (result_.isEmpty())
            return true;
        QSaveFile file(result_);
        QSet<int> written;
        if (file.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < flow_.Rows().size(); ++i)
                if (Ready(i, all)) {
                    file.write((Line(i) + QStringLiteral("\r\n")).toUtf8());
                    written.insert(i);
                }
            if (file.commit()) {
                inFile_ = written;
                return true;
            }
        }
        say(QStringLiteral("cannot write %1: %2").arg(result_, file.errorString()));
        if (started_)
            fileFailed_ = true;
        return false;
    }

    TProgramSettings& settings_;
    TDatabaseSolveLog log_;
    TSolveQueue queue_;
    TBatchFlow flow_;
    QString result_;
    QString base_;
    QTimer stopPoll_;
    QSet<int> inFile_;   // the lines the result file holds
    bool started_ = false;
    bool fileFailed_ = false;
    int printed_ = 0;
    int exitCode_ = SolveFolderExit::CannotRun;
};

}  // namespace

QString SolveFolderLine(const TBatchRow& row, int coordType)
{
    QStringList fields{csvField(row.FileName)};
    if (!row.Solved()) {
        fields << MainText(MainWindowTexts::ResultError)
               << csvField(row.Message.isEmpty() ? QStringLiteral("Not solved") : row.Message);
        return fields.join(QLatin1Char(','));
    }
    const TSolveLogRow& s = row.Log.Row;
    // Given in the epoch asked for now, whatever the epoch it was stored in.
    double ra = s.RightAscension, dec = s.Declination;
    const TCoordConverter converter;
    if (s.CoordType == 1 && coordType == 2)
        converter.J2000ToJNow(s.RightAscension, s.Declination, ra, dec);
    else if (s.CoordType == 2 && coordType == 1)
        converter.JNowToJ2000(s.RightAscension, s.Declination, ra, dec);
    const auto fov = [&s](int pixels) {
        return QString::number(static_cast<qint64>(std::trunc(pixels * s.Scale / 60)));
    };
    // The focal length a solve of the file reports: from the scale and the solved image's
    // pixel size, which a large JPEG has halved.
    const bool jpeg = QFileInfo(row.FileName).suffix().toLower().startsWith(QLatin1String("jp"));
    const int factor = jpeg ? JpegReductionFactor(QSize(s.Width, s.Height)) : 1;
    fields << MainText(MainWindowTexts::ResultOk) << fixedText(ra, 10) << fixedText(dec, 10)
           << fixedText(s.Rotation, 2) << fixedText(s.Scale, 2) << fov(s.Width)
           << fov(s.Height) << QString::number(FocalFromScale(s.Scale, s.PixelSize) / factor);
    return fields.join(QLatin1Char(','));
}

QString SolveFolderResultRefusal(const QString& result)
{
    const QFileInfo info(result);
    if (IsBatchImage(result))
        return QStringLiteral("%1 is an image name; the result must be another file.").arg(result);
    if (!info.exists())
        return info.absoluteDir().exists()
                   ? QString()
                   : QStringLiteral("the folder of %1 does not exist.").arg(result);
    if (!info.isFile())
        return QStringLiteral("%1 is not a file.").arg(result);
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(result, file.errorString());
    // Only an earlier result of this command is replaced; any other file is the user's.
    const QStringList lines = QString::fromUtf8(file.read(4 << 20)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString word = secondField(line);
        if (word != MainText(MainWindowTexts::ResultOk) && word != MainText(MainWindowTexts::ResultError))
            return QStringLiteral("%1 exists and is not an earlier result of /solvefolder; nothing written.")
                .arg(result);
    }
    return QString();
}

int RunSolveFolderMode(const QStringList& args)
{
    if (args.size() < 2 || args.size() > 3) {
        say(QStringLiteral("usage: orvane /solvefolder FOLDER [RESULT.csv]"));
        return SolveFolderExit::CannotRun;
    }
    const QString cwd = QDir::currentPath();
    const QString folder = AbsolutePath(args.at(1), cwd);
    const QString result = args.size() > 2 ? AbsolutePath(args.at(2), cwd) : QString();
    if (!QFileInfo(folder).isDir()) {
        say(QStringLiteral("the folder %1 does not exist.").arg(folder));
        return SolveFolderExit::CannotRun;
    }
    if (!result.isEmpty()) {
        if (const QString refusal = SolveFolderResultRefusal(result); !refusal.isEmpty()) {
            say(refusal);
            return SolveFolderExit::CannotRun;
        }
    }

    TProgramSettings settings;
    if (!settings.FirstSettingsDone) {
        say(MainText(MainWindowTexts::FirstSettingsNeeded).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        return SolveFolderExit::CannotRun;
    }
    if (!InstallSolverPackageFromServer(settings, HeadlessTeller())) {
        say(QStringLiteral("the solver package could not be installed."));
        return SolveFolderExit::CannotRun;
    }
    UpgradeDatabase(settings, HeadlessTeller());
    if (!RunStartUpChecks(settings, HeadlessTeller())) {
        say(QStringLiteral("the start-up checks failed."));
        return SolveFolderExit::CannotRun;
    }
    int code = SolveFolderExit::CannotRun;
    {
        TFolderRun run(settings, result);
        if (run.Start(folder)) {
            QCoreApplication::exec();
            code = run.ExitCode();
        }
    }
    SolverProcesses::WaitForLingering();
    return code;
}
