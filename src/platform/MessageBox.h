#pragma once
// Messages for the user: the words of a box (text, caption, flags) and who answers them.
//
// The core never shows a box and never reaches for one. A core operation that has something
// to tell while it works is handed a TTellUser by its caller; a device or a flow emits a
// signal; everything else returns its failure. The windows answer with a box (their
// message box lives in ui/platform/); the command-line modes print with the words of
// THeadlessMessageBox and give its answers, so both say the same thing.
#include <QString>

#include <functional>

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

// Tells the user text with caption and flags (MsgFlags); returns the answer (MsgResult),
// which for a mere notice is OK. Given to a core operation by whoever called it.
using TTellUser = std::function<int(const QString& text, const QString& caption, int flags)>;

// Something that shows messages: a window's box, the headless printer, a test's script.
class TMessageBox {
public:
    virtual ~TMessageBox() = default;
    // Shows text with caption and flags; returns the button pressed (MsgResult).
    virtual int Show(const QString& text, const QString& caption, int flags) = 0;
    // Shows a solver command for inspection (the debug command window), modally.
    virtual void ShowCommand(const QString& command) = 0;
    // This box as the teller of a core operation (the box must outlive the operation).
    TTellUser Teller()
    {
        return [this](const QString& text, const QString& caption, int flags) { return Show(text, caption, flags); };
    }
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

// What the command-line modes tell on standard error, answered as above.
TTellUser HeadlessTeller();

// Where a long operation shows its progress (the main window's progress panel, the batch
// window's status panel). Not owned by whoever holds the pointer.
class TProgressPanel {
public:
    virtual ~TProgressPanel() = default;
    virtual void SetText(const QString& text) = 0;
};
