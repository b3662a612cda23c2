/*
 * Picks the run mode by comparing the first argument, in lower case, with fixed words in a set
 * order; only "/solvefile" and "/sfindex" also depend on how many arguments follow and on whether
 * a display exists, and HasDisplay reads that from the environment.
 */
#include "app/ProgramRun.h"

#include <QtGlobal>

TProgramRun ChooseProgramRun(const QStringList& args, bool hasDisplay)
{
    // An empty list gives an empty mode, which matches no word and ends at the last return.
    const QString mode = args.isEmpty() ? QString() : args.first().toLower();
    if (mode == QLatin1String("/sfset"))
        return TProgramRun::SettingsCommand;
    if (mode == QLatin1String("/stop"))
        return TProgramRun::Stop;
    if (mode == QLatin1String("/instance"))
        return TProgramRun::SolveFileInstance;
    if (mode == QLatin1String("/solvefolder"))
        return TProgramRun::SolveFolder;
    if (mode == QLatin1String("/serveapi"))
        return TProgramRun::ServeApi;
    // "/solvefile" with fewer than two further arguments falls through: ["/solvefile", "a.fit"]
    // without a display gives NeedsDisplay.
    if (mode == QLatin1String("/solvefile") && args.size() > 2)
        return hasDisplay ? TProgramRun::Desktop : TProgramRun::SolveFileHeadless;
    // The wizard's window takes no arguments; with them the command does what they ask.
    if (mode == QLatin1String("/sfindex"))
        return hasDisplay && args.size() == 1 ? TProgramRun::Desktop : TProgramRun::IndexHeadless;
    return hasDisplay ? TProgramRun::Desktop : TProgramRun::NeedsDisplay;
}

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
