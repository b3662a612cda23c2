#pragma once
// "Debug Astrometry.net command line": shown instead of running the solver when the user
// asked for it (Shift or Ctrl held on a solve button). It shows the command the solver
// would run and copies it for a terminal, where the solver's own messages can be read.
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QPlainTextEdit;

class TDebugCmdLineForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TDebugCmdLineForm(QWidget* owner, const QString& command, const TProgramSettings& settings);

    QPlainTextEdit* MemoCmd() const { return memoCmd_; }
    // Puts the command given at creation on the clipboard and says so.
    void CopyButtonClick();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    QString command_;
    QPlainTextEdit* memoCmd_ = nullptr;
};
