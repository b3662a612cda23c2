#include "serviceserver/ServiceHandler.h"

#include "service/ServiceTable.h"
#include "serviceserver/ServiceStore.h"

#include <QStringList>

namespace {

QByteArray jsonText(const QString& text)
{
    QByteArray out("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out.append('\\');
            out.append(char(c.unicode()));
        } else if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
        } else {
            out.append(char(c.unicode()));
        }
    }
    out.append('"');
    return out;
}

TServiceResponse error(int status, const QString& text)
{
    return {status, "{\"error\":" + jsonText(text) + "}"};
}

TServiceResponse result(const QByteArray& value)
{
    return {200, "{\"result\":[" + value + "]}"};
}

TServiceResponse boolean(bool value)
{
    return result(value ? "true" : "false");
}

}  // namespace

TServiceResponse ErrorResponse(int status, const QString& text)
{
    return error(status, text);
}

TServiceResponse UnauthorizedResponse()
{
    return error(401, QStringLiteral("Unknown user name or wrong password"));
}

bool BasicCredentials(const QByteArray& header, QString& user, QString& password)
{
    const QByteArray basic("Basic ");
    if (!header.startsWith(basic))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(basic.size()).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray& pair = *decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return false;
    user = QString::fromUtf8(pair.left(colon));
    password = QString::fromUtf8(pair.mid(colon + 1));
    return true;
}

namespace {

bool integer(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

struct TMethod {
    const char* Name;
    const char* Verb;
    int Parameters;
};

// The method table; quoted names are sent with their quotes.
const TMethod Methods[] = {
    {"LastVersion", "GET", 5},
    {"\"SetStats\"", "POST", 3},
    {"\"SetTranslation\"", "POST", 4},
    {"SetVersion", "GET", 4},
    {"SupportRequest", "GET", 3},
    {"GetTranslation", "GET", 1},
    {"GetAvailableLanguages", "GET", 1},
};

}  // namespace

const QByteArray TServiceHandler::Prefix("/restkalvoroxe7/TKalvoroMethods/");

TServiceResponse TServiceHandler::Handle(const TServiceRequest& request)
{
    if (request.Body.size() > MaxBodyBytes)
        return error(413, QStringLiteral("The request body is larger than %1 MB").arg(MaxBodyBytes >> 20));
    QString user, password;
    try {
        if (!BasicCredentials(request.Authorization, user, password) || !store_.CheckUser(user, password))
            return UnauthorizedResponse();
    } catch (const TServiceStoreError& e) {
        return error(500, e.Text);
    }
    return HandleAuthenticated(request);
}

TServiceResponse TServiceHandler::HandleAuthenticated(const TServiceRequest& request)
{
    if (request.Body.size() > MaxBodyBytes)
        return error(413, QStringLiteral("The request body is larger than %1 MB").arg(MaxBodyBytes >> 20));
    if (!request.Path.startsWith(Prefix))
        return error(404, QStringLiteral("Not a method of this service"));
    QStringList parts;
    for (const QByteArray& segment : request.Path.mid(Prefix.size()).split('/')) {
        QString decoded;
        if (!ServiceUrlDecode(segment, decoded))
            return error(400, QStringLiteral("A parameter is not a valid URL-encoded text"));
        parts.append(decoded);
    }
    const QString method = parts.takeFirst();
    const TMethod* found = nullptr;
    for (const TMethod& m : Methods)
        if (method == QLatin1String(m.Name))
            found = &m;
    if (!found)
        return error(404, QStringLiteral("Unknown method ") + method.left(60));
    if (request.Verb != found->Verb)
        return error(405, QStringLiteral("%1 is called with %2").arg(method, QLatin1String(found->Verb)));
    if (parts.size() != found->Parameters)
        return error(400, QStringLiteral("%1 takes %2 parameters").arg(method).arg(found->Parameters));

    TServiceTable body;
    if (request.Verb == "POST") {
        TExpected<TServiceTable> parsed = ParseServiceTable(request.Body);
        if (parsed.Failed())
            return error(400, QStringLiteral("The body is not a table: ") + parsed.Error());
        body = std::move(parsed).Value();
    }
    try {
        int number = 0;
        if (method == QLatin1String("LastVersion")) {
            store_.Log(method, parts[0], parts[1], parts[4] + QStringLiteral(" | ") + parts[2] + QStringLiteral(" | ") + parts[3]);
            return result(WriteServiceTable(store_.LastVersionTable()));
        }
        if (method == QLatin1String("\"SetStats\"")) {
            if (!integer(parts[0], number))
                return error(400, QStringLiteral("CodContatto is not a number"));
            if (const TResult stored = store_.StoreStatistics(number, parts[1], parts[2], body); stored.Failed())
                return error(400, stored.Error());
            store_.Log(method, parts[1], parts[2], QString::number(body.Rows.size()) + QStringLiteral(" rows"));
            return boolean(true);
        }
        if (method == QLatin1String("\"SetTranslation\"")) {
            int language = 0;
            if (!integer(parts[0], number) || !integer(parts[3], language) || language <= 0)
                return error(400, QStringLiteral("CodContatto or IdLanguage is not a number"));
            if (const TResult stored = store_.StoreTranslation(language, body); stored.Failed())
                return error(400, stored.Error());
            store_.Log(method, parts[1], parts[2], QStringLiteral("%1 texts of language %2").arg(body.Rows.size()).arg(language));
            return boolean(true);
        }
        if (method == QLatin1String("SetVersion")) {
            if (!integer(parts[0], number))
                return error(400, QStringLiteral("CodContatto is not a number"));
            store_.StoreVersion(number, parts[1], parts[2], parts[3]);
            return result(QByteArray());
        }
        if (method == QLatin1String("SupportRequest")) {
            if (!integer(parts[0], number))
                return error(400, QStringLiteral("CodContatto is not a number"));
            store_.StoreSupportRequest(number, parts[1], parts[2]);
            store_.Log(method, QString(), QString(), parts[1]);
            return boolean(true);
        }
        if (!integer(parts[0], number))
            return error(400, QStringLiteral("The language id is not a number"));
        if (method == QLatin1String("GetTranslation"))
            return result(WriteServiceTable(store_.Translation(number)));
        return result(WriteServiceTable(store_.AvailableLanguages(number)));
    } catch (const TServiceStoreError& e) {
        return error(500, QStringLiteral("Database error: ") + e.Text);
    }
}
