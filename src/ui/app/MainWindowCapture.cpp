// "Click & Plate solve" and the "/solve" command: the capture flow (exposure, solve,
// synchronisation) as the main window starts and shows it.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/Session.h"
#include "devices/CaptureSolveJob.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/SolveButtons.h"
#include "ui/app/WorkPanels.h"

#include <QFileInfo>
#include <QPushButton>

void TMainWindow::ClickAndPlateButtonClick()
{
    // The camera's solve never shows the command (Shift or Ctrl there only clears it).
    solveButtons_->TakeDebugCommandLine();
    if (!SolveButtonMayStart())
        return;
    if (settings_->CameraType == 0
        && ShowMessage(MainWindowTexts::CameraNotConfigured, MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes) {
        SettingsMenuClick();
        return;
    }
    StartCapture(CommandMode::Interactive);
}

void TMainWindow::StartCapture(int commandMode)
{
    TCaptureFlowRequest request;
    request.Sync = !settings_->Mount.isEmpty();
    request.CommandMode = commandMode;
    request.ProgressText = Text(MainWindowTexts::WorkInProgress);
    // The near-solve question comes before the exposure, never in the middle of the run.
    if (commandMode == CommandMode::Interactive) {
        if (!AskNearHint())
            return;
        request.Near = NearHint();
    }
    TCaptureFlow* flow = session_->StartCapture(request);
    if (!flow)
        return;
    captureCommandMode_ = commandMode;
    fileBeforeCapture_ = fileBar_->File();
    ShowCaptureStarted();
    captureFlow_ = flow;
    BindCaptureFlow(flow, commandMode);
    flow->Start();
}

void TMainWindow::ShowCaptureStarted()
{
    ShowSolvingPanel();
    solvingPanel_->SetProgress(Text(MainWindowTexts::GettingImage));
    solvingPanel_->SetStopText(Text(MainWindowTexts::AbortCapture));
    fileBar_->ShowQuietly(Text(MainWindowTexts::TemporaryFile));
}

void TMainWindow::BindCaptureFlow(TCaptureFlow* flow, int commandMode)
{
    connect(flow, &TCaptureFlow::solveFlowStarted, this, &TMainWindow::ShowCaptureSolveStarted);
    connect(flow, &TCaptureFlow::failureToShow, this, [this, commandMode](const QString& text) {
        Tell(text, QStringLiteral("Camera"), commandMode);
    });
    connect(flow, &TCaptureFlow::notice, this, [this](const QString& key) {
        AppMessageBox(Text(key), MainCaption(key), MsgFlags::IconInformation);
    }, Qt::QueuedConnection);
    connect(flow, &TCaptureFlow::finished, this, [this](const TCaptureFlowEnd& end) {
        captureFlow_ = nullptr;
        CaptureFinished(end);
    });
}

void TMainWindow::ShowCaptureSolveStarted(TSolveFlow* solve)
{
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    ClearResults(false);
    ShowSolvingPanel();
    EnableMenus(false);
    solvingPanel_->SetStopText(Text(MainWindowTexts::AbortSolve));
    TSolveCall call;
    call.Sender = solveButtons_->ClickAndPlate();
    call.HasSender = true;
    call.Path = solve->Request().Path;
    call.CommandMode = solve->Request().CommandMode;
    call.Then = [](const TSolverOutput&) {};  // the capture flow synchronises
    BindSolveFlow(solve, call);
}

void TMainWindow::CaptureFinished(const TCaptureFlowEnd& end)
{
    if (closing_)
        return;
    // The field names the image the results belong to: the exposure when one was taken,
    // otherwise the file that was there before.
    const bool exposed = end.Outcome != TCaptureSolveJob::Outcome::CameraFailed
                         && QFileInfo(settings_->TempFitsFile).isFile();
    fileBar_->ShowQuietly(exposed ? settings_->TempFitsFile : fileBeforeCapture_);
    EnableMenus(true);
    RefreshButtons();
    if (end.CloseProgram)
        CloseLater();
    emit captureFlowEnded(int(end.Outcome));
}
