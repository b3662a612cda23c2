#pragma once
// The main window's column of buttons: "Plate solve", "Click & Plate solve", "View image
// file" / "Browse solved image" (one of the two, as a solution is shown or not) and "Exit".
// It says which was clicked; Shift or Ctrl held on a solve button marks the next
// "Plate solve" to show its command instead of running it.
#include <QWidget>

class QPushButton;

class TSolveButtons : public QWidget {
    Q_OBJECT
public:
    explicit TSolveButtons(QWidget* parent);

    QPushButton* PlateSolve() const { return plateSolveButton_; }
    QPushButton* ClickAndPlate() const { return clickAndPlateButton_; }

    // Shift or Ctrl was held on a solve button since the last TakeDebugCommandLine.
    bool DebugCommandLineNext() const { return debugNext_; }
    // The mark, cleared: a command is shown once, whatever the click does.
    bool TakeDebugCommandLine();

    // Nothing may start while work runs: the solve and file buttons are off.
    void DisableSolveButtons();
    void DisableFileButtons();
    // The buttons a file in the field allows; the focus on "Plate solve" when there is one
    // (on "Exit" otherwise); clickAndPlateText names what the camera's button does.
    void Refresh(bool haveFile, const QString& clickAndPlateText);
    // While the user types: the buttons follow the field without taking the focus.
    void FollowFile(bool haveFile);
    // The buttons of a shown result (show) or of a running installation (!show); solved:
    // a solution is shown, so "Browse" replaces "View".
    void ShowResultButtons(bool show, bool solved);

signals:
    void plateSolveClicked();
    void clickAndPlateClicked();
    void viewClicked();
    void browseClicked();
    void exitClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* plateSolveButton_ = nullptr;
    QPushButton* clickAndPlateButton_ = nullptr;
    QPushButton* viewButton_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    bool debugNext_ = false;
};
