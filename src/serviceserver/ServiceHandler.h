#pragma once
// What orvane-service answers to one request, apart from HTTP: the method table of
// TKalvoroMethods under "/restkalvoroxe7/TKalvoroMethods/<Method>/<p1>/...", each text
// parameter URL-encoded as the service tables are. Every call must carry a known user name
// and password (HTTP Basic); a refused call changes nothing and logs nothing but the refusal.
//
// Answers are {"result":[value]} (a Boolean, a service table, or nothing) or
// {"error":"text"} with a 4xx status. A body that is not a well-formed table (malformed,
// truncated, nested too deep, not UTF-8) is refused with the reader's reason.
#include <QByteArray>
#include <QString>

class TServiceStore;

struct TServiceRequest {
    QByteArray Verb;           // GET, POST
    QByteArray Path;           // as sent, percent-encoded
    QByteArray Authorization;  // the header's value
    QByteArray Body;
};

struct TServiceResponse {
    int Status = 200;
    QByteArray Body;
};

// The answer to a call without a known user name and password, with the challenge HTTP asks for.
TServiceResponse UnauthorizedResponse();
// The user name and password of an HTTP Basic Authorization value; false when it is not one.
bool BasicCredentials(const QByteArray& header, QString& user, QString& password);
// {"error":"text"} with the status.
TServiceResponse ErrorResponse(int status, const QString& text);

class TServiceHandler {
public:
    explicit TServiceHandler(TServiceStore& store) : store_(store) {}
    // Checks the credentials, then answers.
    TServiceResponse Handle(const TServiceRequest& request);
    // Answers a call whose credentials were already checked.
    TServiceResponse HandleAuthenticated(const TServiceRequest& request);

    static const QByteArray Prefix;  // "/restkalvoroxe7/TKalvoroMethods/"
    static constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;

private:
    TServiceStore& store_;
};
