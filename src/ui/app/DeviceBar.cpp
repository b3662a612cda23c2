/*
 * Builds a margin-free row of two check boxes and drives the session's camera and mount from them.
 * A tick connects the device; a device with no configuration first offers the settings through
 * settingsWanted. A cleared box disconnects. Connection and position answers arrive in callbacks
 * that hold a QPointer and test closing_, so an answer after the bar is destroyed or after Close()
 * leaves the widgets alone. ShowDeviceStates refreshes the boxes and emits cameraStatus and
 * mountStatus. The mount position is read asynchronously, and readingMount_ allows one read at a
 * time.
 */
#include "ui/app/DeviceBar.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/i18n/FormWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>

TDeviceBar::TDeviceBar(QWidget* parent, const TProgramSettings& settings, TCamera& camera, TMount& mount)
    : QWidget(parent)
    , settings_(settings)
    , camera_(camera)
    , mount_(mount)
{
    setObjectName(QStringLiteral("PanConnections"));
    // Flush with the window's other rows.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    cbConnectCamera_ = FormWidgets::Check("CBConnectCamera", QStringLiteral("Connect camera"), this);
    cbConnectMount_ = FormWidgets::Check("CBConnectMount", QStringLiteral("Connect mount"), this);
    row->addWidget(cbConnectCamera_);
    row->addWidget(cbConnectMount_);
    row->addStretch(1);
    connect(cbConnectCamera_, &QCheckBox::clicked, this, &TDeviceBar::ConnectCameraClick);
    connect(cbConnectMount_, &QCheckBox::clicked, this, &TDeviceBar::ConnectMountClick);
}

// ---- the check boxes -------------------------------------------------------------------------

void TDeviceBar::ConnectCameraClick(bool checked)
{
    if (!checked) {
        camera_.Disconnect();
        return;
    }
    if (settings_.CameraType == 0
        && AppMessageBox(MainText(MainWindowTexts::CameraNotConfigured), MainCaption(MainWindowTexts::CameraNotConfigured),
                         MsgFlags::YesNo | MsgFlags::IconQuestion)
               == MsgResult::Yes)
        emit settingsWanted();
    // CameraType is read again after settingsWanted, so a camera chosen in the dialog connects at
    // once. Declining, or leaving CameraType at 0, unticks the box the user just ticked.
    if (settings_.CameraType == 0) {
        cbConnectCamera_->setChecked(false);
        return;
    }
    // Only a failed connection unticks the box; on success the user's tick stays. The QPointer
    // turns null if the bar is destroyed before the answer, and the answer is then dropped.
    camera_.Connect([self = QPointer<TDeviceBar>(this)](bool ok) {
        if (!ok && self && !self->closing_)
            self->cbConnectCamera_->setChecked(false);
    });
}

void TDeviceBar::ConnectMountClick(bool checked)
{
    if (!checked) {
        mount_.Disconnect();
        return;
    }
    if (settings_.Mount.isEmpty()
        && AppMessageBox(MainText(MainWindowTexts::MountNotConfigured), MainCaption(MainWindowTexts::MountNotConfigured),
                         MsgFlags::YesNo | MsgFlags::IconQuestion)
               == MsgResult::Yes)
        emit settingsWanted();
    // The same second reading of the settings as for the camera: an empty Mount after the question
    // unticks the box.
    if (settings_.Mount.isEmpty()) {
        cbConnectMount_->setChecked(false);
        return;
    }
    // As for the camera: a failure unticks the box unless the bar is gone or closing.
    mount_.Connect([self = QPointer<TDeviceBar>(this)](bool ok) {
        if (!ok && self && !self->closing_)
            self->cbConnectMount_->setChecked(false);
    });
}

void TDeviceBar::TickConnected()
{
    if (camera_.IsConnected())
        cbConnectCamera_->setChecked(true);
    if (mount_.IsConnected())
        cbConnectMount_->setChecked(true);
}

bool TDeviceBar::MountInUse() const
{
    // All three must hold. A mount that is configured and ticked but still connecting gives false,
    // and so does a connected mount whose box was cleared.
    return !settings_.Mount.isEmpty() && cbConnectMount_->isChecked() && mount_.IsConnected();
}

// ---- the idle read-out -----------------------------------------------------------------------

void TDeviceBar::ShowDeviceStates()
{
    ShowCameraState();
    ShowMountState();
}

void TDeviceBar::ShowCameraState()
{
    if (settings_.CameraType != 0) {
        cbConnectCamera_->setEnabled(true);
        // The label joins the run-time connect prefix, a space and the camera kind's name, so it
        // follows both the language and the configured camera.
        cbConnectCamera_->setText(MainText(MainWindowTexts::ConnectPrefix) + QLatin1Char(' ') + camera_.CameraKindName());
        // A camera connected another way (an exposure connects it) shows its box ticked,
        // as the status bar says it is connected.
        if (camera_.IsConnected())
            cbConnectCamera_->setChecked(true);
        // An empty string tells the listener to show nothing for the camera.
        emit cameraStatus(camera_.IsConnected()
                              ? camera_.CameraKindName() + QLatin1Char(' ') + MainText(MainWindowTexts::Connected)
                              : QString());
    } else {
        cbConnectCamera_->setEnabled(false);
        emit cameraStatus(QString());
    }
}

void TDeviceBar::ShowMountState()
{
    if (settings_.Mount.isEmpty()) {
        cbConnectMount_->setEnabled(false);
        emit mountStatus(QString());
        return;
    }
    cbConnectMount_->setEnabled(true);
    if (mount_.IsConnected())
        cbConnectMount_->setChecked(true);
    // No position is said unless the box is ticked and the mount reports connected; the empty text
    // clears the status field instead.
    if (!cbConnectMount_->isChecked() || !mount_.IsConnected()) {
        emit mountStatus(QString());
        return;
    }
    // One reading at a time: the next tick finds the answer of the last.
    if (readingMount_)
        return;
    readingMount_ = true;
    mount_.ReadPosition([self = QPointer<TDeviceBar>(this)](bool ok) {
        // A bar destroyed during the read cannot be reached, so its answer is ignored.
        if (!self)
            return;
        // The flag is cleared on every answer, failed or not, so the next tick can read again. A
        // failed read says nothing and leaves the last shown position.
        self->readingMount_ = false;
        if (ok && !self->closing_)
            emit self->mountStatus(
                MountPositionText(MainText(MainWindowTexts::MountPosition), self->mount_.RA, self->mount_.Dec));
    });
}
