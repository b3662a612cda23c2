#pragma once
// The main window's run-time texts by key, in their default English form. The translator
// will look them up in the user's language; until a language is loaded these are the texts.
#include <QString>

QString MainText(const QString& key);
// The caption shown with a message key (key + "Capt"); empty when the message has none.
QString MainCaption(const QString& key);
