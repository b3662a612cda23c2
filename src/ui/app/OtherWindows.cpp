#include "ui/app/OtherWindows.h"

#include "ui/app/AdvancedSettingsForm.h"
#include "platform/MessageBox.h"
#include "ui/settings/LocationSettingsForm.h"
#include "ui/settings/SettingsForm.h"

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

void ShowNotAvailable(const QString& what)
{
    AppMessageBox(what + QStringLiteral(" is not available yet."), QStringLiteral("Orvane"),
                  MsgFlags::IconInformation);
}
