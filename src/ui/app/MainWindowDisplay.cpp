// What the main window shows: the results, the buttons a state allows, the panel of the
// work running.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "app/Session.h"
#include "app/SolveHistory.h"
#include "astro/AngleText.h"
#include "db/DatabaseError.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/app/DeviceBar.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/ResultsPanel.h"
#include "ui/app/SolveButtons.h"
#include "ui/app/SolveStatusBar.h"
#include "ui/app/WorkPanels.h"

#include <QWidget>

// Builds the displayed fields from the solver output with ResultFields, using the current settings
// and the localized millimetres text. ShowSolve calls it only for a Solved status with a nonzero
// right ascension and declination.
void TMainWindow::FillResults(const TSolverOutput& r)
{
    resultsPanel_->Show(ResultFields(r, *settings_, Text(MainWindowTexts::Millimetres)));
}

// forgetFile is true only from the Edit menu's "Clear astrometry results". A changed file or a
// starting solve passes false, so the stored solution stays in the history.
void TMainWindow::ClearResults(bool forgetFile)
{
    resultsPanel_->Clear(EpochText(settings_->CoordType));
    lastResult_.Reset();
    // Only the history entry of the file named in the field is forgotten. With an empty field
    // nothing is forgotten.
    if (forgetFile && HaveFile()) {
        try {
            session_->History().Forget(fileBar_->File());
        } catch (const TDatabaseError& error) {
            AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
        }
    }
    ShowResultButtons(true);
}

bool TMainWindow::HaveFile() const
{
    return !fileBar_->File().isEmpty();
}

// StartSolveCall calls this before the flow starts. RefreshButtons undoes it by hiding this panel
// and enabling the file field and chooser again.
void TMainWindow::ShowSolvingPanel()
{
    deviceBar_->hide();
    solvingPanel_->show();
    solvingPanel_->ClearProgress();
    // Nothing else may start while a solve or an exposure runs.
    solveButtons_->DisableSolveButtons();
    fileBar_->SetChooseEnabled(false);
    fileBar_->SetFieldEnabled(false);
    solveButtons_->DisableFileButtons();
}

void TMainWindow::RefreshButtons()
{
    solvingPanel_->hide();
    // The device bar comes back only when no installation panel is showing, so the two never show
    // at once.
    if (!installPanel_->isVisible())
        deviceBar_->show();
    fileBar_->SetFieldEnabled(true);
    // The hint depends on the settings. For example, a nonzero CameraType with a non-empty Mount
    // name selects ClickSolveAndSync; any other combination selects ClickAndSolve.
    solveButtons_->Refresh(HaveFile(), Text(settings_->CameraType != 0 && !settings_->Mount.isEmpty()
                                                ? MainWindowTexts::ClickSolveAndSync
                                                : MainWindowTexts::ClickAndSolve));
    fileBar_->SetChooseEnabled(true);
}

void TMainWindow::ShowResultButtons(bool show)
{
    // After a reset or a failed solve the status is not Solved, so the result-only buttons and the
    // status bar's solved text go away.
    const bool solved = lastResult_.Status == SolveStatus::Solved;
    solveButtons_->ShowResultButtons(show, solved);
    if (!solved)
        statusBar_->ClearSolved();
    fileBar_->SetChooseEnabled(show);
}

void TMainWindow::SetAngleLabel()
{
    // AngleMode 1 selects the camera-angle title; any other value selects the position-angle
    // title.
    resultsPanel_->SetAngleTitle(Text(settings_->AngleMode == 1 ? MainWindowTexts::CameraAngle
                                                                : MainWindowTexts::PositionAngle));
}
