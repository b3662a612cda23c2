#pragma once
// Every text of the image browser's windows, in its default English form, in one table:
// control texts by window and control name, run-time texts by key. The translation store
// will look them up in the user's language; until then these are the texts shown.
#include <QString>

// A control's text ("ViewForm", "CBFit" -> "Fit to screen"); the name itself when unknown.
QString ViewControlText(const QString& form, const QString& control);
// A run-time text by key ("FilNotFnd" -> "File not found").
QString ViewText(const QString& key);
// The caption of a message key (the text of key + "Capt"); empty when it has none.
QString ViewCaption(const QString& key);
