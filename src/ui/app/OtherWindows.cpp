#include "ui/app/OtherWindows.h"

#include "ui/app/AdvancedSettingsForm.h"
#include "platform/MessageBox.h"
#include "ui/settings/LocationSettingsForm.h"
#include "ui/settings/SettingsForm.h"
#include "ui/i18n/FormBase.h"
#include "ui/service/ServiceWindows.h"
#include "settings/ProgramSettings.h"

#include <QDialog>
#include <QString>

bool OpenSettingsDialog(QWidget* owner, TProgramSettings& settings, TCamera& camera, TMount& mount,
                        bool settingsOnly)
{
    TSettingsDialogParts parts;
    parts.Mount = &mount;
    parts.Camera = &camera;
    parts.OpenAdvanced = [&settings](QWidget* parent) {
        TAdvancedSettingsForm form(parent, settings);
        return form.exec() == QDialog::Accepted;
    };
    return ShowSettingsDialog(settings, owner, settingsOnly, parts);
}

bool OpenLocationDialog(QWidget* owner, TProgramSettings& settings, TMount& mount)
{
    return ShowLocationDialog(settings, owner, &mount);
}

bool OpenServiceCommand(QWidget* owner, const QString& menuName, TProgramSettings& settings,
                        TFormDuties& mainWindow)
{
    if (menuName == QLatin1String("CheckUpdatesMenu")) {
        RunUpdateCheck(owner, settings);
    } else if (menuName == QLatin1String("UploadTranslationMenu")) {
        RunTranslationUpload(owner, settings);
    } else if (menuName == QLatin1String("SupportMenu")) {
        RunSupportRequest(owner, settings);
    } else if (menuName == QLatin1String("SelectLanguageMenu")) {
        if (RunLanguageSelection(owner, settings) && mainWindow.Translator()) {
            TDMTranslator& translator = *mainWindow.Translator();
            translator.RestoreDefaults();
            if (settings.LanguageId != 1033) {
                translator.CollectTexts();
                translator.LoadLanguage(settings.LanguageId);
            }
        }
    } else {
        return false;
    }
    return true;
}

void OpenUpdateCheck(QWidget* owner, TProgramSettings& settings)
{
    RunUpdateCheck(owner, settings);
}

void ShowNotAvailable(const QString& what)
{
    AppMessageBox(what + QStringLiteral(" is not available yet."), QStringLiteral("Orvane"),
                  MsgFlags::IconInformation);
}
