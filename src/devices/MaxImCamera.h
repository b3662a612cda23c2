#pragma once
// The MaxIm DL camera (camera type 1), driven through MaxIm DL's automation objects:
// "MaxIm.Application", its "CCDCamera" and the camera's "Document". MaxIm DL saves the
// image itself.
//
// MaxIm DL runs on Windows only, so on Linux no factory can create its objects: connecting
// says so clearly. The branch is kept whole, against the late-bound object interface, so a
// stored camera type 1 keeps its meaning and the code can be driven by a scripted object.
// Object-valued properties ("CCDCamera", "Document") hold a TLateBoundRef.
//
// Errors are reported through errorReported, never shown from here: TCamera passes them
// on as its own device errors.
#include "platform/LateBound.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class TProgramSettings;
class QTimer;

using TLateBoundRef = std::shared_ptr<TLateBoundObject>;
Q_DECLARE_METATYPE(TLateBoundRef)

// The text shown when MaxIm DL is asked for on this system.
QString MaxImNotAvailableText();

class TMaxImCamera : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;
    // Creates an automation object by its name; throws TAutomationError.
    using ObjectFactory = std::function<TLateBoundRef(const QString& name)>;

    explicit TMaxImCamera(TProgramSettings& settings, QObject* parent = nullptr);

    // Links to MaxIm DL's camera and refills the settings' Filters from its filter wheel.
    void Connect(Done done);
    void Disconnect();
    bool IsConnected() const { return linked_ && cameraLinked_; }
    // Takes one exposure and, when path is not empty, has MaxIm DL save it there.
    void GetImage(const QString& path, Done done);
    void AbortExposure();
    // Ends the GetImage under way as stopped by the user at its next poll.
    void Stop() { stopRequested_ = true; }

    ObjectFactory Factory;                 // default: none on this system
    std::function<bool()> MaxImWasRunning;  // is MaxIm_DL.exe running? default: no
    int LinkWaitMs = 1000;
    int PollMs = 100;

signals:
    // An error, in the words and with the flags of a message box.
    void errorReported(const QString& text, const QString& caption, int flags);

private:
    void FinishConnect(Done done);
    void Poll(const QString& path, Done done);

    TProgramSettings& settings_;
    TLateBoundRef application_;
    TLateBoundRef camera_;
    bool linked_ = false;
    bool stopRequested_ = false;
    bool cameraLinked_ = false;
    bool wasRunning_ = false;
    QTimer* pollTimer_ = nullptr;
};
