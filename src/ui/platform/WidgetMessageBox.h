#pragma once
// The windows' message box: AppMessageBox shows a message through the handler the program
// installed, in the windowed program a TWidgetMessageBox (a modal QMessageBox over the
// active window); in a test, scripted answers. With none installed it prints and answers
// as the command line does.
//
// Only windows reach for it. The core hands its messages over as signals, returned
// failures or a TTellUser its caller gives (AppMessageBoxTeller() from a window).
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

// Installs the handler used by AppMessageBox (nullptr restores the headless default).
// The caller keeps ownership.
void SetMessageBoxHandler(TMessageBox* handler);
TMessageBox& MessageBoxHandler();

int AppMessageBox(const QString& text, const QString& caption, int flags);

// A core operation's messages, shown by whichever handler is installed when each comes.
TTellUser AppMessageBoxTeller();
