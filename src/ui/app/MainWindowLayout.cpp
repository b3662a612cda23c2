// The main window's frame: where its panels lie (the image file row, the results beside the
// column of buttons, the device bar, the panels of a running solve and of an installation,
// the status bar) and what each panel's signal starts.
#include "ui/app/MainWindow.h"

#include "ui/app/DeviceBar.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/ResultsPanel.h"
#include "ui/app/SolveButtons.h"
#include "ui/app/SolveStatusBar.h"
#include "ui/app/WorkPanels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

void TMainWindow::BuildWindow()
{
    // The central widget is stacked top to bottom: the file row, a middle row, the device bar, the
    // solving panel, then the installation panel. The middle row holds the results and the button
    // column. The status bar sits outside this stack.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanMain"));
    auto* layout = new QVBoxLayout(central);
    fileBar_ = new TImageFileBar(central);
    layout->addWidget(fileBar_);
    auto* middle = new QHBoxLayout;
    resultsPanel_ = new TResultsPanel(central);
    // A stretch of 1 gives the results panel all spare width, while the button column keeps its
    // natural size.
    middle->addWidget(resultsPanel_, 1);
    solveButtons_ = new TSolveButtons(central);
    middle->addWidget(solveButtons_);
    // A stretch of 1 also gives the middle row the spare height, so the bars above and below keep
    // their own height.
    layout->addLayout(middle, 1);
    // The device bar is handed the settings, camera and mount by reference, so all three must
    // exist before BuildWindow runs.
    deviceBar_ = new TDeviceBar(central, *settings_, *camera_, *mount_);
    layout->addWidget(deviceBar_);
    solvingPanel_ = new TSolvingPanel(central);
    layout->addWidget(solvingPanel_);
    installPanel_ = new TInstallPanel(central);
    layout->addWidget(installPanel_);
    setCentralWidget(central);
    statusBar_ = new TSolveStatusBar(this);
    setStatusBar(statusBar_);
    // ConnectPanels must run last, because it dereferences every panel pointer created above.
    ConnectPanels();
}

void TMainWindow::ConnectPanels()
{
    connect(fileBar_, &TImageFileBar::chooseClicked, this, &TMainWindow::OpenFileButtonClick);
    connect(solveButtons_, &TSolveButtons::plateSolveClicked, this, &TMainWindow::PlateSolveButtonClick);
    connect(solveButtons_, &TSolveButtons::clickAndPlateClicked, this, &TMainWindow::ClickAndPlateButtonClick);
    connect(solveButtons_, &TSolveButtons::viewClicked, this, &TMainWindow::ViewButtonClick);
    connect(solveButtons_, &TSolveButtons::browseClicked, this, &TMainWindow::BrowseButtonClick);
    // The Exit button closes the window in the same way as the File menu's Exit entry.
    connect(solveButtons_, &TSolveButtons::exitClicked, this, &QWidget::close);
    connect(solvingPanel_, &TSolvingPanel::stopClicked, this, &TMainWindow::StopButtonClick);
    connect(installPanel_, &TInstallPanel::abortClicked, this, &TMainWindow::InstallAbortButtonClick);
    connect(deviceBar_, &TDeviceBar::settingsWanted, this, &TMainWindow::SettingsMenuClick);
    connect(deviceBar_, &TDeviceBar::cameraStatus, statusBar_, &TSolveStatusBar::SetCameraText);
    connect(deviceBar_, &TDeviceBar::mountStatus, statusBar_, &TSolveStatusBar::SetMountText);
    // A new file name only clears the shown results (false keeps its history entry). A confirmed
    // entry then goes through FileTyped, which may look up a stored solution.
    connect(fileBar_, &TImageFileBar::fileChanged, this, [this] { ClearResults(false); });
    connect(fileBar_, &TImageFileBar::fileEdited, this, &TMainWindow::FileTextEdited);
    connect(fileBar_, &TImageFileBar::fileConfirmed, this, &TMainWindow::FileTyped);
}
