#include "app/SolveFolderMode.h"

#include "app/BatchFlow.h"
#include "app/MainTexts.h"
#include "app/PackageFromServer.h"
#include "app/SolveFileCall.h"
#include "app/SolveFileMode.h"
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

class TFolderRun : public QObject {
public:
    TFolderRun(TProgramSettings& settings, const QString& result)
        : settings_(settings), log_(settings.DatabasePath()), queue_(settings, &log_, JobsAtOnce()),
          flow_(settings, queue_), result_(result)
    {
        // Work folders of this process's own, so a running Orvane's jobs are never touched.
        base_ = settings.SolverRoot + QStringLiteral("temp/batch-%1").arg(QCoreApplication::applicationPid());
        queue_.SetWorkFolderBase(base_);
        connect(&flow_, &TBatchFlow::RowChanged, this, &TFolderRun::OnRow);
        connect(&flow_, &TBatchFlow::Finished, this, &TFolderRun::OnFinished);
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
        say(QStringLiteral("%1 image files in %2; the first alone, then up to %3 at once")
                .arg(n).arg(flow_.Folder()).arg(queue_.MaxRunning()));
        if (!WriteResult(false))
            return false;
        flow_.Start();
        return true;
    }

    int ExitCode() const { return exitCode_; }

private:
    void OnRow(int index)
    {
        if (!flow_.IsRunning())
            return;  // the listing's rows are reported when solved
        const TBatchRow& row = flow_.Rows().at(index);
        const QString outcome = row.Solved()
            ? QStringLiteral("OK (%1 s)").arg(fixedText(row.Log.Row.SolvedTime * 0.001, 1))
            : QStringLiteral("ERROR ") + QString(row.Message).replace(QLatin1Char('\r'), QLatin1Char(' '));
        say(QStringLiteral("[%1/%2] %3: %4").arg(flow_.Done()).arg(flow_.Rows().size())
                .arg(row.FileName, outcome));
        ended_.insert(index);
        if (result_.isEmpty())
            PrintReady();
        else
            WriteResult(false);
    }

    void OnFinished()
    {
        int solved = 0;
        for (const TBatchRow& row : flow_.Rows())
            solved += row.Solved() ? 1 : 0;
        const bool written = result_.isEmpty() ? (PrintReady(true), true) : WriteResult(true);
        const int n = int(flow_.Rows().size());
        if (flow_.FolderVanished())
            say(QStringLiteral("the folder %1 went away during the batch; the files solved before are kept.")
                    .arg(flow_.Folder()));
        if (flow_.Stopped())
            say(QStringLiteral("stopped; %1 of %2 files solved, every line kept.").arg(solved).arg(n));
        else
            say(QStringLiteral("%1 of %2 files solved.").arg(solved).arg(n));
        exitCode_ = !written ? SolveFolderExit::CannotRun
                    : flow_.Stopped() ? SolveFolderExit::Stopped
                    : solved == n ? SolveFolderExit::AllSolved : SolveFolderExit::SomeNotSolved;
        QCoreApplication::quit();
    }

    QString Line(int index) const
    {
        const TBatchRow& row = flow_.Rows().at(index);
        if (ended_.contains(index) || row.Solved())
            return SolveFolderLine(row, settings_.CoordType);
        TBatchRow stopped = row;
        stopped.Message = QStringLiteral("Process stopped by the user");
        return SolveFolderLine(stopped, settings_.CoordType);
    }

    // Standard output: the lines in folder order, each as soon as those before it are done.
    void PrintReady(bool all = false)
    {
        QTextStream out(stdout);
        while (printed_ < flow_.Rows().size() && (all || ended_.contains(printed_)))
            out << Line(printed_++) << "\r\n";
        out.flush();
    }

    // The result file: the lines of the files done so far (all of them at the end).
    bool WriteResult(bool all)
    {
        if (result_.isEmpty())
            return true;
        QSaveFile file(result_);
        if (file.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < flow_.Rows().size(); ++i)
                if (all || ended_.contains(i))
                    file.write((Line(i) + QStringLiteral("\r\n")).toUtf8());
            if (file.commit())
                return true;
        }
        say(QStringLiteral("cannot write %1: %2").arg(result_, file.errorString()));
        return false;
    }

    TProgramSettings& settings_;
    TDatabaseSolveLog log_;
    TSolveQueue queue_;
    TBatchFlow flow_;
    QString result_;
    QString base_;
    QTimer stopPoll_;
    QSet<int> ended_;
    int printed_ = 0;
    int exitCode_ = SolveFolderExit::CannotRun;
};

}  // namespace

QString SolveFolderLine(const TBatchRow& row, int coordType)
{
    QStringList fields{csvField(row.FileName)};
    if (!row.Solved()) {
        fields << MainText(QStringLiteral("ERROR"))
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
    fields << MainText(QStringLiteral("OK")) << fixedText(ra, 10) << fixedText(dec, 10)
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
        if (word != MainText(QStringLiteral("OK")) && word != MainText(QStringLiteral("ERROR")))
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
        say(MainText(QStringLiteral("NeedSets")).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        return SolveFolderExit::CannotRun;
    }
    if (!InstallSolverPackageFromServer(settings)) {
        say(QStringLiteral("the solver package could not be installed."));
        return SolveFolderExit::CannotRun;
    }
    UpgradeDatabase(settings);
    if (!RunStartUpChecks(settings)) {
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
