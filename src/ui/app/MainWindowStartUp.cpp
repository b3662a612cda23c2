// The main window's start-up: the start-up flow's bindings and the answers to its
// questions, then the command-line mode the program was started in.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/SolveFileCall.h"
#include "app/SolveFileMode.h"
#include "app/StartUpFlow.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/app/DeviceBar.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/SolveButtons.h"
#include "ui/app/SolveStatusBar.h"
#include "ui/app/WorkPanels.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTextStream>

// ---- the start-up flow -----------------------------------------------------------------------

bool TMainWindow::CommandRunRequested() const
{
    // A caller's run ("/solve", "/solvefile" with its files) never waits for a person.
    const QString mode = args_.isEmpty() ? QString() : args_.first().toLower();
    return !commandRun_
        && (mode == QLatin1String("/solve") || (mode == QLatin1String("/solvefile") && args_.size() > 2));
}

void TMainWindow::BeginStartUp()
{
    startTimer_->stop();
    if (closing_ || startUp_)
        return;
    setFixedSize(size());
    solveButtons_->PlateSolve()->setEnabled(false);
    solvingPanel_->hide();
    installPanel_->hide();
    installPanel_->SetBarVisible(false);
    deviceBar_->show();
    logAvailable_ = wcsAvailable_ = false;
    UpdateStateMenus();
    SetAngleLabel();

    auto* flow = new TStartUpFlow(*settings_, CommandRunRequested(), this);
    startUp_ = flow;
    BindStartUpFlow(flow);
    flow->Start();
}

void TMainWindow::BindStartUpFlow(TStartUpFlow* flow)
{
    connect(flow, &TStartUpFlow::notice, this, [this, flow](const QString& key) {
        if (flow->CommandRun())
            Say(Text(key));
        else
            ShowMessage(key, MsgFlags::IconInformation);
    });
    connect(flow, &TStartUpFlow::installWanted, this, [this, flow] {
        const bool commandRun = flow->CommandRun();
        InstallSolver(!commandRun, [this, commandRun, flow = QPointer<TStartUpFlow>(flow)](bool ok, const QString& reason) {
            // The notice before the installation said it would take a while: its end is
            // said too, with what comes next for a user who has made no settings yet.
            if (ok) {
                const TTextRow& message = settings_->FirstSettingsDone
                                              ? MainWindowTexts::SolverInstalled
                                              : MainWindowTexts::SolverInstalledSetUp;
                if (commandRun)
                    Say(Text(MainWindowTexts::SolverInstalled));
                else
                    ShowMessage(message, MsgFlags::IconInformation);
            }
            if (flow)
                flow->InstallDone(ok, reason);
        });
    });
    connect(flow, &TStartUpFlow::question, this, [this, flow](const QString& key, int flags) {
        const int answer = ShowMessage(key, flags);
        flow->Answer(answer);
    }, Qt::QueuedConnection);
    connect(flow, &TStartUpFlow::indexWizardWanted, this, [this, flow] {
        IndexWizardMenuClick();
        flow->WizardDone();
    }, Qt::QueuedConnection);
    connect(flow, &TStartUpFlow::finished, this, [this, flow](bool ok, const QString& reason) {
        flow->deleteLater();
        StartUpChecked(ok, reason, flow->CommandRun());
    });
}

void TMainWindow::StartUpChecked(bool ok, const QString& reason, bool commandRun)
{
    if (closing_)
        return;
    if (!ok) {
        if (commandRun) {
            // The caller still gets its answer, and nobody has to click anything.
            Say(reason);
            TCommandLine command;
            if (ParseCommandLine(args_, *settings_, command, false, AppMessageBoxTeller()) == ParseResult::GoOn
                && command.CommandMode == CommandMode::SolveFile
                && ResultPathRefusal(command.CommandFile, command.CommandOutput).isEmpty()
                && QFileInfo(QFileInfo(command.CommandOutput).absolutePath()).isDir())
                WriteSolveFailureFile(command.CommandOutput, reason);
        } else if (!reason.isEmpty()) {
            AppMessageBox(reason, MainCaption(MainWindowTexts::CannotCreateFolder), MsgFlags::IconError);
        }
        CloseLater();
        return;
    }
    // The first start shows the file of the last session; a later run of this sequence
    // (after the settings dialog) keeps the file the user has in the field, typed or chosen.
    if (!started_ || !HaveFile()) {
        fileBar_->ShowQuietly(settings_->LastFileName);
    } else if (settings_->LastFileName != fileBar_->File()) {
        Store().Change([file = fileBar_->File()](TProgramSettings& s) { s.LastFileName = file; });
    }
    ClearResults(false);
    if (!HaveFile())
        StartUpHistoryShown();
    else
        ShowHistory([this](const TSolverOutput&) { StartUpHistoryShown(); });
}

void TMainWindow::StartUpHistoryShown()
{
    if (closing_)
        return;
    RefreshButtons();
    if (!commandRun_)
        RunCommandMode();
    if (closing_)
        return;
    started_ = true;
    idleTimer_->start();
    emit startUpFinished();
}

// ---- the command-line mode -------------------------------------------------------------------

void TMainWindow::RunCommandMode()
{
    const int parsed = ParseCommandLine(args_, *settings_, command_, solveButtons_->ClickAndPlate()->isEnabled(),
                                        AppMessageBoxTeller());
    switch (parsed) {
    case ParseResult::GoOn:
        if (command_.CommandMode == CommandMode::SolveCamera) {
            commandRun_ = true;
            StartCapture(CommandMode::SolveCamera);
        } else if (command_.CommandMode == CommandMode::SolveFile) {
            commandRun_ = true;
            StartSolveFileMode();
        } else if (args_.size() == 1 && QFileInfo(args_.first()).isFile()) {
            // "orvane photo.fits", as the desktop opens an image with the program.
            commandRun_ = true;
            ChooseFile(QFileInfo(args_.first()).absoluteFilePath());
        }
        break;
    case ParseResult::SettingsNeeded:
    case ParseResult::ShowSettings:
        commandRun_ = parsed == ParseResult::ShowSettings;
        // Runs after this start-up has ended, as a click on the menu would.
        QTimer::singleShot(0, this, &TMainWindow::SettingsMenuClick);
        break;
    case ParseResult::ShowIndexWizard:
        commandRun_ = true;
        QTimer::singleShot(0, this, &TMainWindow::IndexWizardMenuClick);
        break;
    }
}

void TMainWindow::StartSolveFileMode()
{
    fileBar_->ShowQuietly(Text(MainWindowTexts::ExternalFile));
    EnableMenus(false);
    TSolveCall call;
    call.Sender = this;
    call.HasSender = true;
    call.Path = command_.CommandFile;
    call.ResultFile = command_.CommandOutput;
    call.CommandMode = CommandMode::SolveFile;
    call.Then = [this](const TSolverOutput&) {
        EnableMenus(true);
        CloseLater();
    };
    StartSolveCall(call);
}

void TMainWindow::Say(const QString& text)
{
    const QString line = QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '));
    statusBar_->ShowLine(line);
    QTextStream(stderr) << "Orvane: " << line << Qt::endl;
}
