#pragma once
// TCamera: takes one exposure with the user's camera and leaves it as an image file the
// solver reads. The kind comes from the CameraType setting:
//   1  MaxIm DL (see TMaxImCamera; not available on Linux),
//   2  an ASCOM-style camera: an INDI or Alpaca device named by AscomCamera, driven
//      through its TCameraDriver (CameraDriver.h),
//   3  the APT capture program (a status query only: no image),
// any other value means no camera.
//
// Exposure time, binning, subframe and filter come from the settings. Operations are
// asynchronous: the completion function runs on the event loop with true on success.
// While an exposure runs the camera is asked every 100 ms whether the image is ready;
// Stop() ends the exposure under way (false, no file, no message).
#include "devices/CameraDriver.h"
#include "devices/MaxImCamera.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TProgramSettings;
class QTimer;

class TCamera : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;

    explicit TCamera(TProgramSettings& settings, QObject* parent = nullptr);
    ~TCamera() override;

    void Connect(Done done = {});
    void Disconnect();
    bool IsConnected() const;
    // "MaxIm/DL camera", "ASCOM camera", "APT camera", or empty.
    QString CameraKindName() const;
    // Takes an exposure; with a path, saves it there (FITS). true when an image was taken
    // (and saved).
    void GetImage(const QString& path, Done done);
    // Stops a running exposure (failures are ignored).
    void AbortExposure();
    // Ends the GetImage under way as stopped by the user: the camera is told to abort at
    // its next poll, and the completion function gets false.
    void Stop();
    bool IsExposing() const { return exposing_; }

    // The MaxIm DL branch, which the settings dialog also connects directly.
    TMaxImCamera& MaxIm() { return *maxim_; }

    // Why the filter wheel of the last connection could not be read (empty when it
    // could, or when there is none).
    QString FilterError;

    TCameraDriverFactory Factory = CreateCameraDriver;
    TDeviceTimeouts Timeouts;
    int PollMs = 100;
    // How long APT may take to answer (its host and port are settings).
    int AptTimeoutSeconds = 5;

signals:
    void connectedChanged(bool connected);
    // A device error, in the words and with the flags of a message box: the owner of the
    // device shows it (nobody is asked from inside the device's work).
    void errorReported(const QString& text, const QString& caption, int flags);

private:
    void Report(const QString& text, const QString& caption, int flags);
    void ConnectAscom(Done done);
    void ConnectApt(Done done);
    void ReleaseAscom();
    void GetAscomImage(const QString& path, Done done);
    void PollAscom(const QString& path, int width, int height, Done done);
    void SaveAscomImage(const QString& path, int width, int height, Done done);
    void AbortAscom(Done done);
    void Later(const Done& done, bool ok);

    TProgramSettings& settings_;
    std::unique_ptr<TMaxImCamera> maxim_;
    std::unique_ptr<TCameraDriver> driver_;
    bool ascomConnected_ = false;
    bool hasFilterWheel_ = false;
    bool aptConnected_ = false;
    bool exposing_ = false;
    bool stopRequested_ = false;
    QTimer* pollTimer_ = nullptr;
    bool readyQueryRunning_ = false;
};
