/*
 * Opens the program's other windows for the main window and dispatches its menu entries to them by
 * object name. Modal dialogs are built on the stack and run with exec, each given the callbacks or
 * values it needs (the advanced options, the file field, the session hint) before it runs. The
 * language and update service commands reload the main window's language when they report success.
 * Polar alignment is the one modeless window: a single instance is kept and brought forward until
 * it is closed.
 */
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

#include "app/Session.h"
#include "devices/QueueSolve.h"
#include "ui/align/AlignForm.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

bool OpenSettingsDialog(QWidget* owner, TSettingsStore& store, TCamera& camera, TMount& mount,
                        bool settingsOnly)
{
    TSettingsDialogParts parts;
    // The callback holds store by reference, so it is valid only while this call runs.
    parts.OpenAdvanced = [&store](QWidget* parent) {
        TAdvancedSettingsForm form(parent, store);
        return form.exec() == QDialog::Accepted;
    };
    return ShowSettingsDialog(store, mount, camera, owner, settingsOnly, parts);
}

bool OpenLocationDialog(QWidget* owner, TSettingsStore& store, TMount& mount)
{
    return ShowLocationDialog(store, owner, &mount);
}

void OpenBatchWindow(QWidget* owner, TSettingsStore& store, TSolveQueue& queue,
                     const std::optional<TNearHint>& sessionHint)
{
    TBatchForm form(owner, store, queue);
    // The hint is set before exec, so the flow has it before the user can start the batch.
    form.Flow().SetSessionHint(sessionHint);
    form.exec();
}

bool OpenSettingsAssistant(QWidget* owner, TSettingsStore& store, TSolveQueue& queue,
                           QLineEdit* fileEdit)
{
    TSettingsAssistantForm form(owner, store, queue);
    // The QPointer turns null if the field is deleted while the assistant is open, and is null
    // from the start for a nullptr fileEdit, so ShowFile then does nothing.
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
        OpenBatchWindow(owner, store, queue, sessionHint);
        // True as soon as the name matches, whatever the window's outcome; the assistant's return
        // value is dropped here.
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
    // Defaults come first, so switching back to id 1033 shows the built-in texts; for any other id
    // the texts are then collected and that language is loaded over them.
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
        // Unknown names give false so the caller can try the next handler; the four known names
        // give true even when the command fails or is cancelled.
        return false;
    }
    return true;
}

void OpenUpdateCheck(QWidget* owner, TSettingsStore& store)
{
    // The result is dropped, so unlike the menu's update check no language reload follows.
    RunUpdateCheck(owner, store);
}

void ShowNotAvailable(const QString& what)
{
    AppMessageBox(what + QStringLiteral(" is not available yet."), QStringLiteral("Orvane"),
                  MsgFlags::IconInformation);
}

void OpenPolarAlignment(QWidget* owner, TSession& session)
{
    TSettingsStore& store = session.SettingsStore();
    TCamera& camera = session.Camera();
    TMount& mount = session.Mount();
    // Shared by every call: the QPointer turns null when the closed window deletes itself, and the
    // next call then builds a new one.
    static QPointer<TAlignForm> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    TAlignForm::TParts parts;
    parts.Camera = &camera;
    parts.Mount = &mount;
    // The solve keeps its field of view in the session's settings, as every solve does.
    parts.Solve = SolveThroughQueue(session.Queue(), session.Settings());
    // These callbacks keep references to the session's store, camera and mount, so the session
    // must outlive the window.
    parts.OpenSettings = [&store, &camera, &mount](QWidget* w) {
        return OpenSettingsDialog(w, store, camera, mount, false);
    };
    parts.OpenSite = [&store, &mount](QWidget* w) {
        return OpenLocationDialog(w, store, mount);
    };
    open = new TAlignForm(owner, store, std::move(parts));
    open->setAttribute(Qt::WA_DeleteOnClose);
    open->show();
}
