#include "ui/app/OtherWindows.h"

#include "app/BatchFlow.h"

#include "ui/app/AdvancedSettingsForm.h"
#include "ui/app/BatchForm.h"
#include "ui/settings/SettingsAssistantForm.h"
#include "ui/platform/WidgetMessageBox.h"
#include "ui/settings/LocationSettingsForm.h"
#include "ui/settings/SettingsForm.h"
#include "ui/i18n/FormBase.h"
#include "ui/service/ServiceWindows.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include "devices/QueueSolve.h"
#include "ui/align/AlignForm.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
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

void OpenBatchWindow(QWidget* owner, TProgramSettings& settings, TSolveQueue& queue,
                     const std::optional<TNearHint>& sessionHint)
{
    TBatchForm form(owner, settings, queue);
    form.Flow().SetSessionHint(sessionHint);
    form.exec();
}

bool OpenSettingsAssistant(QWidget* owner, TSettingsStore& store, TSolveQueue& queue,
                           QLineEdit* fileEdit)
{
    TSettingsAssistantForm form(owner, store, queue);
    QPointer<QLineEdit> field(fileEdit);
    form.ShowFile = [field](const QString& path) {
        if (field)
            field->setText(path);
    };
    return form.exec() == QDialog::Accepted;
}

bool OpenMenuWindow(QWidget* owner, const QString& menuName, TSettingsStore& store,
                    TSolveQueue& queue, QLineEdit* fileEdit, const std::optional<TNearHint>& sessionHint)
{
    if (menuName == QLatin1String("SequenceMenu")) {
        OpenBatchWindow(owner, store.Settings(), queue, sessionHint);
        return true;
    }
    if (menuName == QLatin1String("AssistantMenu")) {
        OpenSettingsAssistant(owner, store, queue, fileEdit);
        return true;
    }
    return false;
}

namespace {

// The window's texts in the user's language as now stored, without a restart.
void ReloadLanguage(TFormDuties& window, const TProgramSettings& settings)
{
    if (!window.Translator())
        return;
    TTranslator& translator = *window.Translator();
    translator.RestoreDefaults();
    if (settings.LanguageId != 1033) {
        translator.CollectTexts();
        translator.LoadLanguage(settings.LanguageId);
    }
}

}  // namespace

bool OpenServiceCommand(QWidget* owner, const QString& menuName, TSettingsStore& store,
                        TFormDuties& mainWindow)
{
    if (menuName == QLatin1String("CheckUpdatesMenu")) {
        // The check downloads the user's language too: what it brought shows at once.
        if (RunUpdateCheck(owner, store))
            ReloadLanguage(mainWindow, store.Values());
    } else if (menuName == QLatin1String("UploadTranslationMenu")) {
        RunTranslationUpload(owner, store);
    } else if (menuName == QLatin1String("SupportMenu")) {
        RunSupportRequest(owner, store);
    } else if (menuName == QLatin1String("SelectLanguageMenu")) {
        if (RunLanguageSelection(owner, store))
            ReloadLanguage(mainWindow, store.Values());
    } else {
        return false;
    }
    return true;
}

void OpenUpdateCheck(QWidget* owner, TSettingsStore& store)
{
    RunUpdateCheck(owner, store);
}

void ShowNotAvailable(const QString& what)
{
    AppMessageBox(what + QStringLiteral(" is not available yet."), QStringLiteral("Orvane"),
                  MsgFlags::IconInformation);
}

void OpenPolarAlignment(QWidget* owner, TSettingsStore& store, TCamera& camera,
                        TMount& mount, TSolveQueue& queue)
{
    TProgramSettings& settings = store.Settings();
    static QPointer<TAlignForm> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    TAlignForm::TParts parts;
    parts.Camera = &camera;
    parts.Mount = &mount;
    parts.Solve = SolveThroughQueue(queue, settings);
    parts.OpenSettings = [&settings, &camera, &mount](QWidget* w) {
        return OpenSettingsDialog(w, settings, camera, mount, false);
    };
    parts.OpenSite = [&settings, &mount](QWidget* w) {
        return OpenLocationDialog(w, settings, mount);
    };
    open = new TAlignForm(owner, store, std::move(parts));
    open->setAttribute(Qt::WA_DeleteOnClose);
    open->show();
}
