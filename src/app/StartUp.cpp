/*
 * Runs the start-up checks in a fixed order: the solver and data folders, then the solver package
 * (its launcher refreshed when present, installed when absent), then the index files. Each step
 * returns a TResult or a bool, and every notice or failure goes through the caller's tell
 * function, so a window or a command-line mode decides how it is shown. The database upgrade
 * stands apart: its failure is told, but start-up goes on.
 */
#include "app/StartUp.h"

#include "app/MainTexts.h"
#include "db/Database.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFileInfo>

namespace {


}  // namespace

TResult UpgradeDatabase(TProgramSettings& settings)
{
    try {
        // A TDatabaseError from opening or upgrading becomes a failure text instead of leaving the
        // function.
        TDatabase db(settings.DatabasePath());
        db.UpgradeSchema();
    } catch (const TDatabaseError& e) {
        return TResult::Failure(e.Text);
    }
    return {};
}

void UpgradeDatabase(TProgramSettings& settings, const TTellUser& tell)
{
    if (const TResult upgraded = UpgradeDatabase(settings); upgraded.Failed())
        tell(upgraded.Error(), QStringLiteral("Error"), MsgFlags::IconError);
}

TResult PrepareFolders(TProgramSettings& settings)
{
    // A missing solver root means the default template is written and saved; the fresh
    // TProgramSettings then makes every derived path match what was saved.
    if (!QFileInfo(settings.SolverRoot).isDir()) {
        QDir().mkpath(settings.SolverRoot);
        settings.CmdLine = DefaultCmdLine;
        settings.EnsureSolverCommand();
        settings.SaveToFile();
        // Everyone holds this same object: reload it in place.
        settings = TProgramSettings();
    }
    if (!QFileInfo(settings.DataFolder).isDir())
        QDir().mkpath(settings.DataFolder);
    // Checked again because the result of mkpath is not looked at; a folder that still cannot be
    // made ends start-up with its path in the message.
    if (!QFileInfo(settings.DataFolder).isDir()) {
        return TResult::Failure(MainText(MainWindowTexts::CannotCreateFolder)
                                    .replace(QLatin1String("<Folder>"), settings.DataFolder, Qt::CaseInsensitive));
    }
    return {};
}

bool FindIndexFiles(TProgramSettings& settings)
{
    if (IndexFilesInFolder(settings.IndexFolder))
        return true;
    // Earlier installations are searched only when the index folder has none, then the folder is
    // checked once more.
    MigrateOldSolverIndexes(settings);
    return IndexFilesInFolder(settings.IndexFolder);
}

bool RunStartUpChecks(TProgramSettings& settings, const TTellUser& tell)
{
    if (const TResult folders = PrepareFolders(settings); folders.Failed()) {
        tell(folders.Error(), MainCaption(MainWindowTexts::CannotCreateFolder), MsgFlags::IconError);
        return false;
    }
    if (IsSolverInstalled(settings))
        RefreshSolverLauncher(settings);
    if (!IsSolverInstalled(settings)) {
        TellMainText(tell, MainWindowTexts::ThanksInstalling, MsgFlags::IconInformation);
        if (const TResult installed = InstallSolverPackage(settings); installed.Failed()) {
            tell(installed.Error(), QStringLiteral("Error"), MsgFlags::IconError);
            return false;
        }
        // A reported success is still checked against the installed package; false here ends
        // start-up without another message.
        if (!IsSolverInstalled(settings))
            return false;
    }
    // Nobody could use the index wizard here: the question is only told.
    if (!FindIndexFiles(settings))
        TellMainText(tell, MainWindowTexts::OfferIndexDownload, MsgFlags::YesNo | MsgFlags::IconQuestion);
    return true;
}
