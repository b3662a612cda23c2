/*
 * Gives the command-line modes their message box. Each message goes to standard error as one
 * caption-prefixed text, and a question is answered at once from its button set, with that answer
 * named in the printed text.
 */
#include "platform/MessageBox.h"

#include <QTextStream>

#include <cstdio>

namespace {
QString oneLine(QString text)
{
    // Messages use bare carriage returns as line breaks.
    return text.replace(QLatin1String("\r"), QLatin1String("\n"));
}
}  // namespace

int THeadlessMessageBox::DefaultAnswer(int flags)
{
    // Only the low four bits choose the buttons, so icon flags are masked away: YesNo |
    // IconQuestion = 36 still gives No.
    switch (flags & MsgFlags::ButtonMask) {
    case MsgFlags::YesNoCancel: return MsgResult::Yes;
    case MsgFlags::YesNo: return MsgResult::No;
    default: return MsgResult::OK;
    }
}

QString THeadlessMessageBox::Format(const QString& text, const QString& caption, int flags)
{
    QString line = (caption.isEmpty() ? QStringLiteral("Orvane") : caption) + ": " + oneLine(text);
    const int answer = DefaultAnswer(flags);
    if (answer == MsgResult::Yes)
        line += QStringLiteral("\n  (answered Yes: nobody is there to ask)");
    else if (answer == MsgResult::No)
        line += QStringLiteral("\n  (answered No: nobody is there to ask)");
    return line;
}

int THeadlessMessageBox::Show(const QString& text, const QString& caption, int flags)
{
    QTextStream(stderr) << Format(text, caption, flags) << Qt::endl;
    return DefaultAnswer(flags);
}

void THeadlessMessageBox::ShowCommand(const QString& command)
{
    QTextStream(stdout) << command << Qt::endl;
}

// Each call builds a fresh printer, so the returned teller captures nothing that must outlive it.
TTellUser HeadlessTeller()
{
    return [](const QString& text, const QString& caption, int flags) {
        THeadlessMessageBox printer;
        return printer.Show(text, caption, flags);
    };
}
