#pragma once
// What Orvane does with the web service, as flows that run on the event loop: each starts
// with Start(), makes its calls one after another, and ends exactly once with finished().
// Each takes the values it needs (TServiceIdentity) and never changes a setting.
// None asks a question or shows a box; the windows show what a flow reports when it ends.
//
// The translation and language exchanges change the local database only when an answer
// is complete: a downloaded translation replaces the stored one in one transaction, so a
// cut or malformed answer leaves every stored text as it was.
#include "service/KalvoroMethodsClient.h"
#include "service/ServiceIdentity.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

struct TStoredText;
struct TLanguageRow;

class TServiceFlow : public QObject {
    Q_OBJECT
public:
    TServiceFlow(TKalvoroMethodsClient& client, const TServiceIdentity& identity, QObject* parent = nullptr);

    void Start();
    // Ends the flow now: the running request stops, finished() follows with "Stopped".
    void Stop();

    bool Running() const { return started_ && !done_; }
    bool Done() const { return done_; }
    bool Ok() const { return ok_; }
    const QString& Error() const { return error_; }  // in words, when not Ok
    bool Refused() const { return refused_; }       // the service refused our credentials

signals:
    void finished(bool ok);

protected:
    virtual void Run() = 0;
    // Stops the steps a flow runs as flows of their own.
    virtual void StopSteps() {}
    // Calls then(call) when the call ends, unless the flow ended meanwhile.
    void Await(TServiceCall* call, std::function<void(TServiceCall&)> then);
    void Finish(bool ok, const QString& error = QString());
    // Finishes with the call's failure; false when the call went well.
    bool FailedWith(TServiceCall& call);

    TKalvoroMethodsClient& client_;
    const TServiceIdentity identity_;  // a copy: the settings may change while a flow runs

private:
    QPointer<TServiceCall> call_;
    bool started_ = false;
    bool done_ = false;
    bool ok_ = false;
    bool refused_ = false;
    QString error_;
};

// The service's languages for the translator's language merged into TabLang.
class TRefreshLanguages : public TServiceFlow {
    Q_OBJECT
public:
    using TServiceFlow::TServiceFlow;
protected:
    void Run() override;
};

// Every stored text of a language replaced by the service's, all at once.
class TDownloadTranslation : public TServiceFlow {
    Q_OBJECT
public:
    TDownloadTranslation(TKalvoroMethodsClient& client, const TServiceIdentity& identity, int languageId,
                         QObject* parent = nullptr);
    int TextCount() const { return count_; }
protected:
    void Run() override;
private:
    int languageId_;
    int count_ = 0;
};

// The translator's stored texts (TrLangId) sent to the service. With no stored text it
// succeeds at once and sends nothing.
class TUploadTranslation : public TServiceFlow {
    Q_OBJECT
public:
    using TServiceFlow::TServiceFlow;
    bool Sent() const { return sent_; }
protected:
    void Run() override;
private:
    bool sent_ = false;
};

// The grouped solve statistics sent to the service, only when the user agreed
// (StatisticsConsent 1); otherwise, and with no solve logged, it succeeds and sends nothing.
class TUploadStatistics : public TServiceFlow {
    Q_OBJECT
public:
    using TServiceFlow::TServiceFlow;
    bool Sent() const { return sent_; }
protected:
    void Run() override;
private:
    bool sent_ = false;
};

// The newest version as the service describes it.
struct TLastVersionInfo {
    int Codice = 0;
    QDateTime Data;
    QString Versione;
    QString Tipo;  // "C" recommended, "F" optional, "O" relevant
    QString DownloadFileLink;
    QString Descrizione;
};

// The update check: languages refreshed, the last version asked for, then statistics,
// the user's language (when not a translator) and the installed version reported. It
// succeeds when the service named a version; Warnings() lists the message keys of the
// steps that failed on the way ("ErrLisLan", "ErrDowTras"). TextsDownloaded() says whether
// the user's language was stored anew, whatever the check's end: windows then reload it.
class TUpdateCheck : public TServiceFlow {
    Q_OBJECT
public:
    TUpdateCheck(TKalvoroMethodsClient& client, const TServiceIdentity& identity, const QString& programVersion,
                 QObject* parent = nullptr);
    const TLastVersionInfo& Version() const { return version_; }
    const QStringList& Warnings() const { return warnings_; }
    bool TextsDownloaded() const { return textsDownloaded_; }
protected:
    void Run() override;
    void StopSteps() override;
private:
    void AfterLanguages();
    void AfterLastVersion(TServiceCall& call);
    void AfterStatistics();
    void ReportVersionAndEnd();
    void End();
    QString programVersion_;
    TLastVersionInfo version_;
    bool loaded_ = false;
    bool textsDownloaded_ = false;
    QStringList warnings_;
    std::unique_ptr<TServiceFlow> step_;
};

// A support request: the request type and text (with the contact the user gave, so the
// answer can reach them), then the installed version when the user agreed to statistics.
// Only when the user agreed to what a support request sends (SupportConsent).
class TSupportRequestSend : public TServiceFlow {
    Q_OBJECT
public:
    struct TRequest {
        QString Type;
        QString Text;
        QString FirstName;
        QString LastName;
        QString EMail;
    };
    TSupportRequestSend(TKalvoroMethodsClient& client, const TServiceIdentity& identity, const TRequest& request,
                        const QString& programVersion, QObject* parent = nullptr);
    // The text the service receives.
    static QString RequestText(const TRequest& request);
protected:
    void Run() override;
private:
    TRequest request_;
    QString programVersion_;
};

// A fire-and-forget SetVersion when the user agreed to statistics.
void ReportInstalledVersion(TKalvoroMethodsClient& client, const TServiceIdentity& identity,
                            const QString& programVersion);

// The file name an installer link is saved under in folder: the link's last path segment
// (characters a file name cannot hold replaced), never the name of a file already there
// ("setup.deb" becomes "setup-2.deb" when needed).
QString InstallerSavePath(const QString& folder, const QString& link);
