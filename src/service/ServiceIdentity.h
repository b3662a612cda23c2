#pragma once
// What the web service flows need of the settings, taken when a flow is made: who this
// program is to the service, the languages, what the user agreed to send and where the
// local database is. The flows never hold the settings object, so they cannot change it.
#include <QString>

class TProgramSettings;

struct TServiceIdentity {
    int SolverId = 0;  // the user's service identifier
    QString ComputerName;
    QString UserName;
    QString OsDescription;
    QString LocaleTag;  // "C:<country> L:<language>" of the system locale
    int LanguageId = 1033;  // the language the program is shown in
    int TrLangId = 0;  // the language the user translates into; 0: not a translator
    int StatisticsConsent = 0;  // 1 agreed, 2 refused, 0 not asked yet
    bool SupportConsent = false;
    QString DatabasePath;  // the solve log, the languages and the stored texts
};

TServiceIdentity ServiceIdentityOf(const TProgramSettings& settings);
