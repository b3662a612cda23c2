/*
 * Builds the dialog that shows the solver command instead of running it: a read-only help text, a
 * box that receives the command, and Copy and Close buttons. The command is kept in command_ from
 * construction and is written into the box when the program itself shows the dialog. Copy always
 * takes command_, not the box's text. It then reports the copy with the run-time text
 * CommandCopied, which RegisterDynTexts adds to the form's texts.
 */
#include "ui/app/DebugCmdLineForm.h"

#include "ui/i18n/WidgetTexts.h"
#include "platform/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow CommandCopied{tkMessage, "Copied",
    "Command line copied to clipboard.\rOpen a terminal, paste and execute.", "Debug"};

}  // namespace

TDebugCmdLineForm::TDebugCmdLineForm(QWidget* owner, const QString& command,
                                     const TProgramSettings& settings)
    : TFormBase(settings, owner)
    , command_(command)
{
    setObjectName(QStringLiteral("DebugCmdLineForm"));
    setWindowTitle(QStringLiteral("Debug Astrometry.net command line"));
    auto* layout = new QVBoxLayout(this);

    auto* help = new QPlainTextEdit(this);
    help->setObjectName(QStringLiteral("MemoHelp"));
    help->setReadOnly(true);
    help->setPlainText(QStringLiteral(
        "This is the command Orvane runs to solve the image; the solver has not been started.\n"
        "Copy it, paste it into a terminal and run it: the solver then shows its own messages, "
        "which tell why an image cannot be solved.\n"
        "If the solver reports an error you cannot resolve, please send its messages to "
        "Orvane's support."));
    help->setFixedHeight(100);
    layout->addWidget(help);

    memoCmd_ = new QPlainTextEdit(this);
    memoCmd_->setObjectName(QStringLiteral("MemoCmd"));
    memoCmd_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The command is data, never translated.
    WidgetTexts::SetTag(memoCmd_, 1);
    // The command box takes all spare height; the help box above it is held at 100 pixels.
    layout->addWidget(memoCmd_, 1);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy text box"), this);
    copy->setObjectName(QStringLiteral("CopyButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    // Close is the default button, so Return closes the dialog unless the focused widget takes the
    // key itself.
    close->setDefault(true);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &TDebugCmdLineForm::CopyButtonClick);
    connect(close, &QPushButton::clicked, this, &TDebugCmdLineForm::accept);
    resize(720, 360);
}

void TDebugCmdLineForm::RegisterDynTexts()
{
    AddDynText(CommandCopied);
}

void TDebugCmdLineForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // Only a show the program triggers (show or exec) fills the box; a spontaneous one from the
    // window system, such as un-minimising, keeps whatever the user typed there.
    if (!event->spontaneous())
        memoCmd_->setPlainText(command_);
}

void TDebugCmdLineForm::CopyButtonClick()
{
    // command_ is copied rather than the box's text, so edits made in the box never reach the
    // clipboard.
    QGuiApplication::clipboard()->setText(command_);
    ShowDynMessage(CommandCopied, MsgFlags::IconInformation);
}
