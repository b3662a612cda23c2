/*
 * Drives a MaxIm DL camera through late-bound automation objects that the Factory creates. Connect
 * creates the application object, takes its camera object, enables the link, waits LinkWaitMs and
 * then refills the settings' filter list. GetImage connects if needed, applies the filter, binning
 * and subframe from the settings and starts an exposure. Poll then checks ImageReady on a timer,
 * has MaxIm DL save the image and ends the call. Every Done callback runs after the call that was
 * given it has returned, and every error goes out through errorReported.
 */
#include "devices/MaxImCamera.h"

#include "devices/CameraFrame.h"
#include "platform/MessageBox.h"  // MsgFlags
#include "settings/ProgramSettings.h"

#include <QFileInfo>
#include <QTimer>

namespace {
// The caption used for every reported error.
const QString kError = QStringLiteral("Error");

// An object-valued property holds a TLateBoundRef; any other type, or a null reference, throws an
// error that names the property.
TLateBoundRef objectValue(const QVariant& value, const QString& name)
{
    if (value.metaType() == QMetaType::fromType<TLateBoundRef>())
        if (TLateBoundRef object = value.value<TLateBoundRef>())
            return object;
    throw TAutomationError{QStringLiteral("MaxIm DL gave no %1 object.").arg(name)};
}

// A value that does not convert to int throws, instead of being read as 0.
int intValue(TLateBoundObject& object, const QString& name)
{
    bool ok = false;
    const int value = object.GetProperty(name).toInt(&ok);
    if (!ok)
        throw TAutomationError{QStringLiteral("%1 is not a number.").arg(name)};
    return value;
}
}  // namespace

QString MaxImNotAvailableText()
{
    return QStringLiteral("MaxIm DL is not available on Linux. Orvane takes images with INDI "
                          "and Alpaca cameras: choose \"INDI or Alpaca camera\" in the settings.");
}

TMaxImCamera::TMaxImCamera(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    // With no factory installed, each Connect fails and reports MaxImNotAvailableText.
    Factory = [](const QString&) -> TLateBoundRef {
        throw TAutomationError{MaxImNotAvailableText()};
    };
    MaxImWasRunning = [] { return false; };
    pollTimer_ = new QTimer(this);
}

void TMaxImCamera::Connect(Done done)
{
    // Defers done to the event loop, so the caller never sees its result before Connect has
    // returned.
    auto later = [this, done](bool ok) {
        QTimer::singleShot(0, this, [done, ok] { done(ok); });
    };
    if (linked_ && cameraLinked_) {
        later(true);
        return;
    }
    // Read before the application object is created, so that Disconnect can tell whether MaxIm DL
    // was already running before this program asked for it.
    wasRunning_ = MaxImWasRunning && MaxImWasRunning();
    try {
        application_ = Factory(QStringLiteral("MaxIm.Application"));
        // A factory that returns a null reference counts as a failure.
        if (!application_)
            throw TAutomationError{MaxImNotAvailableText()};
        linked_ = true;
    } catch (const TAutomationError& e) {
        application_.reset();
        linked_ = false;
        // "\r" separates the heading of the message from the error text.
        emit errorReported(QStringLiteral("Error connecting MaxIm.Application COM object:\r") + e.Text,
                           kError, MsgFlags::IconError);
        later(false);
        return;
    }
    try {
        camera_ = objectValue(application_->GetProperty(QStringLiteral("CCDCamera")),
                              QStringLiteral("CCDCamera"));
    } catch (const TAutomationError& e) {
        camera_.reset();
        cameraLinked_ = false;
        emit errorReported(QStringLiteral("Error getting MaxIm/DL Camera COM object:\r") + e.Text,
                           kError, MsgFlags::IconError);
        later(false);
        return;
    }
    // Undoes a half-made link: turns the camera link off (ignoring errors), drops both objects and
    // reports the error.
    auto fail = [this, later](const QString& text) {
        try {
            camera_->SetProperty(QStringLiteral("LinkEnabled"), false);
        } catch (const TAutomationError&) {
        }
        camera_.reset();
        application_.reset();
        linked_ = cameraLinked_ = false;
        emit errorReported(QStringLiteral("Error connecting MaxIm/DL Camera COM object:\r") + text,
                           kError, MsgFlags::IconError);
        later(false);
    };
    try {
        camera_->SetProperty(QStringLiteral("LinkEnabled"), true);
    } catch (const TAutomationError& e) {
        fail(e.Text);
        return;
    }
    // MaxIm DL needs a moment to bring the camera up before it answers about the wheel.
    QTimer::singleShot(LinkWaitMs, this, [this, done, fail] {
        // A Disconnect during the wait has dropped the camera, so the call ends as false without
        // reporting anything.
        if (!camera_) {
            done(false);
            return;
        }
        try {
            // Cleared first, so that a camera without a filter wheel leaves the list empty.
            settings_.Filters.clear();
            if (camera_->GetProperty(QStringLiteral("HasFilterWheel")).toBool()) {
                QStringList slotNames;
                // Eleven slots, 0 through 10; a slot whose name cannot be read adds an empty
                // string, which keeps each later name at its own index.
                for (int i = 0; i <= 10; ++i) {
                    QString name;
                    try {
                        name = camera_->Invoke(QStringLiteral("FilterNames"), {i}).toString();
                    } catch (const TAutomationError&) {
                    }
                    slotNames.append(name);
                }
                settings_.Filters = CollectFilterNames(slotNames);
            }
        } catch (const TAutomationError& e) {
            // An error reading HasFilterWheel undoes the whole link.
            fail(e.Text);
            return;
        }
        cameraLinked_ = true;
        done(true);
    });
}

void TMaxImCamera::Disconnect()
{
    // Without a link there is nothing to undo.
    if (!linked_)
        return;
    pollTimer_->stop();
    try {
        if (wasRunning_) {
            // Somebody else's MaxIm DL: its link and documents stay as they are.
            camera_.reset();
            cameraLinked_ = false;
        } else {
            if (camera_) {
                try {
                    camera_->SetProperty(QStringLiteral("LinkEnabled"), false);
                } catch (const TAutomationError&) {
                }
            }
            camera_.reset();
            cameraLinked_ = false;
            // Only a MaxIm DL that this program started has its documents closed.
            application_->Invoke(QStringLiteral("CloseAll"));
        }
        application_.reset();
        linked_ = false;
    } catch (const TAutomationError&) {
        application_.reset();
        linked_ = false;
        emit errorReported(QStringLiteral("Error disconnecting MaxIm / Camera"), kError,
                           MsgFlags::IconError);
    }
}

void TMaxImCamera::GetImage(const QString& path, Done done)
{
    // Cleared before connecting, so a Stop given before this call does not end it.
    stopRequested_ = false;
    // An existing link ends Connect at once with true, on the next pass of the event loop.
    Connect([this, path, done](bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        try {
            TLateBoundObject& camera = *camera_;
            if (camera.GetProperty(QStringLiteral("HasFilterWheel")).toBool())
                camera.SetProperty(QStringLiteral("Filter"), settings_.FilterIndex);
            // The binning is written only when either axis differs from the settings.
            if (intValue(camera, QStringLiteral("BinX")) != settings_.Binning
                || intValue(camera, QStringLiteral("BinY")) != settings_.Binning) {
                camera.SetProperty(QStringLiteral("BinX"), settings_.Binning);
                camera.SetProperty(QStringLiteral("BinY"), settings_.Binning);
            }
            const int width = intValue(camera, QStringLiteral("CameraXSize"));
            const int height = intValue(camera, QStringLiteral("CameraYSize"));
            // Subframe index 2 takes the full frame; any other index is turned into a frame by
            // ComputeSubframe from the sensor's size.
            if (settings_.SubframeIndex == 2) {
                camera.Invoke(QStringLiteral("SetFullFrame"));
            } else {
                const TSubframe frame = ComputeSubframe(settings_.SubframeIndex, width, height);
                camera.SetProperty(QStringLiteral("NumX"), frame.NumX);
                camera.SetProperty(QStringLiteral("NumY"), frame.NumY);
                camera.SetProperty(QStringLiteral("StartX"), frame.StartX);
                camera.SetProperty(QStringLiteral("StartY"), frame.StartY);
            }
            camera.Invoke(QStringLiteral("Expose"), {settings_.Seconds, 1});
        } catch (const TAutomationError& e) {
            emit errorReported(e.Text, kError, MsgFlags::IconWarning);
            done(false);
            return;
        }
        Poll(path, done);
    });
}

void TMaxImCamera::Poll(const QString& path, Done done)
{
    // Removes the timeout handlers of an earlier GetImage, so that only this exposure's handler
    // runs.
    pollTimer_->disconnect(this);
    pollTimer_->setInterval(PollMs);
    connect(pollTimer_, &QTimer::timeout, this, [this, path, done] {
        if (!camera_) {
            pollTimer_->stop();
            done(false);
            return;
        }
        if (stopRequested_) {
            pollTimer_->stop();
            // A stop aborts the exposure and ends the call as false, without reporting an error.
            AbortExposure();
            done(false);
            return;
        }
        try {
            // An image that is not ready yet leaves the timer running until the next tick.
            if (!camera_->GetProperty(QStringLiteral("ImageReady")).toBool())
                return;
            // The timer is stopped before the save, so no later tick reaches this exposure.
            pollTimer_->stop();
            // With an empty path the exposure stays in MaxIm DL and the call still succeeds.
            if (!path.isEmpty()) {
                const TLateBoundRef document =
                    objectValue(camera_->GetProperty(QStringLiteral("Document")),
                                QStringLiteral("Document"));
                // Only the file part of the path is used as the name: "/data/m31.fits" gives
                // "m31.fits".
                document->SetProperty(QStringLiteral("DisplayName"), QFileInfo(path).fileName());
                camera_->Invoke(QStringLiteral("SaveImage"), {path});
            }
        } catch (const TAutomationError& e) {
            pollTimer_->stop();
            emit errorReported(e.Text, kError, MsgFlags::IconWarning);
            done(false);
            return;
        }
        done(true);
    });
    pollTimer_->start();
}

void TMaxImCamera::AbortExposure()
{
    if (!linked_ || !cameraLinked_ || !camera_)
        return;
    try {
        // The abort is sent for only one camera status value, and any error is swallowed, so an
        // abort never reports anything.
        if (camera_->GetProperty(QStringLiteral("CameraStatus")).toInt() == 3)
            camera_->Invoke(QStringLiteral("AbortExposure"));
    } catch (const TAutomationError&) {
    }
}
