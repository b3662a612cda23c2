/*
 * Builds a margin-free row of label, line edit and "..." tool button, and relays the widgets' Qt
 * signals as the bar's own. textChanged fires for every change, SetFile included. textEdited fires
 * only for typing, and editingFinished on Return or loss of focus. The bar therefore reports each
 * kind of change separately and leaves the reaction to its owner.
 */
#include "ui/app/ImageFileBar.h"

#include "ui/i18n/FormWidgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

using FormWidgets::Label;
using FormWidgets::Named;

TImageFileBar::TImageFileBar(QWidget* parent)
    : QWidget(parent)
{
    // Flush with the window's other rows, as if it were one of its layouts.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label("LabFile", QStringLiteral("Image file"), this));
    fileEdit_ = Named(new QLineEdit(this), "FileEdit");
    row->addWidget(fileEdit_, 1);
    openFileButton_ = Named(new QToolButton(this), "OpenFileButton");
    openFileButton_->setText(QStringLiteral("..."));
    openFileButton_->setToolTip(QStringLiteral("Choose an image file"));
    row->addWidget(openFileButton_);

    connect(openFileButton_, &QToolButton::clicked, this, &TImageFileBar::chooseClicked);
    connect(fileEdit_, &QLineEdit::textChanged, this, &TImageFileBar::fileChanged);
    connect(fileEdit_, &QLineEdit::textEdited, this, &TImageFileBar::fileEdited);
    connect(fileEdit_, &QLineEdit::editingFinished, this, &TImageFileBar::fileConfirmed);
}

QString TImageFileBar::File() const
{
    return fileEdit_->text();
}

void TImageFileBar::SetFile(const QString& path)
{
    fileEdit_->setText(path);
}

void TImageFileBar::ShowQuietly(const QString& text)
{
    // QSignalBlocker re-enables the edit's signals when it leaves scope, so only this one setText
    // is silent and none of the bar's relayed signals fire.
    const QSignalBlocker quiet(fileEdit_);
    fileEdit_->setText(text);
}

void TImageFileBar::SetFieldEnabled(bool enabled)
{
    fileEdit_->setEnabled(enabled);
}

void TImageFileBar::SetChooseEnabled(bool enabled)
{
    openFileButton_->setEnabled(enabled);
}
