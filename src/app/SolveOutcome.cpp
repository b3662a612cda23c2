#include "app/SolveOutcome.h"

#include "app/CommandLine.h"
#include "app/MainTexts.h"

#include <QFile>

#include <cmath>

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    return text.simplified();
}

QString fixedText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

}  // namespace

QString IndexFilesHint()
{
    return QStringLiteral(
        "Install index files: sudo apt-get install astrometry-data-tycho2 (or "
        "astrometry-data-2mass-NN for narrow fields), or run \"orvane /sfindex FOCAL_MM PIXEL_UM "
        "WIDTH_PX HEIGHT_PX install\", or the index wizard (orvane /sfindex with a display).");
}

TOutcomeReport ReportOutcome(const TSolverOutput& r)
{
    const bool long_ = r.SolvedTime > LongSolveMs;
    switch (r.Status) {
    case SolveStatus::Solved:
        // A caller is told, instead of getting "OK" without a place on the sky.
        if (!r.HasPosition())
            return {TAnswer::Error, QStringLiteral("The solution has no position.")};
        return {TAnswer::Ok, QString()};
    case SolveStatus::Cancelled:
        // A quick stop leaves nothing: the caller reads a missing answer as failure.
        if (long_)
            return {TAnswer::Error, MainText(MainWindowTexts::CheckOpticsIfSlow)};
        return {TAnswer::None, QString()};
    case SolveStatus::CommandShown:
    case SolveStatus::Started:
        return {TAnswer::None, QString()};
    case SolveStatus::NoIndexFiles:
        return {TAnswer::Error, MainText(MainWindowTexts::IndexesNeeded) + ". " + IndexFilesHint()};
    default: {
        QString text = r.Message;
        if (text.isEmpty())
            text = MainText(MainWindowTexts::RequestSupport)
                       .replace(QLatin1String("<ErrCode>"), QString::number(int(r.Status)), Qt::CaseInsensitive);
        if (long_)
            text += QLatin1Char('\r') + MainText(MainWindowTexts::CheckOpticsIfSlow);
        return {TAnswer::Error, text};
    }
    }
    return {TAnswer::None, QString()};
}

QStringList ResultFileLines(const TSolverOutput& r)
{
    const TOutcomeReport report = ReportOutcome(r);
    switch (report.Answer) {
    case TAnswer::Ok: {
        const auto fov = [](int pixels, double scale) {
            return QString::number(static_cast<qint64>(std::trunc(pixels * scale / 60)));
        };
        // The first word is parsed by the calling program: it never follows the language.
        return {ResultOkWord,
                fixedText(r.RightAscension, 10),
                fixedText(r.Declination, 10),
                fov(r.Width, r.Scale),
                fov(r.Height, r.Scale),
                fixedText(r.Scale, 2),
                fixedText(r.Rotation, 2),
                QString::number(r.FocalLength)};
    }
    case TAnswer::Error:
        // The caller reads one line of text: inner line breaks become blanks.
        return {ResultErrorWord, oneLine(report.Reason)};
    case TAnswer::None:
        break;
    }
    return {};
}

bool WriteOutcomeFile(const QString& path, const TSolverOutput& r)
{
    const QStringList lines = ResultFileLines(r);
    if (lines.isEmpty())
        return false;
    if (lines.first() == ResultOkWord)
        return WriteSolveResultFile(path, r);
    return WriteSolveFailureFile(path, lines.at(1));
}

QString BatchRowReason(const TSolverOutput& r)
{
    // A stopped batch says so on every row it stopped, however long the file ran: the
    // summary of the batch, not advice on one solve.
    if (r.Status == SolveStatus::Cancelled || r.Status == SolveStatus::Started)
        return QStringLiteral("Process stopped by the user");
    const TOutcomeReport report = ReportOutcome(r);
    if (report.Answer == TAnswer::Error)
        return report.Reason;
    if (!r.Message.isEmpty())
        return r.Message;
    return MainText(MainWindowTexts::RequestSupport)
        .replace(QLatin1String("<ErrCode>"), QString::number(int(r.Status)), Qt::CaseInsensitive);
}

int SolveFolderExitStatus(const TFolderRunEnd& end)
{
    // What stands in the way of reading the answers comes first: a result that is not
    // all in the file, then a run that did not go through.
    if (!end.ResultWritten)
        return SolveFolderExit::ResultNotWritten;
    if (end.Stopped)
        return SolveFolderExit::Stopped;
    return end.Solved == end.Files ? SolveFolderExit::AllSolved : SolveFolderExit::SomeNotSolved;
}
