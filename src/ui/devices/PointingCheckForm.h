#pragma once
// "Pointing check": goes to a typed target with one plate-solve correction, and measures
// how far the mount's idea of where it points lies from where the sky shows it points.
// Thin over TMountPointer, which does the work; the window shows its stages and errors, and
// says why an operation ended without a result in its status line (a failed solve's
// message), never in a box while the operation runs.
#include "devices/MountPointer.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TMount;

class TPointingCheckForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TPointingCheckForm(QWidget* owner, const TProgramSettings& settings, TMountPointer& pointer,
                       TMount& mount);

    // The target typed (degrees); false, after a message naming the field, what was typed
    // and why it cannot be used, when it cannot be read.
    bool ReadTarget(double& ra, double& dec);
    void GoButtonClick();
    void MeasureButtonClick();
    void FromMountButtonClick();

signals:
    void operationFinished(bool ok);

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void StageChanged(TMountPointer::Stage stage);
    void Begin();
    void End(bool ok);
    void ShowErrors();

    TMountPointer& pointer_;
    TMount& mount_;
    bool running_ = false;
    QString failure_;  // the last failed solve's message of the operation under way
    bool solvedThisRun_ = false;  // the operation under way came to its solve

    QLineEdit* raEdit_;
    QLineEdit* decEdit_;
    QPushButton* fromMountButton_;
    QPushButton* goButton_;
    QPushButton* measureButton_;
    QPushButton* abortButton_;
    QPushButton* closeButton_;
    QLabel* status_;
    QLineEdit* solvedEdit_;
    QLineEdit* errEdits_[6];
};

// Shows the window beside the owner, or brings the open one forward; it frees itself when
// closed.
TPointingCheckForm* OpenPointingCheck(QWidget* owner, const TProgramSettings& settings,
                                      TMountPointer& pointer, TMount& mount);
