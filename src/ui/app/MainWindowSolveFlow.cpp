// A running solve flow as the main window shows it: its progress, the answers to its
// questions (boxes shown from the event loop while the flow waits), the dialogs it asks
// for, and its outcome in the result fields and the status bar.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "app/Session.h"
#include "app/SolveHistory.h"
#include "db/DatabaseError.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/OtherWindows.h"
#include "ui/app/SolveStatusBar.h"
#include "ui/app/WorkPanels.h"

#include <QFileInfo>
#include <QWidget>

void TMainWindow::BindSolveFlow(TSolveFlow* flow, const TSolveCall& call)
{
    solveFlow_ = flow;
    connect(flow, &TSolveFlow::jobStarted, this, [this](TSolver* job) { job_ = job; });
    connect(flow, &TSolveFlow::progress, solvingPanel_, &TSolvingPanel::SetProgress);
    AnswerSolveFlowQuestions(flow);
    ShowSolveFlowOutcome(flow, call);
}

void TMainWindow::AnswerSolveFlowQuestions(TSolveFlow* flow)
{
    const bool interactive = flow->Request().Interactive();
    // Questions are shown from the event loop while the flow waits; Stop ends the wait.
    connect(flow, &TSolveFlow::focalLengthQuestion, this, [this, flow](const QString& text) {
        const int answer = AppMessageBox(text, QStringLiteral("Warning"),
                                         MsgFlags::YesNoCancel | MsgFlags::IconQuestion);
        if (solveFlow_ == flow)
            flow->AnswerFocalLength(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::question, this, [this, flow](const QString& key, int flags) {
        const int answer = ShowMessage(key, flags);
        if (solveFlow_ == flow)
            flow->Answer(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::indexWizardWanted, this, [this, flow] {
        IndexWizardMenuClick();
        if (solveFlow_ == flow)
            flow->WizardDone();
    }, Qt::QueuedConnection);
    connect(flow, &TSolveFlow::installWanted, this, [this, flow, interactive] {
        InstallSolver(interactive, [flow = QPointer<TSolveFlow>(flow)](bool ok, const QString& reason) {
            if (flow)
                flow->InstallDone(ok, reason);
        });
    });
}

void TMainWindow::ShowSolveFlowOutcome(TSolveFlow* flow, const TSolveCall& call)
{
    const bool interactive = flow->Request().Interactive();
    connect(flow, &TSolveFlow::solveEnded, this, [this, flow, call](const TSolverOutput& r) {
        job_ = nullptr;
        ShowSolve(call, r, flow->LogFile, flow->WcsLines);
        if (r.Status == SolveStatus::CommandShown && !flow->ShownCommand.isEmpty())
            QTimer::singleShot(0, this, [command = flow->ShownCommand] { MessageBoxHandler().ShowCommand(command); });
    });
    connect(flow, &TSolveFlow::failureToShow, this, [this, interactive](const QString& text) {
        if (!interactive)
            return Say(text);
        // The flow ends while this box is open (its event loop runs on): the suggestion
        // that may follow waits until the user has read the failure.
        ++failureBoxesOpen_;
        AppMessageBox(text, QString(), MsgFlags::IconError);
        --failureBoxesOpen_;
        if (failureBoxesOpen_ == 0 && assistantPending_) {
            assistantPending_ = false;
            AskSettingsAssistant();
        }
    });
    connect(flow, &TSolveFlow::notice, this, [this](const QString& key) {
        AppMessageBox(Text(key), MainCaption(key), MsgFlags::IconInformation);
    });
    connect(flow, &TSolveFlow::finished, this, [this, call, interactive](const TSolveFlowEnd& end) {
        job_ = nullptr;
        solveFlow_ = nullptr;
        RefreshButtons();
        EnableMenus(true);
        if (end.Failed && interactive && !call.Then) {
            if (failureBoxesOpen_ > 0)
                assistantPending_ = true;
            else
                AskSettingsAssistant();
        }
        if (end.CloseProgram)
            CloseLater();
        EndSolveCall(call, end.Result);
    });
}

void TMainWindow::ShowSolve(const TSolveCall& call, const TSolverOutput& r, const QString& logFile,
                              const QStringList& wcsLines)
{
    // An answer from the log for a file the field no longer names is not shown: what the
    // window shows is always the answer for the file shown.
    if (!call.HasSender && call.CommandMode == 0 && call.Path != fileBar_->File())
        return;
    lastResult_ = r;
    logFile_ = logFile;
    wcsLines_ = wcsLines;
    ShowResultButtons(true);
    RefreshButtons();
    EnableMenus(true);
    logAvailable_ = QFileInfo::exists(logFile_);
    wcsAvailable_ = !wcsLines_.isEmpty();
    UpdateStateMenus();
    if (r.Status != SolveStatus::Solved || r.RightAscension == 0 || r.Declination == 0)
        return;
    FillResults(r);
    statusBar_->ShowSolved(SolvedStatusText(r, Text(MainWindowTexts::SolvedInSeconds), Text(MainWindowTexts::SolvedFromLog)),
                           call.HasSender);
    FitSolvedPanel();
}

void TMainWindow::FitSolvedPanel()
{
    // The window's width is fixed: the panel of the solve's outcome takes the room its text
    // needs (in any language) from the mount's panel, which stretches over the rest.
    QStringList texts;
    for (const char* key : {"SolvLog", "SolvSecs"})
        texts.append(Text(QLatin1String(key)).replace(QStringLiteral("<Seconds>"), QStringLiteral("999.9")));
    statusBar_->FitSolvedPanel(texts);
}

void TMainWindow::EndSolveCall(const TSolveCall& call, const TSolverOutput& result)
{
    if (call.Then)
        call.Then(result);
    emit solveFlowEnded(result);
}

void TMainWindow::Tell(const QString& text, const QString& caption, int commandMode)
{
    if (commandMode != CommandMode::Interactive)
        Say(text);
    else
        AppMessageBox(text, caption, MsgFlags::IconError);
}

void TMainWindow::AskSettingsAssistant()
{
    bool noneSolved = false;
    try {
        noneSolved = session_->History().NoSolvedImages();
    } catch (const TDatabaseError&) {
        return;
    }
    if (noneSolved
        && ShowMessage(MainWindowTexts::OfferSettingsAssistant, MsgFlags::YesNo | MsgFlags::IconInformation) == MsgResult::Yes)
        OpenSettingsAssistant(this, session_->SettingsStore(), *queue_, fileBar_->Field());
}
