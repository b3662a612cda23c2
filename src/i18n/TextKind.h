#pragma once
// The kinds of translatable texts and the rules every key obeys.
//
// Every text a window shows in the user's language has a kind: the translation editor
// filters by it and shows its name. The codes are stored in the database, so they never
// change.
#include <QString>

enum TextKind : int {
    tkText = 0,       // read-only edit and memo texts, the window caption, run-time texts
    tkLabel = 1,      // label captions
    tkHint = 2,       // tool tips of controls and menu items
    tkColumn = 3,     // grid column titles
    tkButton = 4,     // button captions
    tkPanel = 5,      // panel and group box captions
    tkCheck = 6,      // check box and radio button captions
    tkSelection = 7,  // combo box items
    tkMenu = 8,       // menu item captions
    tkMessage = 9,    // message box texts and their captions
    tkStatusBar = 10  // status bar texts
};
constexpr int TextKindCount = 11;

// "Text", "Label", ... "StatusBar"; empty for a code outside the table.
QString TextKindName(int kind);

// A key names one text within one window. The database column holds 40 characters, so a
// longer key could be stored only cut short and then never found again: such keys are
// refused wherever a key enters the store.
constexpr int MaxKeyLength = 40;
inline bool KeyFits(const QString& key)
{
    return !key.isEmpty() && key.size() <= MaxKeyLength;
}

// The language every window is designed in. With it, lookups use the design texts only.
constexpr int DefaultLanguageId = 1033;

// Replaces every "<name>" in text by value, the name compared without regard to case.
QString FillPlaceholder(QString text, const QString& name, const QString& value);

// Removes leading and trailing characters whose code is 32 or less.
QString TrimControlChars(const QString& text);
