#pragma once
// The two panels the main window shows, in place of the device bar, while work runs: the
// progress of a solve or an exposure with its Abort button, and the progress of the solver
// package's installation with its own.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// "PanSolving": what the running solve or exposure says, and the button that stops it.
class TSolvingPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSolvingPanel(QWidget* parent);

    void SetProgress(const QString& text);
    void ClearProgress();
    // "Abort plate solving" or "Abort image", as the work running.
    void SetStopText(const QString& text);

signals:
    void stopClicked();

private:
    QLabel* panProgress_ = nullptr;
    QPushButton* stopButton_ = nullptr;
};

// "PanInstall": the installation's step and share done, and its Abort button.
class TInstallPanel : public QWidget {
    Q_OBJECT
public:
    explicit TInstallPanel(QWidget* parent);

    // Back to nothing done.
    void Reset();
    void SetBarVisible(bool visible);
    // Step step of the installation, position of maximum bytes.
    void ShowProgress(int step, qint64 position, qint64 maximum);

signals:
    void abortClicked();

private:
    QLabel* labPercent_ = nullptr;
    QProgressBar* installProgress_ = nullptr;
    QPushButton* installAbortButton_ = nullptr;
};
