// The main window's device bindings: the camera and mount check boxes, the idle read-out
// of what is connected and where the mount points, and the mount's synchronisation.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"

#include <QCheckBox>
#include <QLabel>

// ---- the check boxes -------------------------------------------------------------------------

void TMainWindow::ConnectCameraClick(bool checked)
{
    if (!checked) {
        camera_->Disconnect();
        return;
    }
    if (settings_->CameraType == 0
        && ShowMessage(QStringLiteral("CamNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        SettingsMenuClick();
    if (settings_->CameraType == 0) {
        cbConnectCamera_->setChecked(false);
        return;
    }
    camera_->Connect([this](bool ok) {
        if (!ok && !closing_)
            cbConnectCamera_->setChecked(false);
    });
}

void TMainWindow::ConnectMountClick(bool checked)
{
    if (!checked) {
        mount_->Disconnect();
        return;
    }
    if (settings_->Mount.isEmpty()
        && ShowMessage(QStringLiteral("MountNCfg"), MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes)
        SettingsMenuClick();
    if (settings_->Mount.isEmpty()) {
        cbConnectMount_->setChecked(false);
        return;
    }
    mount_->Connect([this](bool ok) {
        if (!ok && !closing_)
            cbConnectMount_->setChecked(false);
    });
}

// ---- the idle read-out -----------------------------------------------------------------------

void TMainWindow::RefreshDeviceStates()
{
    if (Busy() || closing_)
        return;
    busy_ = true;
    ShowCameraState();
    ShowMountState();
    UpdateStateMenus();
    busy_ = false;
}

void TMainWindow::ShowCameraState()
{
    if (settings_->CameraType != 0) {
        cbConnectCamera_->setEnabled(true);
        cbConnectCamera_->setText(Text(QStringLiteral("Connect")) + QLatin1Char(' ') + camera_->CameraKindName());
        // A camera connected another way (an exposure connects it) shows its box ticked,
        // as the status bar says it is connected.
        if (camera_->IsConnected())
            cbConnectCamera_->setChecked(true);
        panSBar_[1]->setText(camera_->IsConnected()
                                 ? camera_->CameraKindName() + QLatin1Char(' ') + Text(QStringLiteral("Connected"))
                                 : QString());
    } else {
        cbConnectCamera_->setEnabled(false);
        panSBar_[1]->clear();
    }
}

void TMainWindow::ShowMountState()
{
    if (settings_->Mount.isEmpty()) {
        cbConnectMount_->setEnabled(false);
        panSBar_[0]->clear();
        return;
    }
    cbConnectMount_->setEnabled(true);
    if (mount_->IsConnected())
        cbConnectMount_->setChecked(true);
    if (!cbConnectMount_->isChecked() || !mount_->IsConnected()) {
        panSBar_[0]->clear();
        return;
    }
    // One reading at a time: the next tick finds the answer of the last.
    if (readingMount_)
        return;
    readingMount_ = true;
    mount_->ReadPosition([this](bool ok) {
        readingMount_ = false;
        if (ok && !closing_)
            panSBar_[0]->setText(MountPositionText(Text(QStringLiteral("SBarRADec")), mount_->RA, mount_->Dec));
    });
}

// ---- synchronisation -------------------------------------------------------------------------

void TMainWindow::SyncMount(double ra, double dec, std::function<void(bool)> done)
{
    mount_->SyncTo(ra, dec, [this, done](bool ok) {
        if (ok && !settings_->AutoSyncMount)
            AppMessageBox(Text(QStringLiteral("SyncDone")), MainCaption(QStringLiteral("SyncDone")),
                          MsgFlags::IconInformation);
        if (done)
            done(ok);
    });
}
