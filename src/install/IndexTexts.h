#pragma once
// The run-time texts of the index wizard and its downloads, by key, in their default
// English form, with the caption and message-box flags each message is shown with. While
// the wizard is open they answer in the user's language (it lends its translator to the
// table); the command line gets the defaults.
#include "i18n/TextKind.h"  // FillPlaceholder
#include "i18n/TextTable.h"

#include <QString>

TTextTable& IndexTextTable();

QString IndexText(const QString& key);
// The caption shown with a message key; empty when the message has none.
QString IndexCaption(const QString& key);
// The message-box flags of a message key (0 for texts that are not messages).
int IndexFlags(const QString& key);

// The text of a message of the table, with one placeholder filled. Whoever tells the user
// (the wizard in a box, the command line on standard error) shows it with IndexCaption and
// IndexFlags.
QString IndexMessageText(const QString& key, const QString& placeholder = {}, const QString& value = {});
