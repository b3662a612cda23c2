#include "app/StartUp.h"

#include "app/CommandLine.h"
#include "app/MainTexts.h"
#include "db/DMGenerale.h"
#include "install/SolverPackage.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int LongRunMs = 60000;

int ask(const QString& key, int flags)
{
    return AppMessageBox(MainText(key), MainCaption(key), flags);
}

bool noSolvedImages(TProgramSettings& settings)
{
    try {
        TDMGenerale db(settings);
        return db.NoSolvedImages();
    } catch (const TDatabaseError&) {
        return false;
    }
}

}  // namespace

void UpgradeDatabase(TProgramSettings& settings)
{
    try {
        TDMGenerale db(settings);
        db.UpgradeSchema();
    } catch (const TDatabaseError& e) {
        AppMessageBox(e.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
}

bool RunStartUpChecks(TProgramSettings& settings)
{
    settings.ProgressText = MainText(QStringLiteral("StrPrgrs"));
    if (!QFileInfo(settings.SolverRoot).isDir()) {
        QDir().mkpath(settings.SolverRoot);
        settings.CmdLine = DefaultCmdLine;
        settings.EnsureSolverCommand();
        settings.SaveToRegistry();
        // Everyone holds this same object: reload it in place.
        const QString progress = settings.ProgressText;
        settings = TProgramSettings();
        settings.ProgressText = progress;
    }
    if (!QFileInfo(settings.DataFolder).isDir())
        QDir().mkpath(settings.DataFolder);
    if (!QFileInfo(settings.DataFolder).isDir()) {
        AppMessageBox(MainText(QStringLiteral("ErrFolder"))
                          .replace(QLatin1String("<Folder>"), settings.DataFolder, Qt::CaseInsensitive),
                      MainCaption(QStringLiteral("ErrFolder")), MsgFlags::IconError);
        return false;
    }
    if (!IsSolverInstalled(settings)) {
        ask(QStringLiteral("Thanks"), MsgFlags::IconInformation);
        QString error;
        if (!InstallSolverPackage(settings, error)) {
            AppMessageBox(error, QStringLiteral("Error"), MsgFlags::IconError);
            return false;
        }
        if (!IsSolverInstalled(settings))
            return false;
    }
    if (!IndexFilesInFolder(settings.IndexFolder)) {
        MigrateOldSolverIndexes(settings);
        if (!IndexFilesInFolder(settings.IndexFolder)) {
            // The index wizard would open on Yes; it comes with the windows.
            ask(QStringLiteral("InstIdx"), MsgFlags::YesNo | MsgFlags::IconQuestion);
        }
    }
    return true;
}

void SolveFileForCaller(TProgramSettings& settings, const TCommandLine& command)
{
    const QString& resultFile = command.CommandOutput;
    if (!resultFile.isEmpty()) {
        const QString folder = QFileInfo(resultFile).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            AppMessageBox(MainText(QStringLiteral("FoldrNF"))
                              .replace(QLatin1String("<FileName>"), folder, Qt::CaseInsensitive),
                          MainCaption(QStringLiteral("FoldrNF")), MsgFlags::IconError);
            return;
        }
    }
    // A hint from the command line counts only when all three values are given.
    const bool near = settings.NearRA != 0 && settings.NearDec != 0 && settings.NearRadius != 0;

    TSolver solver(settings);
    solver.Solve(command.CommandFile, near, command.CommandPixel, command.CommandFocal);
    const TSolverOutput result = solver.Output;

    bool failed = false;
    switch (result.Status) {
    case SolveStatus::Solved:
        if (result.RightAscension != 0 && result.Declination != 0)
            WriteSolveResultFile(resultFile, result);
        break;
    case SolveStatus::Cancelled:
        if (result.SolvedTime > LongRunMs) {
            ReportSolveFailure(result.Status, MainText(QStringLiteral("TooLong")), resultFile);
            failed = true;
        }
        break;
    case SolveStatus::NoIndexFiles:
        // The index wizard would open on Yes; it comes with the windows.
        ask(QStringLiteral("IdxNF"), MsgFlags::YesNo | MsgFlags::IconQuestion);
        ReportSolveFailure(result.Status, MainText(QStringLiteral("SorryIdx")), resultFile);
        failed = true;
        break;
    default: {
        QString text = result.Message;
        if (result.SolvedTime > LongRunMs)
            text += "\r" + MainText(QStringLiteral("TooLong"));
        ReportSolveFailure(result.Status, text, resultFile);
        failed = true;
    }
    }
    if (failed && noSolvedImages(settings))
        ask(QStringLiteral("SettAss"), MsgFlags::YesNo | MsgFlags::IconInformation);
    settings.DebugCommandLine = false;
}
