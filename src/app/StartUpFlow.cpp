/*
 * Runs start-up as a small state machine that the window drives. Start does the folder and
 * catalogue steps at once, then either goes straight on to the index check or asks for an install.
 * The window's replies come back through InstallDone, Answer and WizardDone. waiting_ records
 * which reply is expected, so a late or repeated call is ignored, and ended_ lets End emit
 * finished only once. Every signal goes out through Later, so listeners run from the event loop
 * and not inside the caller.
 */
#include "app/StartUpFlow.h"

#include "app/FlowStep.h"
#include "app/MainTexts.h"
#include "app/StartUp.h"
#include "install/SolverPackage.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "view/Catalog.h"

#include <QPointer>
#include <QTextStream>

TStartUpFlow::TStartUpFlow(TProgramSettings& settings, bool commandRun, QObject* parent)
    : QObject(parent), settings_(settings), commandRun_(commandRun)
{
}

void TStartUpFlow::Later(std::function<void()> step)
{
    RunLater(this, std::move(step));
}

void TStartUpFlow::Start()
{
    // The solver folder may have changed in the settings.
    settings_.ComputeFolders();
    if (const TResult folders = PrepareFolders(settings_); folders.Failed())
        return End(false, folders.Error());
    // A catalogue failure is only printed to standard error; start-up goes on without the
    // catalogue.
    if (const TResult catalogue = InstallDeepSkyCatalogue(settings_); catalogue.Failed())
        QTextStream(stderr) << "Orvane: " << catalogue.Error() << Qt::endl;
    if (IsSolverInstalled(settings_)) {
        RefreshSolverLauncher(settings_);
        return Later([this] { Installed(); });
    }
    waiting_ = Waiting::Install;
    // The notice comes first, and installWanted follows only if no listener of the notice has
    // ended the wait meanwhile.
    Later([this] {
        emit notice(MainWindowTexts::ThanksInstalling.KeyText());
        if (waiting_ == Waiting::Install)
            emit installWanted();
    });
}

void TStartUpFlow::InstallDone(bool ok, const QString& reason)
{
    if (waiting_ != Waiting::Install)
        return;
    waiting_ = Waiting::Nothing;
    // Success reported while the package is still absent counts as a failure; an empty reason gets
    // a default text.
    if (!ok || !IsSolverInstalled(settings_))
        return End(false, reason.isEmpty() ? QStringLiteral("Astrometry.net library not installed") : reason);
    Installed();
}

void TStartUpFlow::Installed()
{
    if (ended_)
        return;
    // A command-line run ends here even without index files, so it never waits for an answer.
    if (FindIndexFiles(settings_) || commandRun_)
        return End(true, QString());
    waiting_ = Waiting::IndexQuestion;
    emit question(MainWindowTexts::OfferIndexDownload.KeyText(), MsgFlags::YesNo | MsgFlags::IconQuestion);
}

void TStartUpFlow::Answer(int answer)
{
    if (waiting_ != Waiting::IndexQuestion)
        return;
    waiting_ = Waiting::Nothing;
    if (answer != MsgResult::Yes)
        return End(true, QString());
    waiting_ = Waiting::Wizard;
    emit indexWizardWanted();
}

void TStartUpFlow::WizardDone()
{
    if (waiting_ != Waiting::Wizard)
        return;
    waiting_ = Waiting::Nothing;
    End(true, QString());
}

void TStartUpFlow::Stop()
{
    waiting_ = Waiting::Nothing;
    End(false, QString());
}

void TStartUpFlow::End(bool ok, const QString& reason)
{
    if (ended_)
        return;
    ended_ = true;
    waiting_ = Waiting::Nothing;
    Later([this, ok, reason] { emit finished(ok, reason); });
}
