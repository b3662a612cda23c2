#pragma once
// The main window's run-time texts by key: one table, in the order the window registers
// them with its translator, with kind, default English text and message caption.
//
// MainText and MainCaption answer in the user's language while the main window is open
// (it installs its translator as the source); the command-line modes without a window get
// the default English texts.
#include <QList>
#include <QString>

#include <functional>

struct TMainTextRow {
    int Kind;             // TextKind
    const char* Key;
    const char* Default;
    const char* Caption;  // "" when the text has none
};

const QList<TMainTextRow>& MainTextTable();

QString MainText(const QString& key);
// The caption shown with a message key (key + "Capt"); empty when the message has none.
QString MainCaption(const QString& key);

// Where MainText looks first: returns true with the text when it has one for the key
// (captions are asked for as key + "Capt"). An empty function restores the defaults.
using TMainTextSource = std::function<bool(const QString& key, QString& text)>;
void SetMainTextSource(TMainTextSource source);
