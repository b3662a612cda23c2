// Starting a solve from the main window: "Plate solve" (Shift or Ctrl: show the command
// instead), a stored solution of the chosen file, a solve asked for by the command line;
// the result file protected first and the near-solve hint asked before the work starts.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/Session.h"
#include "app/SolveFileCall.h"
#include "app/SolveHistory.h"
#include "db/DatabaseError.h"
#include "devices/Mount.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/NearSolveForm.h"
#include "ui/app/SolveButtons.h"
#include "ui/app/SolveStatusBar.h"
#include "ui/app/WorkPanels.h"

#include <QFileInfo>
#include <QPushButton>

// ---- what asks for a solve -------------------------------------------------------------------

bool TMainWindow::SolveButtonMayStart()
{
    if (busy_ || session_->FlowRunning())
        return false;
    if (!settings_->FirstSettingsDone) {
        ShowMessage(MainWindowTexts::FirstSettingsNeeded, MsgFlags::IconInformation);
        SettingsMenuClick();
        return false;
    }
    return true;
}

void TMainWindow::PlateSolveButtonClick()
{
    // A command shown once is shown once, whatever this click does.
    const bool debug = solveButtons_->TakeDebugCommandLine();
    if (!SolveButtonMayStart())
        return;
    TSolveCall call;
    call.Sender = solveButtons_->PlateSolve();
    call.HasSender = true;
    call.Path = fileBar_->File();
    call.DebugCommandLine = debug;
    StartSolveCall(call);
}

void TMainWindow::SolveFile(QObject* sender, const QString& path, const QString& resultFile,
                              bool syncWithoutAsking, TThen then)
{
    TSolveCall call;
    call.Sender = sender;
    call.HasSender = sender != nullptr;
    call.Path = path;
    call.ResultFile = resultFile;
    call.SyncWithoutAsking = syncWithoutAsking;
    call.Then = std::move(then);
    StartSolveCall(call);
}

void TMainWindow::ShowHistory(TThen then)
{
    bool found = false;
    if (!settings_->IgnoreSolverLog && HaveFile()) {
        try {
            found = session_->History().HasSolution(fileBar_->File());
        } catch (const TDatabaseError&) {
            found = false;
        }
    }
    if (found) {
        SolveFile(nullptr, fileBar_->File(), QString(), false, std::move(then));
        return;
    }
    ShowResultButtons(true);
    RefreshButtons();
    if (then)
        then(lastResult_);
}

// ---- starting the flow -----------------------------------------------------------------------

void TMainWindow::StartSolveCall(const TSolveCall& call)
{
    // One flow of the user at a time; a dialog that is open does not refuse it.
    if (session_->FlowRunning() || closing_)
        return;
    solvingPanel_->SetStopText(Text(MainWindowTexts::AbortSolve));
    statusBar_->ClearSolved();
    if (!PrepareResultFile(call))
        return EndSolveCall(call, lastResult_);
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    ClearResults(false);
    ShowSolvingPanel();
    EnableMenus(false);

    const std::optional<TSolveFlowRequest> request = SolveRequestFor(call);
    TSolveFlow* flow = request ? session_->StartSolve(*request) : nullptr;
    if (!flow) {
        RefreshButtons();
        EnableMenus(true);
        return EndSolveCall(call, lastResult_);
    }
    BindSolveFlow(flow, call);
    flow->Start();
}

bool TMainWindow::PrepareResultFile(const TSolveCall& call)
{
    if (call.ResultFile.isEmpty())
        return true;
    // The caller's files are protected first: nothing is written over an image or a file
    // that is not an earlier result.
    if (const QString refusal = ResultPathRefusal(call.Path, call.ResultFile); !refusal.isEmpty()) {
        Tell(refusal, QStringLiteral("Error"), call.CommandMode);
        return false;
    }
    const QString folder = QFileInfo(call.ResultFile).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        Tell(FillPlaceholder(Text(MainWindowTexts::OutputFolderNotFound), QStringLiteral("FileName"), folder),
             MainCaption(MainWindowTexts::OutputFolderNotFound), call.CommandMode);
        return false;
    }
    // An earlier answer that stays would be read as this run's: nothing is solved then.
    if (const TResult removed = RemoveEarlierResult(call.ResultFile); removed.Failed()) {
        Tell(removed.Error(), QStringLiteral("Error"), call.CommandMode);
        return false;
    }
    return true;
}

std::optional<TSolveFlowRequest> TMainWindow::SolveRequestFor(const TSolveCall& call)
{
    TSolveFlowRequest request;
    request.Path = call.Path;
    request.ResultFile = call.ResultFile;
    request.FromUser = call.HasSender;
    request.SyncWithoutAsking = call.SyncWithoutAsking;
    request.SyncHere = !call.Then;
    request.CommandMode = call.CommandMode;
    request.DebugCommandLine = call.DebugCommandLine;
    request.ProgressText = Text(MainWindowTexts::WorkInProgress);
    if (call.CommandMode == CommandMode::SolveFile) {
        // The caller's optics and hint; nobody is asked.
        request.PixelOverride = command_.CommandPixel;
        request.FocalOverride = command_.CommandFocal;
        request.Near = command_.NearHint();
        return request;
    }
    if (!AskNearHint())
        return std::nullopt;
    request.Near = NearHint();
    return request;
}

// ---- the near-solve hint ---------------------------------------------------------------------

bool TMainWindow::AskNearHint()
{
    // Asked before the work starts: nothing runs while the window is open.
    if (!mount_->IsConnected() || mount_->RA == 0 || mount_->Dec == 0)
        return true;
    TNearSolveForm form(this, Store(), mount_->RA, mount_->Dec);
    if (ShowModalBusy(form) != QDialog::Accepted)
        return false;
    session_->NextSolveHint() = {form.NearRA(), form.NearDec(), form.NearRadius()};
    return true;
}

std::optional<TNearHint> TMainWindow::NearHint() const
{
    const TNearHint& hint = session_->NextSolveHint();
    if (!mount_->IsConnected() || hint.Radius == 0)
        return std::nullopt;
    return hint;
}
