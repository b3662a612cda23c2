#pragma once
// The application's message box, reached from core code that must ask or tell the user
// something in the middle of its work (the solver's focal-length question, device errors).
//
// The core never shows a window itself: it calls AppMessageBox, which forwards to the
// handler that the program installed. The windowed program installs one that shows a
// QMessageBox; a test installs one with scripted answers; the command-line modes keep the
// headless default, which prints the message and answers as documented below.
#include <QString>

// Flags combine a button set and an icon, with the values of the classic message box.
namespace MsgFlags {
constexpr int OK = 0;
constexpr int OKCancel = 1;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int IconError = 16;
constexpr int IconQuestion = 32;
constexpr int IconWarning = 48;
constexpr int IconInformation = 64;
constexpr int ButtonMask = 0x0F;
}  // namespace MsgFlags

// The button that closed the box.
namespace MsgResult {
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace MsgResult

class TMessageBox {
public:
    virtual ~TMessageBox() = default;
    // Shows text with caption and flags; returns the button pressed (MsgResult).
    virtual int Show(const QString& text, const QString& caption, int flags) = 0;
    // Shows a solver command for inspection (the debug command window), modally.
    virtual void ShowCommand(const QString& command) = 0;
};

// Nobody is watching: the message goes to standard error and questions get the answer the
// calling program most likely wants. A question that offers Cancel (the solver asking
// whether the focal length of a FITS header is right) is answered Yes: the header was
// written with the image by the program that took it. A plain Yes/No question offers to
// open a window (download indexes, configure a device), which nobody could use: No.
class THeadlessMessageBox : public TMessageBox {
public:
    int Show(const QString& text, const QString& caption, int flags) override;
    void ShowCommand(const QString& command) override;
    static int DefaultAnswer(int flags);
    // The message as it is printed, with the answer given when it is a question.
    static QString Format(const QString& text, const QString& caption, int flags);
};

// Installs the handler used by AppMessageBox (nullptr restores the headless default).
// The caller keeps ownership.
void SetMessageBoxHandler(TMessageBox* handler);
TMessageBox& MessageBoxHandler();

int AppMessageBox(const QString& text, const QString& caption, int flags);

// Where a long operation shows its progress (the main window's progress panel, the batch
// window's status panel). Not owned by whoever holds the pointer.
class TProgressPanel {
public:
    virtual ~TProgressPanel() = default;
    virtual void SetText(const QString& text) = 0;
};
