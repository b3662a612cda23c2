/*
 * Parses the program's command-line modes into a TCommandLine and writes or reports the result of
 * a "/solvefile" solve. ParseCommandLine resets the command, matches the first argument as the
 * mode, checks that the settings allow it, and reads the optional number arguments through
 * ParseFixedArgument. The success and failure forms of the result file both go through writeLines,
 * so the calling program finds either a whole file or none. ReportSolveFailure picks between that
 * file and a box, using SolveFailureBoxText to decide what a box says.
 */
#include "app/CommandLine.h"

#include "app/MainTexts.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

namespace {


QString fixedText(double value, int decimals)
{
    // Fixed notation with exactly the given number of decimals: 12.5 with 2 gives "12.50".
    return QString::number(value, 'f', decimals).trimmed();
}

bool writeLines(const QString& path, const QStringList& lines)
{
    // Written whole or not at all, so the calling program never reads half a result.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString& line : lines)
        file.write(line.toUtf8() + "\r\n");
    // commit moves the finished file into place and returns false when a write failed, leaving any
    // earlier file untouched.
    return file.commit();
}

}  // namespace

bool ParseFixedArgument(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QString sep = QLocale().decimalPoint();
    if (sep != QLatin1String("."))
        t.replace(sep, QLatin1String("."));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Texts like "inf" or "nan" are refused here, and value keeps what it held.
    if (!ok || !std::isfinite(v))
        return false;
    // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
    value = std::round(v * 10000.0) / 10000.0;
    return true;
}

int ParseCommandLine(const QStringList& args, const TProgramSettings& settings,
                     TCommandLine& command, bool clickButtonEnabled, const TTellUser& tell)
{
    // Reset first so that no field survives from an earlier parse; an unknown or missing mode
    // falls through to GoOn as Interactive.
    command = TCommandLine{};
    // Lower-cased so "/SOLVE" and "/Solve" match as well; no arguments give an empty mode.
    const QString mode = args.isEmpty() ? QString() : args.first().toLower();

    if (mode == QLatin1String("/solve")) {
        // Only the first unmet condition is told, in this order. Every one of them returns
        // SettingsNeeded, and the missing first settings is told as information rather than as an
        // error.
        if (settings.CameraType == 0) {
            TellMainText(tell, MainWindowTexts::ExternalCameraNotConfigured, MsgFlags::IconError);
        } else if (settings.Mount.isEmpty()) {
            TellMainText(tell, MainWindowTexts::ExternalMountNotConfigured, MsgFlags::IconError);
        } else if (!clickButtonEnabled) {
            TellMainText(tell, MainWindowTexts::ClickSolveDisabled, MsgFlags::IconError);
        } else if (!settings.FirstSettingsDone) {
            TellMainText(tell, MainWindowTexts::FirstSettingsNeeded, MsgFlags::IconInformation);
        } else {
            command.CommandMode = CommandMode::SolveCamera;
            return ParseResult::GoOn;
        }
        return ParseResult::SettingsNeeded;
    }
    // With fewer than a file and a result path, "/solvefile" falls through to the final GoOn and
    // stays Interactive.
    if (mode == QLatin1String("/solvefile") && args.size() > 2) {
        if (!settings.FirstSettingsDone) {
            TellMainText(tell, MainWindowTexts::FirstSettingsNeeded, MsgFlags::IconInformation);
            return ParseResult::SettingsNeeded;
        }
        command.CommandMode = CommandMode::SolveFile;
        command.CommandFile = args.at(1);
        command.CommandOutput = args.at(2);
        // A missing position gives an empty text, which ParseFixedArgument refuses, so that field
        // stays 0.
        const auto arg = [&](int i) { return i < args.size() ? args.at(i).trimmed() : QString(); };
        // A focal length with decimals ("1000.0", "999.6") is rounded to whole millimetres.
        double focal = 0;
        // The 1e9 bound keeps the rounded value within int; "999.6" gives 1000.
        if (ParseFixedArgument(arg(3), focal) && std::fabs(focal) < 1e9)
            command.CommandFocal = int(std::lround(focal));
        ParseFixedArgument(arg(4), command.CommandPixel);
        ParseFixedArgument(arg(5), command.NearRA);
        ParseFixedArgument(arg(6), command.NearDec);
        ParseFixedArgument(arg(7), command.NearRadius);
        return ParseResult::GoOn;
    }
    if (mode == QLatin1String("/sfsettings")) {
        command.CommandMode = CommandMode::SettingsOnly;
        return ParseResult::ShowSettings;
    }
    if (mode == QLatin1String("/sfindex")) {
        command.CommandMode = CommandMode::IndexWizard;
        return ParseResult::ShowIndexWizard;
    }
    return ParseResult::GoOn;
}

bool WriteSolveResultFile(const QString& path, const TSolverOutput& r)
{
    const auto fov = [](int pixels, double scale) {
        // Pixels times Scale over 60, truncated toward zero: 3000 pixels at 1.25 gives 62.5,
        // written as "62".
        return QString::number(static_cast<qint64>(std::trunc(pixels * scale / 60)));
    };
    // The first word is parsed by the calling program: it never follows the language.
    return writeLines(path, {ResultOkWord,
                             fixedText(r.RightAscension, 10),
                             fixedText(r.Declination, 10),
                             fov(r.Width, r.Scale),
                             fov(r.Height, r.Scale),
                             fixedText(r.Scale, 2),
                             fixedText(r.Rotation, 2),
                             QString::number(r.FocalLength)});
}

bool WriteSolveFailureFile(const QString& path, const QString& text)
{
    // The caller reads one line of text: inner line breaks become blanks.
    QString line = text;
    // CR LF is replaced first, so one break becomes one blank rather than two; simplified then
    // collapses any runs.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    return writeLines(path, {ResultErrorWord, line.simplified()});
}

QString SolveFailureBoxText(SolveStatus status, const QString& text)
{
    // These cases return empty, so ReportSolveFailure shows no box for them.
    if (text == QLatin1String("User cancel") || status == SolveStatus::CommandShown)
        return QString();
    if (!text.isEmpty())
        return text;
    // With no text, the support request is used, with "<ErrCode>" in any case replaced by the
    // status number.
    return MainText(MainWindowTexts::RequestSupport)
        .replace(QLatin1String("<ErrCode>"), QString::number(int(status)), Qt::CaseInsensitive);
}

bool IsResultFileFirstLine(const QString& line)
{
    if (line == ResultOkWord || line == ResultErrorWord)
        return true;
    // Earlier versions wrote the words in the window's language: such a file is ours too.
    return !line.isEmpty()
           && (line == MainText(MainWindowTexts::ResultOk) || line == MainText(MainWindowTexts::ResultError));
}

bool ReportSolveFailure(SolveStatus status, const QString& text, const QString& resultFile,
                        const TTellUser& tell)
{
    // When a result file is given, it takes the failure even for "User cancel", and no box is
    // shown.
    if (!resultFile.isEmpty())
        return WriteSolveFailureFile(resultFile, text);
    if (const QString shown = SolveFailureBoxText(status, text); !shown.isEmpty())
        tell(shown, QString(), MsgFlags::IconError);
    return false;
}
