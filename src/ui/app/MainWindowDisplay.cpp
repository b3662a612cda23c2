// What the main window shows: the result fields, the buttons a state allows, the panel of
// the work running, the status colour of a fresh solution.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "astro/AngleText.h"
#include "db/Database.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

void TMainWindow::FillResults(const TSolverOutput& r)
{
    const TResultFields f = ResultFields(r, *settings_, Text(QStringLiteral("mm")));
    panEpoch_->setText(f.Epoch);
    raHourEdit_->setText(f.RaHour);
    raMinEdit_->setText(f.RaMin);
    raSecEdit_->setText(f.RaSec);
    decDegEdit_->setText(f.DecDeg);
    decMinEdit_->setText(f.DecMin);
    decSecEdit_->setText(f.DecSec);
    imageWEdit_->setText(f.ImageW);
    imageHEdit_->setText(f.ImageH);
    scaleEdit_->setText(f.Scale);
    pixelEdit_->setText(f.Pixel);
    rotazEdit_->setText(f.Rotation);
    focalEdit_->setText(f.Focal);
    fovWEdit_->setText(f.FovW);
    fovHEdit_->setText(f.FovH);
}

void TMainWindow::ClearResults(bool forgetFile)
{
    for (QLineEdit* e : {raHourEdit_, raMinEdit_, raSecEdit_, decDegEdit_, decMinEdit_, decSecEdit_,
                         imageWEdit_, imageHEdit_, fovWEdit_, fovHEdit_, focalEdit_, scaleEdit_,
                         pixelEdit_, rotazEdit_})
        e->clear();
    panEpoch_->setText(EpochText(settings_->CoordType));
    lastResult_.Reset();
    if (forgetFile && !fileEdit_->text().isEmpty()) {
        try {
            TDatabase(settings_->DatabasePath()).ClearFileSolverLog(fileEdit_->text());
        } catch (const TDatabaseError& error) {
            AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
        }
    }
    ShowResultButtons(true);
}

void TMainWindow::ShowSolvingPanel()
{
    connectionsPanel_->hide();
    solvingPanel_->show();
    panProgress_->clear();
    // Nothing else may start while a solve or an exposure runs.
    for (QWidget* w : {static_cast<QWidget*>(plateSolveButton_), static_cast<QWidget*>(clickAndPlateButton_),
                       static_cast<QWidget*>(openFileButton_), static_cast<QWidget*>(fileEdit_),
                       static_cast<QWidget*>(viewButton_), static_cast<QWidget*>(browseButton_)})
        w->setEnabled(false);
}

void TMainWindow::RefreshButtons()
{
    solvingPanel_->hide();
    if (!installPanel_->isVisible())
        connectionsPanel_->show();
    fileEdit_->setEnabled(true);
    const bool haveFile = !fileEdit_->text().isEmpty();
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        b->setEnabled(haveFile);
    (haveFile ? plateSolveButton_ : exitButton_)->setFocus();
    clickAndPlateButton_->setText(Text(settings_->CameraType != 0 && !settings_->Mount.isEmpty()
                                           ? QStringLiteral("ClickPlSyn")
                                           : QStringLiteral("ClickPlate")));
    exitButton_->setEnabled(true);
    openFileButton_->setEnabled(true);
}

void TMainWindow::ShowResultButtons(bool show)
{
    plateSolveButton_->setVisible(show);
    clickAndPlateButton_->setVisible(show);
    exitButton_->setVisible(show);
    if (lastResult_.Status == SolveStatus::Solved) {
        browseButton_->setVisible(show);
        viewButton_->setVisible(!show);
    } else {
        viewButton_->setVisible(show);
        browseButton_->setVisible(!show);
        panSBar_[2]->clear();
    }
    openFileButton_->setEnabled(show);
}

void TMainWindow::SetAngleLabel()
{
    labCameraAngle_->setText(Text(settings_->AngleMode == 1 ? QStringLiteral("CamAngle")
                                                            : QStringLiteral("PosAngle")));
}

void TMainWindow::EndSolvedHighlight()
{
    timerSolved_->stop();
    panSBar_[2]->setStyleSheet(QString());
    panSBar_[2]->setText(QLatin1Char(' ') + panSBar_[2]->text() + QLatin1Char(' '));
}
