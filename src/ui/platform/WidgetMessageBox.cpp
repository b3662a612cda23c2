/*
 * Shows program messages as modal Qt boxes and sends AppMessageBox to whichever handler is
 * installed. Show turns the flags into buttons, an icon and an escape button, and normalises the
 * text's line breaks. Run executes the box and maps the pressed button back to a MsgResult value.
 * The handler pointer is global: SetMessageBoxHandler replaces it, and MessageBoxHandler falls
 * back to the headless box while it is null.
 */
#include "ui/platform/WidgetMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QWidget>

namespace {

THeadlessMessageBox g_headless;
TMessageBox* g_handler = nullptr;

// A box must not open behind a window that stays on top of the others: it then stays on
// top too, for as long as it is shown.
bool AnyStayOnTopWindow()
{
    // Only visible top-level windows count, so a hidden window with the hint does not force the
    // box on top.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

int Run(QMessageBox& box)
{
    if (AnyStayOnTopWindow())
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    // When no button was clicked, the escape button stands in for it; when there is neither, the
    // result is Cancel.
    QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
    return pressed ? TWidgetMessageBox::Result(box.standardButton(pressed)) : MsgResult::Cancel;
}

}  // namespace

QMessageBox::StandardButtons TWidgetMessageBox::Buttons(int flags)
{
    // Only the button bits are compared, so any other combination, a plain OK among them, gives a
    // lone Ok button.
    switch (flags & MsgFlags::ButtonMask) {
    case MsgFlags::OKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgFlags::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgFlags::YesNo: return QMessageBox::Yes | QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon TWidgetMessageBox::Icon(int flags)
{
    switch (flags & 0xF0) {
    case MsgFlags::IconError: return QMessageBox::Critical;
    case MsgFlags::IconQuestion: return QMessageBox::Question;
    case MsgFlags::IconWarning: return QMessageBox::Warning;
    case MsgFlags::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int TWidgetMessageBox::Result(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    // Ok and every other button map to OK, so only Yes, No and Cancel are told apart.
    default: return MsgResult::OK;
    }
}

QString TWidgetMessageBox::DisplayText(const QString& text)
{
    // The pattern is static, so it is compiled once. "\r\n" is tried first, so a pair becomes one
    // break and not two: "a\rb\r\nc" becomes "a\nb\nc".
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r"));
    QString shown = text;
    return shown.replace(breaks, QStringLiteral("\n"));
}

int TWidgetMessageBox::Show(const QString& text, const QString& caption, int flags)
{
    QMessageBox box(Icon(flags),
                    caption.isEmpty() ? QApplication::applicationName() : DisplayText(caption),
                    DisplayText(text), Buttons(flags), QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // Closing the box by its title bar answers the way Escape does: No or Cancel.
    if (Buttons(flags) & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (Buttons(flags) & QMessageBox::No)
        box.setEscapeButton(QMessageBox::No);
    return Run(box);
}

void TWidgetMessageBox::ShowCommand(const QString& command)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), command,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void SetMessageBoxHandler(TMessageBox* handler)
{
    g_handler = handler;
}

TMessageBox& MessageBoxHandler()
{
    // The headless box answers whenever SetMessageBoxHandler was last given nullptr or was never
    // called.
    return g_handler ? *g_handler : static_cast<TMessageBox&>(g_headless);
}

int AppMessageBox(const QString& text, const QString& caption, int flags)
{
    return MessageBoxHandler().Show(text, caption, flags);
}

TTellUser AppMessageBoxTeller()
{
    // The handler is looked up at each call, not when the teller is made, so a handler installed
    // later still receives the messages.
    return [](const QString& text, const QString& caption, int flags) { return AppMessageBox(text, caption, flags); };
}
