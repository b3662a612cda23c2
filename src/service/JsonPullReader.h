#pragma once
// A small pull reader of JSON text: each Next() returns the next token, in document order.
//
// Why not QJsonDocument: the web service's tables repeat one pair name ("Values") once per
// row, and QJsonObject keeps only one pair of each name, so the rows would be lost. This
// reader hands over every pair as it comes. It is also the guard against hostile input:
// nesting is bounded, strings must be valid UTF-8 with valid escapes, and any fault stops
// the reading with a message that says where, never with a crash.
//
// It depends on QtCore alone, so the fuzz target builds it without the rest of the program.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The value of a hexadecimal digit, -1 for any other character.
int HexDigitValue(char c);

class TJsonPullReader {
public:
    enum class TToken {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Name,    // a pair's name; Text() holds it
        String,  // Text() holds the decoded text
        Number,  // Text() holds the number as written
        True,
        False,
        Null,
        End,     // the document ended properly
        Error,   // ErrorText() says what and where; every later Next() returns Error again
    };

    explicit TJsonPullReader(QByteArrayView data, int maxDepth = 32);

    TToken Next();
    // Skips the rest of the object or array whose Begin token was just read (or nothing
    // after a scalar). False when the text is malformed.
    bool SkipContainer();

    const QString& Text() const { return text_; }
    const QString& ErrorText() const { return error_; }
    int Depth() const { return int(stack_.size()); }

private:
    enum class TState : unsigned char { ObjFirst, ObjName, ObjValue, ObjAfter, ArrFirst, ArrValue, ArrAfter };

    TToken Fail(const QString& what);
    TToken ReadValue();
    TToken ReadString(TToken kind);
    TToken ReadNumber();
    TToken ReadLiteral(const char* word, TToken kind);
    void SkipSpace();

    QByteArrayView data_;
    qsizetype pos_ = 0;
    int maxDepth_;
    std::vector<TState> stack_;
    bool started_ = false;
    bool failed_ = false;
    QString text_;
    QString error_;
};
