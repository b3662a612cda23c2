#include "app/OtherWindows.h"

#include "platform/MessageBox.h"

#include <QString>

bool ShowSettingsDialog(QWidget*, TProgramSettings&, TCamera&, TMount&, bool)
{
    // The settings dialog comes with its own window; until then nothing is changed.
    ShowNotAvailable(QStringLiteral("The settings dialog"));
    return false;
}

void ShowNotAvailable(const QString& what)
{
    AppMessageBox(what + QStringLiteral(" is not available yet."), QStringLiteral("Orvane"),
                  MsgFlags::IconInformation);
}
