#include "app/StartUp.h"

#include "app/MainTexts.h"
#include "db/Database.h"
#include "install/SolverPackage.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFileInfo>

namespace {

int ask(const QString& key, int flags)
{
    return AppMessageBox(MainText(key), MainCaption(key), flags);
}

}  // namespace

void UpgradeDatabase(TProgramSettings& settings)
{
    try {
        TDatabase db(settings.DatabasePath());
        db.UpgradeSchema();
    } catch (const TDatabaseError& e) {
        AppMessageBox(e.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
}

bool PrepareFolders(TProgramSettings& settings, QString* failure)
{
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
    if (!QFileInfo(settings.DataFolder).isDir()) {
        const QString text = MainText(QStringLiteral("ErrFolder"))
                                 .replace(QLatin1String("<Folder>"), settings.DataFolder, Qt::CaseInsensitive);
        if (failure)
            *failure = text;
        else
            AppMessageBox(text, MainCaption(QStringLiteral("ErrFolder")), MsgFlags::IconError);
        return false;
    }
    return true;
}

bool FindIndexFiles(TProgramSettings& settings)
{
    if (IndexFilesInFolder(settings.IndexFolder))
        return true;
    MigrateOldSolverIndexes(settings);
    return IndexFilesInFolder(settings.IndexFolder);
}

bool RunStartUpChecks(TProgramSettings& settings)
{
    if (!PrepareFolders(settings))
        return false;
    if (IsSolverInstalled(settings))
        RefreshSolverLauncher(settings);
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
    // Nobody could use the index wizard here: the question is only told.
    if (!FindIndexFiles(settings))
        ask(QStringLiteral("InstIdx"), MsgFlags::YesNo | MsgFlags::IconQuestion);
    return true;
}
