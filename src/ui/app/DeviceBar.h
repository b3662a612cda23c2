#pragma once
// The main window's device bar: "Connect camera" and "Connect mount". A tick connects the
// session's device and a cleared box disconnects it; a device that is not set up yet offers
// the settings first. On each idle tick of the window it reads what is connected and where
// the mount points, and says it for the status bar.
#include <QWidget>

class QCheckBox;
class TCamera;
class TMount;
class TProgramSettings;

class TDeviceBar : public QWidget {
    Q_OBJECT
public:
    TDeviceBar(QWidget* parent, const TProgramSettings& settings, TCamera& camera, TMount& mount);

    // The boxes follow the devices and the settings; the status texts are said.
    void ShowDeviceStates();
    // The boxes of devices connected another way (the settings dialog) are ticked.
    void TickConnected();
    // The mount's box is ticked and the mount connected: its keypad may open.
    bool MountInUse() const;
    // The window closes: answers arriving now change nothing.
    void Close() { closing_ = true; }

signals:
    // The user wants to set the device up: answered by the settings dialog, before this
    // signal returns.
    void settingsWanted();
    // What the status bar says of the camera and of the mount ("" for nothing).
    void cameraStatus(const QString& text);
    void mountStatus(const QString& text);

private:
    void ConnectCameraClick(bool checked);
    void ConnectMountClick(bool checked);
    void ShowCameraState();
    void ShowMountState();

    const TProgramSettings& settings_;
    TCamera& camera_;
    TMount& mount_;
    QCheckBox* cbConnectCamera_ = nullptr;
    QCheckBox* cbConnectMount_ = nullptr;
    bool readingMount_ = false;
    bool closing_ = false;
};
