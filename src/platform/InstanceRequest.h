#pragma once
// A request line as the running instance accepts it from another process. A line that is
// not such a request (not JSON, not an object, an unknown call, arguments that are not
// texts, too many or too long) gives nothing, and its connection is closed unanswered.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct TInstanceRequest {
    QString Call;       // "solvefile" or "stop"
    QStringList Args;   // solvefile: the caller's arguments, paths made absolute
    QString Cwd;
};

constexpr qint64 MaxRequestBytes = 256 * 1024;
constexpr int MaxRequestArguments = 64;

std::optional<TInstanceRequest> ParseInstanceRequest(const QByteArray& line);
