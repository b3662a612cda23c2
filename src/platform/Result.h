#pragma once
// What an operation of the core that can fail returns: success, or the failure in words.
//
// One way to say that something went wrong, instead of a bool beside an out-string: the
// failure travels with the answer, cannot be mistaken for a success, and the caller alone
// decides where the words go (a box or the status line in a window; standard error, the
// result file or the exit status in a command-line mode). docs/ARCHITECTURE.md ("Errors")
// says which failure goes where.
//
// TResult is for an operation that only succeeds or fails; TExpected<T> for one that
// gives a value when it succeeds (shaped like C++23's std::expected, which C++20 lacks).
#include <QString>
#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <utility>

class [[nodiscard]] TResult {
public:
    TResult() = default;  // success
    static TResult Failure(QString why)
    {
        TResult result;
        result.failed_ = true;
        result.error_ = std::move(why);
        return result;
    }

    bool Ok() const { return !failed_; }
    bool Failed() const { return failed_; }
    // Why it failed; empty on success.
    const QString& Error() const { return error_; }

private:
    bool failed_ = false;
    QString error_;
};

template <class T>
class [[nodiscard]] TExpected {
public:
    // Success: the value (or anything that converts to it, as a derived pointer does).
    template <class U = T>
        requires std::is_convertible_v<U&&, T>
    TExpected(U&& value) : value_(std::forward<U>(value))
    {
    }
    static TExpected Failure(QString why)
    {
        TExpected result;
        result.error_ = std::move(why);
        return result;
    }

    bool Ok() const { return value_.has_value(); }
    bool Failed() const { return !value_.has_value(); }
    // Why it failed; empty on success.
    const QString& Error() const { return error_; }

    // The value; only on success (there is none after a failure).
    T& Value() &
    {
        Q_ASSERT(value_);
        return *value_;
    }
    const T& Value() const&
    {
        Q_ASSERT(value_);
        return *value_;
    }
    T&& Value() &&
    {
        Q_ASSERT(value_);
        return std::move(*value_);
    }
    // The value, or fallback after a failure.
    T ValueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T&& operator*() && { return std::move(*this).Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

private:
    TExpected() = default;
    std::optional<T> value_;
    QString error_;
};
