#pragma once
// The installation flows' service client (TServiceClient) over the web service client:
// SetVersion goes to the configured service when the user agreed to statistics, and
// nowhere otherwise.
#include "install/ServiceClient.h"

#include <memory>

class QNetworkAccessManager;
struct TServiceAddress;

// statisticsAgreed: the user's StatisticsConsent is 1.
std::unique_ptr<TServiceClient> MakeVersionReporter(QNetworkAccessManager& network, const TServiceAddress& address,
                                                    bool statisticsAgreed);
