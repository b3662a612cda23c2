#pragma once
// The run-time texts of one part of the program by key, in their default English form, for
// code that shows texts without owning a window: the index catalogue's states, an
// installation's progress line, the image browser's object types.
//
// While a window that shows these texts is open it lends its translator as the table's
// source (TFormDuties::UseTextTable), so the same code answers in the user's language;
// command-line modes and tests without a window get the defaults. The window registers
// every row with its translator, so the translation editor lists them with the window's
// own texts.
#include <QList>
#include <QString>

#include <functional>

// One run-time text: also what a window declares each of its own run-time texts as, one
// named constant per text, so its stored key is written once and a mistyped name does not
// compile:
//   const TTextRow NoCamera{tkMessage, "NoCCD", "No camera", "Error"};
// The key is the name translations are stored under (database, translation service) and
// never changes with the constant's name.
struct TTextRow {
    int Kind;             // TextKind
    const char* Key;      // the stored translation key
    const char* Default;  // the English text (UTF-8)
    const char* Caption;  // of a message; "" when there is none
    int Flags = 0;        // MsgFlags a message is shown with

    QString KeyText() const { return QString::fromLatin1(Key); }
    QString DefaultText() const { return QString::fromUtf8(Default); }
    QString CaptionText() const { return *Caption ? QString::fromUtf8(Caption) : QString(); }
};

// Returns true with the text when it has one for the key (a caption is asked for as
// key + "Capt").
using TTextSource = std::function<bool(const QString& key, QString& text)>;

class TTextTable {
public:
    explicit TTextTable(QList<TTextRow> rows);

    const QList<TTextRow>& Rows() const { return rows_; }
    const TTextRow* Row(const QString& key) const;

    // The text in the source's language, else the default; the key itself when unknown.
    QString Text(const QString& key) const;
    // The caption of a message; empty when the message has none or the key is unknown.
    QString Caption(const QString& key) const;
    int Flags(const QString& key) const;

    // owner identifies who lent the source: only the same owner takes it back, so a
    // window that closes after another opened does not take the newer one's source away.
    void SetSource(const void* owner, TTextSource source);
    void ClearSource(const void* owner);

private:
    QList<TTextRow> rows_;
    const void* owner_ = nullptr;
    TTextSource source_;
};
