#pragma once
// The installation flows' service client (TServiceClient) over the web service client:
// SetVersion goes to the configured service when the user agreed to statistics, and
// nowhere otherwise.
#include "install/ServiceClient.h"

#include <memory>

class QNetworkAccessManager;
class TProgramSettings;

std::unique_ptr<TServiceClient> MakeVersionReporter(QNetworkAccessManager& network, const TProgramSettings& settings);
