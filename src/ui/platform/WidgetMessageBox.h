#pragma once
// The application's message box in the windowed program: AppMessageBox shows a modal
// QMessageBox over the active window. The program installs one of these when it opens
// its windows (SetMessageBoxHandler); the command-line modes keep the headless handler.
#include "platform/MessageBox.h"

#include <QMessageBox>

class TWidgetMessageBox : public TMessageBox {
public:
    int Show(const QString& text, const QString& caption, int flags) override;
    // The command in a box the user can select and copy it from.
    void ShowCommand(const QString& command) override;

    // The buttons and icon of a flags value; the result value of a pressed button.
    static QMessageBox::StandardButtons Buttons(int flags);
    static QMessageBox::Icon Icon(int flags);
    static int Result(QMessageBox::StandardButton button);
    // Messages break lines with bare carriage returns.
    static QString DisplayText(const QString& text);
};
