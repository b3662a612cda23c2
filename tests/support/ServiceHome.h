#pragma once
// A home of its own for the web service tests (settings and database, pointed at a service
// address), and running a service flow until it ends.
#include "TestSupport.h"

#include "db/Database.h"
#include "i18n/TranslationStore.h"
#include "service/ServiceFlows.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

struct TServiceHome {
    explicit TServiceHome(const QString& url)
    {
        own = std::make_unique<TProgramSettings>();
        settings = own.get();
        store = std::make_unique<TSettingsStore>(*own);
        settings->ServiceAddress = url;
        TDatabase(settings->DatabasePath()).UpgradeSchema();
    }
    TTranslationStore Store() const { return TTranslationStore(TranslationDatabasePath(*settings)); }
    TTestHome home;  // first: ORVANE_HOME is set before the settings read it
    std::unique_ptr<TProgramSettings> own;  // before the store, which outlives neither
    std::unique_ptr<TSettingsStore> store;
    TProgramSettings* settings = nullptr;  // the store's
    // What the service flows are given.
    TServiceIdentity Identity() const { return ServiceIdentityOf(*settings); }
};

// Starts the flow and lets the event loop run until it ends; false when it did not end in time.
inline bool runFlow(TServiceFlow& flow, int timeoutMs = 60000)
{
    flow.Start();
    QElapsedTimer clock;
    clock.start();
    while (!flow.Done() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return flow.Done();
}
