#pragma once
// The command-line modes through which other capture programs use Orvane, and the
// "/solvefile" result file they read back.
#include "platform/MessageBox.h"
#include "solver/NearHint.h"
#include "solver/SolverOutput.h"

#include <QString>
#include <QStringList>

#include <optional>

class TProgramSettings;

namespace CommandMode {
constexpr int Interactive = 0;
constexpr int SolveCamera = 1;    // "/solve"
constexpr int SolveFile = 2;      // "/solvefile" file result [focal [pixel [ra [dec [radius]]]]]
constexpr int SettingsOnly = 3;   // "/sfsettings"
constexpr int IndexWizard = 4;    // "/sfindex"
}  // namespace CommandMode

namespace ParseResult {
constexpr int GoOn = 0;
constexpr int SettingsNeeded = 1;
constexpr int ShowSettings = 2;
constexpr int ShowIndexWizard = 3;
}  // namespace ParseResult

struct TCommandLine {
    int CommandMode = CommandMode::Interactive;
    QString CommandFile;
    QString CommandOutput;
    int CommandFocal = 0;
    double CommandPixel = 0;
    // The near-solve hint of "/solvefile"; used only when all three are given (not 0).
    double NearRA = 0;
    double NearDec = 0;
    double NearRadius = 0;
    bool HasNearHint() const { return NearRA != 0 && NearDec != 0 && NearRadius != 0; }
    std::optional<TNearHint> NearHint() const
    {
        return HasNearHint() ? std::optional<TNearHint>(TNearHint{NearRA, NearDec, NearRadius}) : std::nullopt;
    }
};

// args are the program's arguments without the program name. clickButtonEnabled tells whether "Click & Plate solve"
// can run (a file is chosen and a camera is configured). Why a request cannot run is told
// (a box in the window, the caller's standard error for a handed-over request).
int ParseCommandLine(const QStringList& args, const TProgramSettings& settings,
                     TCommandLine& command, bool clickButtonEnabled, const TTellUser& tell);

// A number argument of "/solvefile": "." or the locale's separator, four decimals; false
// (value unchanged) when it does not convert or is empty.
bool ParseFixedArgument(const QString& text, double& value);

// The first line of a result file, parsed by the calling program: the same in every language.
inline const QString ResultOkWord = QStringLiteral("OK");
inline const QString ResultErrorWord = QStringLiteral("ERROR");
// True for the first line of a result file this program wrote (the fixed words, or the
// translated words earlier versions wrote).
bool IsResultFileFirstLine(const QString& line);

// Writes the success form of the result file: "OK" and seven values, CR LF line ends.
bool WriteSolveResultFile(const QString& path, const TSolverOutput& result);
// The failure form of the result file: "ERROR" and the text.
bool WriteSolveFailureFile(const QString& path, const QString& text);
// What a box tells of a failed solve when no result file takes it; empty when nothing is
// told ("User cancel", a shown command).
QString SolveFailureBoxText(SolveStatus status, const QString& text);
// Reports a failed solve: into the result file ("ERROR" and the text) when one is given,
// otherwise told as an error (not for "User cancel" or status 12). The file's second line
// is the text on one line. Returns whether a result file was written.
bool ReportSolveFailure(SolveStatus status, const QString& text, const QString& resultFile,
                        const TTellUser& tell);
