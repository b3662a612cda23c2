#include "service/VersionReporter.h"

#include "service/KalvoroMethodsClient.h"

#include <QNetworkAccessManager>

namespace {

class TServiceVersionReporter : public TServiceClient {
public:
    TServiceVersionReporter(QNetworkAccessManager& network, const TServiceAddress& address)
        : client_(network, address)
    {
    }
    void SetVersion(int codContatto, const QString& computer, const QString& userName,
                    const QString& version) override
    {
        TServiceCall* call = client_.SetVersion(codContatto, computer, userName, version);
        QObject::connect(call, &TServiceCall::finished, call, &QObject::deleteLater);
    }

private:
    TKalvoroMethodsClient client_;
};

}  // namespace

std::unique_ptr<TServiceClient> MakeVersionReporter(QNetworkAccessManager& network, const TServiceAddress& address,
                                                    bool statisticsAgreed)
{
    if (!statisticsAgreed || !address.IsSet())
        return std::make_unique<TNoServiceClient>();
    return std::make_unique<TServiceVersionReporter>(network, address);
}
