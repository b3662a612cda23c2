/*
 * Reads JSON text one token per call. Next() keeps a stack with one state per open object or
 * array. On each call it either consumes a separator and moves on, or reads one value through
 * ReadValue, which pushes a state for '{' or '[' and otherwise reads a string, number or literal.
 * Reading stops at the first error: Fail records the message with its byte position, and every
 * later Next() returns Error. SkipContainer pulls Next() until the current container closes.
 */
#include "service/JsonPullReader.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}


// Length of the valid UTF-8 sequence at data[pos], 0 when it is not one (overlong forms,
// surrogates and code points beyond U+10FFFF are refused).
int utf8Length(QByteArrayView data, qsizetype pos)
{
    // Bytes are read as unsigned so that the lead-byte ranges below compare correctly.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    const unsigned char c = byte(pos);
    int length = 0;
    char32_t code = 0;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they can only begin an overlong two-byte form, and 0xF5
    // and above would begin code points past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is refused rather than read past the end.
    if (pos + length > data.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, which is below 0x800, so this overlong form is refused. ED
    // A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
        || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// data_ is a view, so the bytes it looks at must outlive the reader.
TJsonPullReader::TJsonPullReader(QByteArrayView data, int maxDepth)
    : data_(data), maxDepth_(maxDepth)
{
}

TJsonPullReader::TToken TJsonPullReader::Fail(const QString& what)
{
    // Only the first error's message is kept, so ErrorText() always names where reading first went
    // wrong.
    if (!failed_)
        error_ = QStringLiteral("%1 at byte %2").arg(what).arg(pos_);
    failed_ = true;
    return TToken::Error;
}

void TJsonPullReader::SkipSpace()
{
    while (pos_ < data_.size() && isSpace(data_[pos_]))
        ++pos_;
}

TJsonPullReader::TToken TJsonPullReader::Next()
{
    if (failed_)
        return TToken::Error;
    // Text() belongs to the latest token only; tokens that carry no text leave it empty.
    text_.clear();
    for (;;) {
        SkipSpace();
        // With no open container, the reader is either before the single top-level value or after
        // it, and started_ tells the two apart. A document therefore holds exactly one value, and
        // anything but whitespace after it is an error.
        if (stack_.empty()) {
            if (!started_) {
                started_ = true;
                if (pos_ >= data_.size())
                    return Fail(QStringLiteral("Empty text"));
                return ReadValue();
            }
            if (pos_ < data_.size())
                return Fail(QStringLiteral("Text after the end of the document"));
            return TToken::End;
        }
        if (pos_ >= data_.size())
            return Fail(QStringLiteral("Unexpected end of the text"));
        const char c = data_[pos_];
        // state is a reference into the stack, so each assignment below advances the innermost
        // container's state in place.
        TState& state = stack_.back();
        switch (state) {
        case TState::ObjFirst:
            if (c == '}') {
                ++pos_;
                stack_.pop_back();
                return TToken::EndObject;
            }
            // An empty object closes here. Otherwise the first pair is read like any later one, so
            // '{,' fails as a missing pair name.
            [[fallthrough]];
        case TState::ObjName: {
            if (c != '"')
                return Fail(QStringLiteral("A pair name was expected"));
            // The state moves to ObjValue before the name is read, so the next call reads this
            // pair's value.
            state = TState::ObjValue;
            const TToken name = ReadString(TToken::Name);
            if (name == TToken::Error)
                return name;
            SkipSpace();
            if (pos_ >= data_.size() || data_[pos_] != ':')
                return Fail(QStringLiteral("':' was expected"));
            ++pos_;
            return name;
        }
        case TState::ObjValue:
            // The state becomes ObjAfter before ReadValue, because ReadValue may open a nested
            // container, and the separator that follows it belongs to this object once that
            // container closes.
            state = TState::ObjAfter;
            return ReadValue();
        case TState::ObjAfter:
            // The character is consumed here and given back before Fail, so the reported byte
            // position points at the unexpected character itself.
            ++pos_;
            if (c == ',') {
                state = TState::ObjName;
                // Looping back skips whitespace and reads the next name in the same call. A
                // trailing comma, as in {"a":1,}, then fails because '}' is not a pair name.
                continue;
            }
            if (c == '}') {
                stack_.pop_back();
                return TToken::EndObject;
            }
            --pos_;
            return Fail(QStringLiteral("',' or '}' was expected"));
        case TState::ArrFirst:
            if (c == ']') {
                ++pos_;
                stack_.pop_back();
                return TToken::EndArray;
            }
            [[fallthrough]];
        // For the same reason, [1,] fails here: ']' is not a value.
        case TState::ArrValue:
            state = TState::ArrAfter;
            return ReadValue();
        case TState::ArrAfter:
            ++pos_;
            if (c == ',') {
                state = TState::ArrValue;
                continue;
            }
            if (c == ']') {
                stack_.pop_back();
                return TToken::EndArray;
            }
            --pos_;
            return Fail(QStringLiteral("',' or ']' was expected"));
        }
    }
}

TJsonPullReader::TToken TJsonPullReader::ReadValue()
{
    SkipSpace();
    if (pos_ >= data_.size())
        return Fail(QStringLiteral("A value was expected"));
    const char c = data_[pos_];
    if (c == '{' || c == '[') {
        // Open containers are counted before pushing. With the default maxDepth of 32, the 32nd
        // nested '[' is accepted and the 33rd fails.
        if (int(stack_.size()) >= maxDepth_)
            return Fail(QStringLiteral("Nesting deeper than %1 levels").arg(maxDepth_));
        ++pos_;
        stack_.push_back(c == '{' ? TState::ObjFirst : TState::ArrFirst);
        return c == '{' ? TToken::BeginObject : TToken::BeginArray;
    }
    if (c == '"')
        return ReadString(TToken::String);
    // A leading '+' or '.' does not start a number and ends in the final failure below.
    if (c == '-' || isDigit(c))
        return ReadNumber();
    if (c == 't')
        return ReadLiteral("true", TToken::True);
    if (c == 'f')
        return ReadLiteral("false", TToken::False);
    if (c == 'n')
        return ReadLiteral("null", TToken::Null);
    return Fail(QStringLiteral("A value was expected"));
}

TJsonPullReader::TToken TJsonPullReader::ReadLiteral(const char* word, TToken kind)
{
    const QByteArrayView w(word);
    // Only the word itself is matched. In "truex" the literal is accepted here, and the letters
    // after it then fail as a missing separator or as text after the document.
    if (data_.size() - pos_ < w.size() || data_.sliced(pos_, w.size()) != w)
        return Fail(QStringLiteral("A value was expected"));
    pos_ += w.size();
    return kind;
}

TJsonPullReader::TToken TJsonPullReader::ReadNumber()
{
    const qsizetype start = pos_;
    if (data_[pos_] == '-')
        ++pos_;
    if (pos_ >= data_.size() || !isDigit(data_[pos_]))
        return Fail(QStringLiteral("Malformed number"));
    // A leading zero is taken alone. In 012 only 0 is the number, and the 1 then fails as an
    // unexpected character.
    if (data_[pos_] == '0')
        ++pos_;
    else
        while (pos_ < data_.size() && isDigit(data_[pos_]))
            ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '.') {
        ++pos_;
        if (pos_ >= data_.size() || !isDigit(data_[pos_]))
            return Fail(QStringLiteral("Malformed number"));
        while (pos_ < data_.size() && isDigit(data_[pos_]))
            ++pos_;
    }
    if (pos_ < data_.size() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < data_.size() && (data_[pos_] == '+' || data_[pos_] == '-'))
            ++pos_;
        if (pos_ >= data_.size() || !isDigit(data_[pos_]))
            return Fail(QStringLiteral("Malformed number"));
        while (pos_ < data_.size() && isDigit(data_[pos_]))
            ++pos_;
    }
    // The number is kept exactly as written and never converted, so range and precision are left
    // to the caller. The slice holds only ASCII, which is why a Latin-1 conversion is enough.
    text_ = QString::fromLatin1(data_.sliced(start, pos_ - start));
    return TToken::Number;
}

TJsonPullReader::TToken TJsonPullReader::ReadString(TToken kind)
{
    // On entry pos_ is on the opening quote, as ReadValue and Next have checked.
    ++pos_;  // the opening quote
    // Decoded bytes collect as UTF-8 and are converted to text once, at the closing quote.
    QByteArray utf8;
    const auto readHex4 = [this](char16_t& unit) {
        if (data_.size() - pos_ < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = HexDigitValue(data_[pos_ + i]);
            if (v < 0)
                return false;
            unit = char16_t((unit << 4) | v);
        }
        pos_ += 4;
        return true;
    };
    while (pos_ < data_.size()) {
        const char c = data_[pos_];
        if (c == '"') {
            ++pos_;
            text_ = QString::fromUtf8(utf8);
            return kind;
        }
        // Raw bytes below 0x20 are refused inside strings; such characters must be written as
        // escapes.
        if (static_cast<unsigned char>(c) < 0x20)
            return Fail(QStringLiteral("Control character in a string"));
        if (c != '\\') {
            const int length = utf8Length(data_, pos_);
            if (length == 0)
                return Fail(QStringLiteral("Invalid UTF-8 in a string"));
            utf8.append(data_.sliced(pos_, length));
            pos_ += length;
            continue;
        }
        ++pos_;
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        if (pos_ >= data_.size())
            break;
        const char e = data_[pos_++];
        switch (e) {
        case '"': utf8.append('"'); break;
        case '\\': utf8.append('\\'); break;
        case '/': utf8.append('/'); break;
        case 'b': utf8.append('\b'); break;
        case 'f': utf8.append('\f'); break;
        case 'n': utf8.append('\n'); break;
        case 'r': utf8.append('\r'); break;
        case 't': utf8.append('\t'); break;
        case 'u': {
            char16_t unit = 0;
            if (!readHex4(unit))
                return Fail(QStringLiteral("Malformed \\u escape"));
            char32_t code = unit;
            if (QChar::isLowSurrogate(unit))
                return Fail(QStringLiteral("Lone surrogate in a \\u escape"));
            if (QChar::isHighSurrogate(unit)) {
                char16_t low = 0;
                if (data_.size() - pos_ < 2 || data_[pos_] != '\\' || data_[pos_ + 1] != 'u')
                    return Fail(QStringLiteral("Lone surrogate in a \\u escape"));
                pos_ += 2;
                if (!readHex4(low) || !QChar::isLowSurrogate(low))
                    return Fail(QStringLiteral("Lone surrogate in a \\u escape"));
                code = QChar::surrogateToUcs4(unit, low);
            }
            // The code point is appended as UTF-8, so escaped and literal characters share one
            // buffer.
            utf8.append(QString::fromUcs4(&code, 1).toUtf8());
            break;
        }
        default:
            return Fail(QStringLiteral("Unknown escape in a string"));
        }
    }
    return Fail(QStringLiteral("Unterminated string"));
}

bool TJsonPullReader::SkipContainer()
{
    // Called right after a Begin token at depth d, Next is pulled until the matching End token
    // drops the depth below d. With no open container the loop does not run. The result is
    // !failed_, so an earlier error is still reported.
    const int depth = Depth();
    while (Depth() >= depth && depth > 0) {
        const TToken t = Next();
        if (t == TToken::Error || t == TToken::End)
            return false;
    }
    return !failed_;
}
