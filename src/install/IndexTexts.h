#pragma once
// The run-time texts of the index wizard and its downloads, by key, in their default
// English form (the translator will look them up in the user's language later), with the
// caption and message-box flags each message is shown with.
#include "i18n/TextKind.h"  // FillPlaceholder

#include <QString>

QString IndexText(const QString& key);
// The caption shown with a message key; empty when the message has none.
QString IndexCaption(const QString& key);
// The message-box flags of a message key (0 for texts that are not messages).
int IndexFlags(const QString& key);

// Shows a message of the table through AppMessageBox, with its caption and flags; returns
// the button pressed.
int ShowIndexMessage(const QString& key, const QString& placeholder = {}, const QString& value = {});
