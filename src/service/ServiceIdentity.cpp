#include "service/ServiceIdentity.h"

#include "i18n/TranslationStore.h"
#include "settings/ProgramSettings.h"

TServiceIdentity ServiceIdentityOf(const TProgramSettings& settings)
{
    TServiceIdentity identity;
    identity.SolverId = settings.SolverId;
    identity.ComputerName = settings.ComputerName;
    identity.UserName = settings.UserName;
    identity.OsDescription = settings.OsDescription;
    identity.LocaleTag = LocaleTag(settings);
    identity.LanguageId = settings.LanguageId;
    identity.TrLangId = settings.TrLangId;
    identity.StatisticsConsent = settings.StatisticsConsent;
    identity.SupportConsent = settings.SupportConsent;
    identity.DatabasePath = TranslationDatabasePath(settings);
    return identity;
}
