#pragma once
// The typed client of the web service: one operation per server method of TKalvoroMethods,
// each one HTTP request made with QNetworkAccessManager and answered by a TServiceCall that
// emits finished() once. Nothing waits: callers connect to finished().
//
// Requests: <base>TKalvoroMethods/<Method>/<p1>/<p2>/..., every text parameter URL-encoded
// as the service tables are (ServiceUrlEncode); a method whose name the service declares in
// quotes ("SetStats", "SetTranslation") is sent with its quotes. POST methods carry their
// table as the JSON body. The user name and password travel in an HTTP Basic
// Authorization header; they never appear in a URL, a message or a log.
//
// Answers: {"result":[value]} with a Boolean or a service table, or {"error":"text"}.
#include "service/ServiceTable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class TProgramSettings;

// Where the service is and who we are to it, from the settings.
struct TServiceAddress {
    QUrl Base;          // ends with "/"; empty when no usable address is set
    QString User;
    QString Password;
    QString Problem;    // why Base is empty, in words for the user

    bool IsSet() const { return !Base.isEmpty(); }
};

// ServiceAddress, ServiceUser and ServicePassword. An address without a scheme is https; one
// without a path gets the service's context "restkalvoroxe7/". Plain http is accepted only
// for this computer (127.0.0.1, ::1, localhost): elsewhere the password would cross the
// network in the clear.
TServiceAddress ServiceAddressOf(const TProgramSettings& settings);

// What a Boolean or table answer holds once the call ended.
class TServiceCall : public QObject {
    Q_OBJECT
public:
    enum class TKind { None, Boolean, Table };
    TServiceCall(TKind kind, bool lastVersion, QObject* parent);

    bool Done() const { return done_; }
    bool Ok() const { return ok_; }            // answered as expected (the Boolean may be false)
    const QString& Error() const { return error_; }  // when not Ok, in words
    bool Refused() const { return refused_; }  // the service refused the user name or password
    bool Result() const { return result_; }    // the Boolean answer
    const TServiceTable& Table() const { return table_; }

    // Ends the call with a failure that happened before anything was sent.
    void FailNow(const QString& error);
    void Attach(QNetworkReply* reply);
    // Stops the request; finished() comes with "Stopped".
    void Abort();

signals:
    void finished();

private:
    void OnReplyFinished();
    void Finish(bool ok, const QString& error);
    // Reads the answer's result into result_ or table_.
    TResult ParseAnswer(const QByteArray& body);

    TKind kind_;
    bool lastVersion_;
    QPointer<QNetworkReply> reply_;
    bool done_ = false;
    bool ok_ = false;
    bool refused_ = false;
    bool result_ = false;
    QString error_;
    TServiceTable table_;
};

class TKalvoroMethodsClient : public QObject {
    Q_OBJECT
public:
    TKalvoroMethodsClient(QNetworkAccessManager& network, const TServiceAddress& address,
                          QObject* parent = nullptr);

    const TServiceAddress& Address() const { return address_; }
    // Time a request may stay without progress before it fails.
    void SetTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

    TServiceCall* LastVersion(const QString& computer, const QString& userName, const QString& windows,
                              const QString& language, const QString& task);
    TServiceCall* SetStats(int codContatto, const QString& computer, const QString& userName,
                           const TServiceTable& stats);
    TServiceCall* SetTranslation(int codContatto, const QString& computer, const QString& userName,
                                 int idLanguage, const TServiceTable& translation);
    TServiceCall* SetVersion(int codContatto, const QString& computer, const QString& userName,
                             const QString& version);
    TServiceCall* SupportRequest(int codContatto, const QString& supportType, const QString& request);
    TServiceCall* GetTranslation(int idLanguage);
    TServiceCall* GetAvailableLanguages(int translatorLanguageId);

    // The request address of a method and its parameters (already in text form).
    static QUrl MethodUrl(const QUrl& base, const QString& method, const QStringList& parameters);

private:
    TServiceCall* Send(const QString& method, const QStringList& parameters, TServiceCall::TKind kind,
                       const QByteArray* body = nullptr);

    QNetworkAccessManager& network_;
    TServiceAddress address_;
    int timeoutMs_ = 30000;
};
