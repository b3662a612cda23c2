/*
 * Sends method calls to a web service over HTTP and reads their JSON answers. ServiceAddressOf
 * turns the settings into a checked base address or a problem text. The client builds one URL per
 * method, with the method and each parameter as path segments, and sends a GET, or a POST when a
 * body is given. Each TServiceCall owns its reply and ends at most once through Finish, which
 * emits finished(). The caller then reads the outcome and, depending on the call's kind, a Boolean
 * or a table taken from the answer's result list.
 */
#include "service/KalvoroMethodsClient.h"

#include "service/JsonPullReader.h"
#include "settings/ProgramSettings.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

using TToken = TJsonPullReader::TToken;

const QString MethodClass = QStringLiteral("TKalvoroMethods");
// Used as the path when the configured address has none, or only '/'.
const QString DefaultContext = QStringLiteral("/restkalvoroxe7/");
// An answer larger than this is not a service answer: the request stops.
constexpr qint64 MaxAnswerBytes = 64ll * 1024 * 1024;

// Only the name localhost or a loopback IP literal counts. QHostAddress does no lookup, so a host
// name that merely resolves to this computer does not count.
bool isThisComputer(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString quoted(const QString& method)
{
    return QLatin1Char('"') + method + QLatin1Char('"');
}

}  // namespace

TServiceAddress ServiceAddressOf(const TProgramSettings& settings)
{
    TServiceAddress address;
    address.User = settings.ServiceUser;
    address.Password = settings.ServicePassword;
    QString text = settings.ServiceAddress.trimmed();
    if (text.isEmpty()) {
        address.Problem = QStringLiteral("No web service is configured (setting ServiceAddress): nothing was sent.");
        return address;
    }
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    // Strict mode makes a malformed address invalid, so the checks below refuse it.
    QUrl url(text, QUrl::StrictMode);
    // Said back to the user without any password written into it.
    const QString shown = QUrl(text).toString(QUrl::RemoveUserInfo);
    const QString scheme = url.scheme().toLower();
    // Credentials come only from ServiceUser and ServicePassword; an address carrying a user name,
    // query or fragment is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || !url.query().isEmpty() || !url.fragment().isEmpty() || !url.userInfo().isEmpty()) {
        address.Problem = QStringLiteral("The service address \"%1\" is not an http or https address without a user "
                                         "name: nothing was sent.")
                              .arg(shown);
        return address;
    }
    // Plain http is accepted only for this computer; any other host must use https.
    if (scheme == QLatin1String("http") && !isThisComputer(url.host())) {
        address.Problem = QStringLiteral("The service address \"%1\" must use https: plain http is only for a service "
                                         "on this computer. Nothing was sent.")
                              .arg(shown);
        return address;
    }
    // Example: a path of /api becomes /api/, and an empty path becomes the default context. The
    // trailing '/' lets MethodUrl append segments directly.
    QString path = url.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = DefaultContext;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path);
    // Problem stays empty on this path; each refusal above returns with Problem set instead.
    address.Base = url;
    return address;
}

// ---- one call ---------------------------------------------------------------------------

TServiceCall::TServiceCall(TKind kind, bool lastVersion, QObject* parent)
    : QObject(parent), kind_(kind), lastVersion_(lastVersion)
{
}

void TServiceCall::FailNow(const QString& error)
{
    Finish(false, error);
}

void TServiceCall::Attach(QNetworkReply* reply)
{
    reply_ = reply;
    reply->setParent(this);
    // The size limit is checked while the answer arrives, so an oversized answer stops before all
    // of it is held. reply_ is cleared and the reply disconnected first, so the finished signal
    // that abort raises never reaches OnReplyFinished.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > MaxAnswerBytes && reply_) {
            QNetworkReply* r = reply_;
            reply_ = nullptr;
            r->disconnect(this);
            r->abort();
            r->deleteLater();
            // MaxAnswerBytes >> 20 gives the limit in megabytes, 64 here.
            Finish(false, QStringLiteral("The service's answer is larger than %1 MB").arg(MaxAnswerBytes >> 20));
        }
    });
    connect(reply, &QNetworkReply::finished, this, &TServiceCall::OnReplyFinished);
}

// Does nothing once the call has ended. Otherwise the reply is detached and cancelled as in the
// size check, and the call ends with the error Stopped.
void TServiceCall::Abort()
{
    if (done_)
        return;
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    Finish(false, QStringLiteral("Stopped"));
}

void TServiceCall::Finish(bool ok, const QString& error)
{
    // done_ lets only the first ending count, so a late reply, an abort and a size stop cannot
    // emit finished() twice.
    if (done_)
        return;
    done_ = true;
    ok_ = ok;
    // Only a LastVersion call prefixes its error text, for example "Error loading data: Stopped".
    error_ = ok ? QString() : (lastVersion_ ? QStringLiteral("Error loading data: ") + error : error);
    emit finished();
}

void TServiceCall::OnReplyFinished()
{
    QNetworkReply* reply = reply_;
    // A reply already detached by Abort or by the size limit has nothing left to report.
    if (!reply)
        return;
    reply_ = nullptr;
    // deleteLater keeps the reply usable until this method returns.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that is no longer open cannot be read, so the body is then empty.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // Refused credentials are checked first and flagged in refused_, whatever network error came
    // with them.
    if (status == 401 || status == 403) {
        refused_ = true;
        return Finish(false, QStringLiteral("The service refused the user name or password (settings ServiceUser and "
                                            "ServicePassword)"));
    }
    // Status 0 means no HTTP answer arrived. A cancel here comes from the transfer timeout set in
    // Send, because Abort and the size check disconnect before cancelling.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return Finish(false, QStringLiteral("The service did not answer in time"));
        return Finish(false, QStringLiteral("The service could not be reached: ") + reply->errorString());
    }
    // Redirects are not followed, so a 3xx answer also ends here. The body is read only for a
    // leading error pair, as in {"error": "text"}, cut to 300 characters; a body of any other
    // shape leaves just the status.
    if (status != 200) {
        QString detail;
        TJsonPullReader reader(body);
        if (reader.Next() == TToken::BeginObject && reader.Next() == TToken::Name && reader.Text() == QLatin1String("error")
            && reader.Next() == TToken::String)
            detail = reader.Text().left(300);
        return Finish(false, QStringLiteral("The service answered with status %1%2")
                                 .arg(status).arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
    }
    // A status of 200 whose transfer still failed is reported as cut short and is not parsed.
    if (reply->error() != QNetworkReply::NoError)
        return Finish(false, QStringLiteral("The service's answer was cut short: ") + reply->errorString());
    if (const TResult answer = ParseAnswer(body); answer.Failed())
        return Finish(false, answer.Error());
    Finish(true, QString());
}

TResult TServiceCall::ParseAnswer(const QByteArray& body)
{
    const QString malformed = QStringLiteral("The service's answer is not valid: ");
    TJsonPullReader reader(body);
    // The reader's own message, which includes the byte position, is preferred over the local
    // description whenever there is one.
    const auto fail = [&](const QString& what) {
        return TResult::Failure(malformed + (reader.ErrorText().isEmpty() ? what : reader.ErrorText()));
    };
    // The answer must be an object whose first pair is either error or result.
    if (reader.Next() != TToken::BeginObject || reader.Next() != TToken::Name)
        return fail(QStringLiteral("no answer object"));
    if (reader.Text() == QLatin1String("error")) {
        if (reader.Next() != TToken::String)
            return fail(QStringLiteral("a malformed error"));
        return TResult::Failure(QStringLiteral("The service reported an error: ") + reader.Text().left(300));
    }
    if (reader.Text() != QLatin1String("result") || reader.Next() != TToken::BeginArray)
        return fail(QStringLiteral("no result"));
    // For a Boolean or a table only the first element of result is read, and any further element
    // fails the EndArray check below. For example, {"result":[true]} sets result_ to true.
    TToken t = reader.Next();
    switch (kind_) {
    case TKind::Boolean:
        if (t != TToken::True && t != TToken::False)
            return fail(QStringLiteral("the result is not a Boolean"));
        result_ = t == TToken::True;
        t = reader.Next();
        break;
    case TKind::Table: {
        if (t != TToken::BeginObject)
            return fail(QStringLiteral("the result is not a table"));
        TExpected<TServiceTable> table = ReadServiceTable(reader);
        if (table.Failed())
            return TResult::Failure(malformed + table.Error());
        table_ = std::move(table).Value();
        t = reader.Next();
        break;
    }
    case TKind::None:
        // Kind None accepts any elements and skips them, nested containers included.
        while (t != TToken::EndArray && t != TToken::Error && t != TToken::End) {
            if ((t == TToken::BeginObject || t == TToken::BeginArray) && !reader.SkipContainer())
                return fail(QString());
            t = reader.Next();
        }
        break;
    }
    if (t != TToken::EndArray)
        return fail(QStringLiteral("the result list does not end"));
    // Further pairs are allowed and ignored.
    for (t = reader.Next(); t == TToken::Name; t = reader.Next()) {
        // Each further pair's value is read and, when it is a container, skipped whole, so the
        // loop resumes at the next name or at the closing '}'.
        t = reader.Next();
        if ((t == TToken::BeginObject || t == TToken::BeginArray) && !reader.SkipContainer())
            return fail(QString());
        if (t == TToken::Error || t == TToken::End)
            return fail(QString());
    }
    // Nothing but whitespace may follow the answer object.
    if (t != TToken::EndObject || reader.Next() != TToken::End)
        return fail(QStringLiteral("the answer does not end properly"));
    return {};
}

// ---- the client -------------------------------------------------------------------------

TKalvoroMethodsClient::TKalvoroMethodsClient(QNetworkAccessManager& network, const TServiceAddress& address,
                                             QObject* parent)
    : QObject(parent), network_(network), address_(address)
{
}

// The base path is taken already encoded and each segment is encoded by ServiceUrlEncode, so
// tolerant mode keeps those escapes as written. Example: base path /restkalvoroxe7/ and method
// LastVersion give /restkalvoroxe7/TKalvoroMethods/LastVersion, followed by one encoded segment
// per parameter.
QUrl TKalvoroMethodsClient::MethodUrl(const QUrl& base, const QString& method, const QStringList& parameters)
{
    QByteArray path = base.path(QUrl::FullyEncoded).toUtf8();
    if (!path.endsWith('/'))
        path.append('/');
    path += MethodClass.toUtf8() + '/' + ServiceUrlEncode(method);
    for (const QString& p : parameters)
        path += '/' + ServiceUrlEncode(p);
    QUrl url = base;
    url.setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    return url;
}

TServiceCall* TKalvoroMethodsClient::Send(const QString& method, const QStringList& parameters,
                                          TServiceCall::TKind kind, const QByteArray* body)
{
    // lastVersion_ is set only when the method name is exactly LastVersion.
    auto* call = new TServiceCall(kind, method == QLatin1String("LastVersion"), this);
    if (!address_.IsSet()) {
        // Said after the caller connected to finished().
        QMetaObject::invokeMethod(call, [call, problem = address_.Problem] { call->FailNow(problem); },
                                  Qt::QueuedConnection);
        return call;
    }
    QNetworkRequest request(MethodUrl(address_.Base, method, parameters));
    // A stalled transfer ends with OperationCanceledError, which OnReplyFinished reports as no
    // answer in time.
    request.setTransferTimeout(timeoutMs_);
    // Redirects are not followed, so the Authorization header goes only to the configured address,
    // and a redirect status fails the call.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Basic authentication: user and password are joined by ':', Base64-encoded and sent with
    // every call.
    request.setRawHeader("Authorization",
                         "Basic " + (address_.User + QLatin1Char(':') + address_.Password).toUtf8().toBase64());
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // A body turns the call into a POST of JSON; without one the call is a GET.
        reply = network_.post(request, *body);
    } else {
        reply = network_.get(request);
    }
    call->Attach(reply);
    return call;
}

TServiceCall* TKalvoroMethodsClient::LastVersion(const QString& computer, const QString& userName,
                                                 const QString& windows, const QString& language,
                                                 const QString& task)
{
    // The five texts become five path segments, in this order, and the answer's first result
    // element must be a table.
    return Send(QStringLiteral("LastVersion"), {computer, userName, windows, language, task},
                TServiceCall::TKind::Table);
}

TServiceCall* TKalvoroMethodsClient::SetStats(int codContatto, const QString& computer, const QString& userName,
                                              const TServiceTable& stats)
{
    // The table is written as the JSON body. SetStats and SetTranslation send their method name
    // wrapped in double quotes, which ServiceUrlEncode then encodes with the rest of the segment.
    const QByteArray body = WriteServiceTable(stats);
    return Send(quoted(QStringLiteral("SetStats")), {QString::number(codContatto), computer, userName},
                TServiceCall::TKind::Boolean, &body);
}

TServiceCall* TKalvoroMethodsClient::SetTranslation(int codContatto, const QString& computer,
                                                    const QString& userName, int idLanguage,
                                                    const TServiceTable& translation)
{
    const QByteArray body = WriteServiceTable(translation);
    return Send(quoted(QStringLiteral("SetTranslation")),
                {QString::number(codContatto), computer, userName, QString::number(idLanguage)},
                TServiceCall::TKind::Boolean, &body);
}

TServiceCall* TKalvoroMethodsClient::SetVersion(int codContatto, const QString& computer,
                                                const QString& userName, const QString& version)
{
    // Kind None accepts whatever the result list holds.
    return Send(QStringLiteral("SetVersion"), {QString::number(codContatto), computer, userName, version},
                TServiceCall::TKind::None);
}

TServiceCall* TKalvoroMethodsClient::SupportRequest(int codContatto, const QString& supportType,
                                                    const QString& request)
{
    return Send(QStringLiteral("SupportRequest"), {QString::number(codContatto), supportType, request},
                TServiceCall::TKind::Boolean);
}

TServiceCall* TKalvoroMethodsClient::GetTranslation(int idLanguage)
{
    // The answer's first result element must be a table, read by ReadServiceTable.
    return Send(QStringLiteral("GetTranslation"), {QString::number(idLanguage)}, TServiceCall::TKind::Table);
}

TServiceCall* TKalvoroMethodsClient::GetAvailableLanguages(int translatorLanguageId)
{
    return Send(QStringLiteral("GetAvailableLanguages"), {QString::number(translatorLanguageId)},
                TServiceCall::TKind::Table);
}
