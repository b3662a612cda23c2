/*
 * Sends the version report to the web service as one GET whose path carries the contact code,
 * computer, user name and version. A static helper builds the URL, so it can be formed without any
 * network. SetVersion starts the request and leaves it, freeing the reply when it finishes.
 * ReportVersion feeds it from the program settings and the file version.
 */
#include "install/ServiceClient.h"

#include "install/FileDownload.h"
#include "platform/AppVersion.h"
#include "settings/ProgramSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

TRestServiceClient::TRestServiceClient(QNetworkAccessManager& network, const QUrl& base, int timeoutMs)
    : network_(network), base_(base), timeoutMs_(timeoutMs)
{
}

QUrl TRestServiceClient::SetVersionUrl(const QUrl& base, int codContatto, const QString& computer,
                                       const QString& userName, const QString& version)
{
    // Percent-encodes each text so a slash or space in a name stays inside its own path segment,
    // e.g. "my pc" becomes my%20pc.
    const auto segment = [](const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    QString path = base.path(QUrl::FullyEncoded);
    // Adds the separator only when the base path lacks one, so "/api" and "/api/" both lead to
    // "/api/TKalvoroMethods/SetVersion/...".
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QStringLiteral("TKalvoroMethods/SetVersion/") + QString::number(codContatto) + '/' +
            segment(computer) + '/' + segment(userName) + '/' + segment(version);
    QUrl url = base;
    // The path is already encoded, and TolerantMode keeps its %XX escapes as they are instead of
    // encoding the percent signs again.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

void TRestServiceClient::SetVersion(int codContatto, const QString& computer, const QString& userName,
                                    const QString& version)
{
    // Without a valid base that names a host, no request is made and the call just returns.
    if (!base_.isValid() || base_.host().isEmpty())
        return;
    QNetworkRequest request(SetVersionUrl(base_, codContatto, computer, userName, version));
    request.setHeader(QNetworkRequest::UserAgentHeader, DownloadUserAgent);
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_.get(request);
    // Nobody waits for the answer; the reply only has to be freed.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void ReportVersion(TServiceClient& client, const TProgramSettings& settings)
{
    client.SetVersion(settings.SolverId, settings.ComputerName, settings.UserName, ReadFileVersion());
}
