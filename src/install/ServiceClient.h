#pragma once
// The calls to the maker's web service that the installation flows make. Only SetVersion
// is needed here: it reports the installed version when an index installation starts.
// The call is fire and forget: its answer is not awaited and its failures are ignored, so
// a service that is down or slow never holds up an installation.
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class TProgramSettings;

class TServiceClient {
public:
    virtual ~TServiceClient() = default;
    virtual void SetVersion(int codContatto, const QString& computer, const QString& userName,
                            const QString& version) = 0;
};

// No service address configured: the calls go nowhere.
class TNoServiceClient : public TServiceClient {
public:
    void SetVersion(int, const QString&, const QString&, const QString&) override {}
};

// The REST service at a base address (ending with "/"): GET
// <base>TKalvoroMethods/SetVersion/<CodContatto>/<Computer>/<UserName>/<Version>, every
// text URL-encoded. Requests still running when the client goes are abandoned.
class TRestServiceClient : public TServiceClient {
public:
    TRestServiceClient(QNetworkAccessManager& network, const QUrl& base, int timeoutMs = 15000);
    void SetVersion(int codContatto, const QString& computer, const QString& userName,
                    const QString& version) override;
    static QUrl SetVersionUrl(const QUrl& base, int codContatto, const QString& computer,
                              const QString& userName, const QString& version);

private:
    QNetworkAccessManager& network_;
    QUrl base_;
    int timeoutMs_;
};

// Reports the running program's version for the settings' identity.
void ReportVersion(TServiceClient& client, const TProgramSettings& settings);
