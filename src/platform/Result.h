#pragma once
// What an operation of the core that can fail returns: success, or the failure in words.
//
// One way to say that something went wrong, instead of a bool beside an out-string: the
// failure travels with the answer, cannot be mistaken for a success, and the caller alone
// decides where the words go (a box or the status line in a window; standard error, the
// result file or the exit status in a command-line mode). docs/ARCHITECTURE.md ("Errors")
// says which failure goes where.
#include <QString>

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
