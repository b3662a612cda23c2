// The menu entries of the main window that open another window: settings, location, index
// wizard, the mount's keypad, polar alignment, pointing check, the translation, help, about,
// and the windows reached through OtherWindows.
#include "ui/app/MainWindow.h"

#include "app/CommandLine.h"
#include "astro/AngleText.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/app/AboutForm.h"
#include "ui/app/DeviceBar.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/OtherWindows.h"
#include "ui/app/ResultsPanel.h"
#include "app/Session.h"
#include "ui/devices/MountPadForm.h"
#include "ui/devices/PointingCheckForm.h"
#include "ui/install/IndexForm.h"
#include "ui/view/ViewTextForm.h"

#include <QAction>
#include <QWidget>

// ---- Settings --------------------------------------------------------------------------------

void TMainWindow::SettingsMenuClick()
{
    if (busy_ || closing_)
        return;
    const int coordType = settings_->CoordType;
    const bool settingsOnly = command_.CommandMode == CommandMode::SettingsOnly;
    busy_ = true;
    const bool accepted = SettingsDialog(this, Store(), *camera_, *mount_, settingsOnly);
    busy_ = false;
    if (accepted) {
        if (lastResult_.Status == SolveStatus::Solved)
            resultsPanel_->ShowRotation(FormatAngle(settings_->AngleMode, settings_->AngleSexagesimal, lastResult_.Rotation));
        if (settingsOnly) {
            CloseLater();
            return;
        }
        startTimer_->start();
        deviceBar_->TickConnected();
        SetAngleLabel();
        // The shown result is of the other epoch; the log answers in the new one.
        if (settings_->CoordType != coordType)
            ClearResults(false);
    } else if (settingsOnly) {
        CloseLater();
        return;
    }
    RefreshButtons();
}

void TMainWindow::LocationMenuClick()
{
    if (busy_)
        return;
    busy_ = true;
    OpenLocationDialog(this, Store(), *mount_);
    busy_ = false;
}

void TMainWindow::IndexWizardMenuClick()
{
    if (closing_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    updateRequested_ = ShowIndexWizard(*settings_, this);
    busy_ = wasBusy;
    if (updateRequested_) {
        // The program update replaces this version: nothing is saved on the way out.
        OpenUpdateCheck(this, session_->SettingsStore());
        CloseLater();
        return;
    }
    if (command_.CommandMode == CommandMode::IndexWizard)
        CloseLater();
}

// ---- Tools -----------------------------------------------------------------------------------

void TMainWindow::KeypadMenuClick()
{
    // Modeless: slews and syncs to typed coordinates, starting from the last solution.
    OpenMountPad(this, lastResult_, *settings_, *mount_, session_->NextSolveHint());
}

void TMainWindow::FastAlignMenuClick() { OpenPolarAlignment(this, *session_); }

void TMainWindow::PointingCheckMenuClick() { OpenPointingCheck(this, *settings_, session_->MountPointer(), *mount_); }

// ---- Language and Help -----------------------------------------------------------------------

void TMainWindow::TranslateButtonMenuClick()
{
    Store().Change([](TProgramSettings& s) { s.TranslateButtonHidden = !s.TranslateButtonHidden; });
    duties_.UpdateTranslateButton();
}

void TMainWindow::TranslateButtonClick()
{
    const bool wasBusy = busy_;
    busy_ = true;
    duties_.TranslateButtonClick();
    busy_ = wasBusy;
    SetAngleLabel();
    RefreshButtons();
}

void TMainWindow::UsingMenuClick()
{
    TViewTextForm viewer(this, std::nullopt, QString(), *settings_);
    ShowModalBusy(viewer);
}

void TMainWindow::AboutMenuClick()
{
    TAboutForm about(this, *settings_);
    ShowModalBusy(about);
}

void TMainWindow::OtherWindowMenuClick()
{
    const auto* action = qobject_cast<QAction*>(sender());
    // The batch's files after the first search around the session's hint until one solves.
    const TNearHint& hint = session_->NextSolveHint();
    const std::optional<TNearHint> sessionHint =
        hint.Radius != 0 ? std::optional<TNearHint>(hint) : std::nullopt;
    if (action && OpenMenuWindow(this, action->objectName(), session_->SettingsStore(), *queue_, fileBar_->Field(), sessionHint))
        return;
    if (action && OpenServiceCommand(this, action->objectName(), session_->SettingsStore(), duties_))
        return;
    ShowNotAvailable(action ? action->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."))
                            : QStringLiteral("This window"));
}
