/*
 * Returns the IndexServer setting with surrounding whitespace trimmed.
 */
#include "install/IndexServer.h"

#include "settings/ProgramSettings.h"

QString IndexServerAddress(const TProgramSettings& settings)
{
    return settings.IndexServer.trimmed();
}
