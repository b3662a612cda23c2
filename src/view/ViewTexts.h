#pragma once
// Every text of the image browser's windows, in its default English form: control texts by
// window and control name (the design texts the windows are built with, which their
// translators collect), run-time texts by key. While the image browser is open the
// run-time texts answer in the user's language (it lends its translator to the table).
#include "i18n/TextTable.h"

#include <QString>

// A control's text ("ViewForm", "CBFit" -> "Fit to screen"); the name itself when unknown.
QString ViewControlText(const QString& form, const QString& control);
TTextTable& ViewTextTable();
// A run-time text by key ("FilNotFnd" -> "File not found").
QString ViewText(const QString& key);
// The caption of a message key (the text of key + "Capt"); empty when it has none.
QString ViewCaption(const QString& key);
