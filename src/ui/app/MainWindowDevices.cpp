// The main window's devices: the idle read-out of what is connected and where the mount
// points (the device bar's), and the mount's synchronisation.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "devices/Mount.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/app/DeviceBar.h"

#include <QWidget>

// ---- the idle read-out -----------------------------------------------------------------------

void TMainWindow::RefreshDeviceStates()
{
    if (Busy() || closing_)
        return;
    busy_ = true;
    deviceBar_->ShowDeviceStates();
    UpdateStateMenus();
    busy_ = false;
}

// ---- synchronisation -------------------------------------------------------------------------

void TMainWindow::SyncMount(double ra, double dec, std::function<void(bool)> done)
{
    mount_->SyncTo(ra, dec, [this, done](bool ok) {
        if (ok && !settings_->AutoSyncMount)
            AppMessageBox(Text(MainWindowTexts::SyncDone), MainCaption(MainWindowTexts::SyncDone),
                          MsgFlags::IconInformation);
        if (done)
            done(ok);
    });
}
