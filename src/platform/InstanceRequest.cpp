/*
 * Turns one line received from another process into a TInstanceRequest, or into nothing when the
 * line is not a request the running instance accepts. Only the solvefile call carries arguments
 * and a working folder.
 */
#include "platform/InstanceRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<TInstanceRequest> ParseInstanceRequest(const QByteArray& line)
{
    // The size is checked before parsing, so an oversized line is refused without being read as
    // JSON.
    if (line.size() > MaxRequestBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    TInstanceRequest request;
    request.Call = object.value(QStringLiteral("call")).toString();
    // "stop" (orvane /stop) and "raise" (a second start of the desktop program) carry nothing.
    if (request.Call == QLatin1String("stop") || request.Call == QLatin1String("raise"))
        return request;
    if (request.Call != QLatin1String("solvefile"))
        return std::nullopt;
    const QJsonValue args = object.value(QStringLiteral("args"));
    const QJsonValue cwd = object.value(QStringLiteral("cwd"));
    // A missing cwd is allowed and leaves Cwd empty, because toString of an undefined value gives
    // an empty text. A cwd of any other non-text kind refuses the whole request.
    if (!args.isArray() || args.toArray().size() > MaxRequestArguments ||
        !(cwd.isString() || cwd.isUndefined()))
        return std::nullopt;
    for (const QJsonValue& value : args.toArray()) {
        if (!value.isString())
            return std::nullopt;
        request.Args.append(value.toString());
    }
    request.Cwd = cwd.toString();
    return request;
}
