#pragma once
// The main window's status bar: where the mount points, the camera that is connected, and
// the outcome of the last solve (or what a command-line run has to say). A fresh solution
// is shown on a coloured ground for a few seconds.
#include <QStatusBar>

class QLabel;
class QTimer;

class TSolveStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TSolveStatusBar(QWidget* parent);

    void SetMountText(const QString& text);
    void SetCameraText(const QString& text);
    // The solve's outcome; fresh: a solve just made (coloured for a while), not one from the
    // log.
    void ShowSolved(const QString& text, bool fresh);
    // A plain line in the outcome's place.
    void ShowLine(const QString& text);
    void ClearSolved();
    // The outcome's panel takes the room the widest of these texts needs (in any
    // language) from the mount's panel, which stretches over the rest.
    void FitSolvedPanel(const QStringList& texts);

private:
    void EndFreshColour();

    QLabel* panSBar_[3] = {};
    QTimer* timerSolved_ = nullptr;
};
