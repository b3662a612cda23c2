/*
 * Puts one camera interface over three kinds of camera, chosen by settings_.CameraType: 1 goes to
 * the MaxIm DL camera object, 2 to an INDI or Alpaca driver made by Factory, and 3 to APT's
 * command channel. Results come back through Done callbacks, and errors leave through
 * errorReported. For type 2 an image passes through GetImage, GetAscomImage (connect, filter,
 * binning, frame, start), PollAscom (ImageReady on a timer) and SaveAscomImage (the driver's file,
 * or FITS from fetched properties). Stop only sets stopRequested_, which the step guards and the
 * poll read; exposing_ tells whether an exposure has started.
 */
#include "devices/Camera.h"

#include "devices/AptChannel.h"
#include "devices/CameraFrame.h"
#include "devices/DeviceId.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "fits/Fits.h"

#include <QTimer>

namespace {
const QString kError = QStringLiteral("Error");

// The camera properties that the FITS writer reads, fetched beforehand.
class TPropertySnapshot : public TLateBoundObject {
public:
    // Keyed by the ASCOM property name, as SaveAscomImage fills it.
    QVariantMap Values;

    // Any name that was not fetched throws, so a writer asking for more than the fetched
    // properties fails instead of reading a default.
    QVariant GetProperty(const QString& name) override
    {
        if (Values.contains(name))
            return Values.value(name);
        throw TAutomationError{QStringLiteral("%1 was not read.").arg(name)};
    }
    // Writing and calling are refused outright, which keeps the snapshot read-only.
    void SetProperty(const QString& name, const QVariant&) override
    {
        throw TAutomationError{QStringLiteral("%1 cannot be written here.").arg(name)};
    }
    QVariant Invoke(const QString& method, const QVariantList&) override
    {
        throw TAutomationError{QStringLiteral("%1 cannot be called here.").arg(method)};
    }
};

// The APT replies that explain themselves; any other reply is silent.
QString aptMessage(const QString& reply)
{
    // Built once. Besides APT's replies, the keys include the channel's own codes TOUT, EC and
    // EWR.
    static const QMap<QString, QString> messages = {
        {QStringLiteral("NCC"), QStringLiteral("No APT camera connection.")},
        {QStringLiteral("BUS"), QStringLiteral("APT camera busy. Try later.")},
        {QStringLiteral("CAP"), QStringLiteral("APT camera unknown status.")},
        {QStringLiteral("E01"),
         QStringLiteral("APT camera is capturing image in result of previous command.")},
        {QStringLiteral("E02"),
         QStringLiteral("APT camera the camera has to be set in B/M dial mode. The status will be "
                        "set to IDL after the E02 is read with 'S' command from Client. This case "
                        "happens when 'C' command is sent, but exposure can't start.")},
        {QStringLiteral("TOUT"), QStringLiteral("Connection time out.")},
        {QStringLiteral("EC"), QStringLiteral("Connection general error.")},
        {QStringLiteral("EWR"), QStringLiteral("Error sending command / receiving result.")},
    };
    // value() gives an empty string for any reply not listed, and the caller takes that as no
    // message.
    return messages.value(reply);
}
}  // namespace

TCamera::TCamera(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), maxim_(std::make_unique<TMaxImCamera>(settings))
{
    // A child of this camera. PollAscom reconnects its timeout signal for each exposure.
    pollTimer_ = new QTimer(this);
    // MaxIm DL's errors are this camera's, whether it was linked through this object or
    // directly (the settings dialog).
    connect(maxim_.get(), &TMaxImCamera::errorReported, this, &TCamera::Report);
}

TCamera::~TCamera() = default;

// done runs later from the event loop with this as context. It never runs inside the caller, and
// it is dropped if the camera is deleted first; a null done is allowed.
void TCamera::Later(const Done& done, bool ok)
{
    QTimer::singleShot(0, this, [done, ok] {
        if (done)
            done(ok);
    });
}

QString TCamera::CameraKindName() const
{
    // Any type other than 1, 2 or 3 gives an empty name.
    switch (settings_.CameraType) {
    case 1: return QStringLiteral("MaxIm/DL camera");
    case 2: return DeviceKindName(settings_.AscomCamera, QStringLiteral("camera"));
    case 3: return QStringLiteral("APT camera");
    default: return {};
    }
}

bool TCamera::IsConnected() const
{
    switch (settings_.CameraType) {
    case 1: return maxim_->IsConnected();
    // Type 2 counts as connected only while the flag is set, a driver exists and the driver does
    // not report a lost link.
    case 2: return ascomConnected_ && driver_ && !driver_->LinkLost();
    case 3: return aptConnected_;
    default: return false;
    }
}

void TCamera::Connect(Done done)
{
    switch (settings_.CameraType) {
    // Wrapped so that a null done is never called.
    case 1: maxim_->Connect([done](bool ok) { if (done) done(ok); }); return;
    case 2: ConnectAscom(done); return;
    case 3: ConnectApt(done); return;
    default: Later(done, false); return;
    }
}

void TCamera::Disconnect()
{
    switch (settings_.CameraType) {
    case 1: maxim_->Disconnect(); break;
    case 2: ReleaseAscom(); break;
    default: break;  // APT keeps no connection
    }
}

// The poll timer is stopped first, so a pending tick cannot use the driver that is reset next.
// connectedChanged fires only when the camera was connected before.
void TCamera::ReleaseAscom()
{
    pollTimer_->stop();
    exposing_ = false;
    const bool was = ascomConnected_;
    ascomConnected_ = false;
    driver_.reset();
    if (was)
        emit connectedChanged(false);
}

void TCamera::ConnectAscom(Done done)
{
    // A lost link is torn down so that the code below builds a new driver.
    if (driver_ && driver_->LinkLost())
        ReleaseAscom();
    // Already linked: answer true, deferred like the other outcomes.
    if (ascomConnected_ && driver_) {
        Later(done, true);
        return;
    }
    QString error;
    // An empty Factory leaves driver_ as it is (null after the release above) and error empty,
    // which leads to the default message below.
    if (Factory) {
        TExpected<std::unique_ptr<TCameraDriver>> made = Factory(settings_.AscomCamera);
        driver_ = made.Ok() ? std::move(made).Value() : nullptr;
        error = made.Error();
    }
    if (!driver_) {
        if (error.isEmpty())
            error = QStringLiteral("No camera is chosen.");
        // Reported and answered from the event loop, never inside Connect.
        QTimer::singleShot(0, this, [this, error, done] {
            Report(QStringLiteral("Cannot use the INDI or Alpaca camera ") + settings_.AscomCamera
                              + QLatin1Char('\r') + error,
                          QStringLiteral("Camera"), MsgFlags::IconError);
            if (done)
                done(false);
        });
        return;
    }
    // The time-outs are handed over before the first request, so Connect already uses them.
    driver_->SetTimeouts(Timeouts);
    // The raw pointer is kept so the answer can tell whether driver_ was replaced or released in
    // the meantime.
    TCameraDriver* driver = driver_.get();
    WhenDone(driver->Connect(), this,
             [this, driver, done](TDeviceReply& r) {
        // A different driver_ means this answer is stale: done gets false and no state changes.
        if (driver != driver_.get()) {
            if (done)
                done(false);
            return;
        }
        if (r.Failed()) {
            ReleaseAscom();
            Report(QStringLiteral("Error connecting the INDI or Alpaca camera:\r")
                              + r.ErrorText(),
                          kError, MsgFlags::IconError);
            if (done)
                done(false);
            return;
        }
        ascomConnected_ = true;
        emit connectedChanged(true);
        // The filter wheel's names fill the filter list, as MaxIm DL's do; a wheel that
        // cannot be read leaves the camera usable without filters.
        hasFilterWheel_ = false;
        FilterError.clear();
        auto names = std::make_shared<QStringList>();
        // Asks whether there is a wheel, then reads its names only when there is; a null reply
        // from the second Start means there is nothing to read.
        RunDeviceSteps(this,
                       {{[driver] { return driver->ReadHasFilterWheel(); },
                         [this](const TDeviceReply& r) {
                             hasFilterWheel_ = r.Value().toBool();
                             return QString();
                         }},
                        {[this, driver]() -> TDeviceReply* {
                             return hasFilterWheel_ ? driver->ReadFilterNames() : nullptr;
                         },
                         [names](const TDeviceReply& r) {
                             *names = r.Value().toStringList();
                             return QString();
                         }}},
                       [this, names, done](const QString& error) {
            if (!error.isEmpty()) {
                hasFilterWheel_ = false;
                FilterError = error;
            }
            // Runs on success and on failure alike; without a wheel, the filter list is built from
            // an empty name list.
            settings_.Filters = CollectFilterNames(*names);
            if (done)
                done(true);
        });
    });
}

void TCamera::ConnectApt(Done done)
{
    if (aptConnected_) {
        Later(done, true);
        return;
    }
    // A blank host means the local machine.
    const QString host =
        settings_.AptHost.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : settings_.AptHost.trimmed();
    auto* channel = new TAptChannel(host, settings_.AptPort, this);
    // Sends APT's status command. Only the reply IDL sets aptConnected_; any other reply leaves it
    // false.
    channel->Send(QStringLiteral("S"), AptTimeoutSeconds, [this, channel, done](QString reply) {
        // The channel exists for this one command and is deleted once it has answered.
        channel->deleteLater();
        if (reply == QLatin1String("IDL")) {
            aptConnected_ = true;
            if (done)
                done(true);
            return;
        }
        const QString message = aptMessage(reply);
        if (!message.isEmpty())
            Report(message, QStringLiteral("Camera"), MsgFlags::IconError);
        if (done)
            done(false);
    });
}

void TCamera::Stop()
{
    // For the INDI or Alpaca path this is only a flag, which the running steps and the poll check.
    // MaxIm DL is told to stop at once.
    stopRequested_ = true;
    maxim_->Stop();
}

void TCamera::GetImage(const QString& path, Done done)
{
    // Cleared here, so a Stop from before this call does not end the new image.
    stopRequested_ = false;
    switch (settings_.CameraType) {
    case 1:
        exposing_ = true;
        maxim_->GetImage(path, [this, done](bool ok) {
            exposing_ = false;
            if (done)
                done(ok);
        });
        return;
    case 2: GetAscomImage(path, done); return;
    case 3: ConnectApt(done); return;  // APT only tells whether its camera is idle
    default: Later(done, false); return;
    }
}

void TCamera::GetAscomImage(const QString& path, Done done)
{
    // Connects first if needed. A failed link, a missing driver or a Stop during connecting ends
    // with false.
    ConnectAscom([this, path, done](bool ok) {
        if (!ok || !driver_ || stopRequested_) {
            if (done)
                done(false);
            return;
        }
        TCameraDriver* driver = driver_.get();
        struct Frame {
            int BinX = 0, BinY = 0, Width = 0, Height = 0;
            TSubframe Sub;
        };
        // Shared by the steps that read and later use the frame values; the steps run one after
        // another after this function returns.
        auto f = std::make_shared<Frame>();
        const int binning = settings_.Binning;
        // Builds a step handler that stores the member's Value in target, or names the member when
        // the Value is not a number.
        auto readInt = [](int& target, const char* name) {
            return [&target, name](const TDeviceReply& r) {
                bool ok = false;
                target = r.Value().toInt(&ok);
                return ok ? QString() : QStringLiteral("%1 is not a number.").arg(QLatin1String(name));
            };
        };
        std::vector<TDeviceStep> steps;
        // When the camera has a wheel, the filter move comes first, so it ends before the exposure
        // starts.
        if (hasFilterWheel_)
            steps.push_back({[this, driver] {
                return driver->MoveFilter(settings_.FilterIndex);
            }});
        steps.push_back({[driver] { return driver->ReadBinX(); },
                         readInt(f->BinX, "BinX")});
        steps.push_back({[driver] { return driver->ReadBinY(); },
                         readInt(f->BinY, "BinY")});
        // Binning is written only when either axis differs from settings_.Binning, and then both
        // axes are set. For example, a read of 1×2 with Binning 2 writes 2 to BinX and to BinY.
        steps.push_back({[driver, f, binning]() -> TDeviceReply* {
            return f->BinX != binning || f->BinY != binning
                ? driver->SetBinX(binning) : nullptr;
        }});
        steps.push_back({[driver, f, binning]() -> TDeviceReply* {
            return f->BinX != binning || f->BinY != binning
                ? driver->SetBinY(binning) : nullptr;
        }});
        steps.push_back({[driver] { return driver->ReadSensorWidth(); },
                         readInt(f->Width, "CameraXSize")});
        steps.push_back({[driver] { return driver->ReadSensorHeight(); },
                         [f, binning, this](const TDeviceReply& r) {
            bool ok = false;
            f->Height = r.Value().toInt(&ok);
            if (!ok)
                return QStringLiteral("CameraYSize is not a number.");
            // The sensor size is divided by the binning, taken as at least 1, before the subframe
            // is chosen: 4000×3000 at binning 2 gives 2000×1500.
            const int b = std::max(1, binning);
            f->Sub = ComputeSubframe(settings_.SubframeIndex, f->Width / b, f->Height / b);
            return QString();
        }});
        steps.push_back({[driver, f] { return driver->SetFrame(f->Sub); }});
        steps.push_back({[this, driver] {
            // exposing_ is set before the request, so a Stop from here on is handled by the poll's
            // abort instead of the quiet end below.
            exposing_ = true;
            return driver->StartExposure(double(settings_.Seconds), true);
        }});
        // A Stop() while the camera is prepared: no further step reaches it, the exposure
        // never starts, and there is nothing to abort.
        for (TDeviceStep& step : steps)
            step.Start = [this, start = std::move(step.Start)]() -> TDeviceReply* {
                // Each Start is wrapped, so the stop check happens when the step is due, not when
                // the list is built.
                return stopRequested_ ? nullptr : start();
            };
        RunDeviceSteps(this, std::move(steps), [this, driver, f, path, done](const QString& error) {
            // Stopped before the exposure started (once it has, the poll aborts it).
            if (error.isEmpty() && stopRequested_ && !exposing_) {
                if (done)
                    done(false);
                return;
            }
            if (!error.isEmpty()) {
                exposing_ = false;
                Report(error, kError, MsgFlags::IconWarning);
                if (done)
                    done(false);
                return;
            }
            // If the driver was replaced while the steps ran, its exposure is not followed.
            if (driver != driver_.get()) {
                exposing_ = false;
                if (done)
                    done(false);
                return;
            }
            // The subframe's size is the image size that the FITS writer gets.
            PollAscom(path, f->Sub.NumX, f->Sub.NumY, done);
        });
    });
}

void TCamera::PollAscom(const QString& path, int width, int height, Done done)
{
    // Each exposure starts from a clean state: the old timeout handlers are cut, so only this
    // exposure's handler runs on each tick.
    readyQueryRunning_ = false;
    pollTimer_->disconnect(this);
    pollTimer_->setInterval(PollMs);
    connect(pollTimer_, &QTimer::timeout, this, [this, path, width, height, done] {
        TCameraDriver* driver = driver_.get();
        // The driver was released while waiting (by Disconnect or a failed connect), so the
        // exposure ends with false.
        if (!driver) {
            pollTimer_->stop();
            exposing_ = false;
            if (done)
                done(false);
            return;
        }
        if (stopRequested_) {
            pollTimer_->stop();
            pollTimer_->disconnect(this);
            // An abort is no error: the exposure ends quietly and nothing is saved.
            AbortAscom([this, done](bool) {
                exposing_ = false;
                if (done)
                    done(false);
            });
            return;
        }
        // A tick that comes while ImageReady is still being read is skipped, so at most one query
        // is in flight even if one query lasts longer than PollMs.
        if (readyQueryRunning_)
            return;
        readyQueryRunning_ = true;
        WhenDone(driver->ReadImageReady(), this,
                 [this, path, width, height, done](TDeviceReply& r) {
            readyQueryRunning_ = false;
            // If the timer was stopped meanwhile, by a Stop or another ending, the answer is
            // dropped.
            if (!pollTimer_->isActive())
                return;
            if (r.Failed()) {
                pollTimer_->stop();
                exposing_ = false;
                Report(r.ErrorText(), kError, MsgFlags::IconWarning);
                if (done)
                    done(false);
                return;
            }
            // Not ready yet: wait for the next tick.
            if (!r.Value().toBool())
                return;
            pollTimer_->stop();
            pollTimer_->disconnect(this);
            SaveAscomImage(path, width, height, done);
        });
    });
    pollTimer_->start();
}

void TCamera::SaveAscomImage(const QString& path, int width, int height, Done done)
{
    TCameraDriver* driver = driver_.get();
    auto finish = [this, done](bool ok) {
        exposing_ = false;
        if (done)
            done(ok);
    };
    // An empty path means the exposure is wanted without a file, so the image is never fetched.
    if (path.isEmpty()) {
        finish(true);
        return;
    }
    // A driver that writes its own file gets the path. A failure is reported and ends with false.
    if (driver->DeliversImageFiles()) {
        WhenDone(driver->SaveImage(path), this,
                 [this, finish](TDeviceReply& r) {
            if (r.Failed())
                Report(r.ErrorText(), kError, MsgFlags::IconWarning);
            finish(!r.Failed());
        });
        return;
    }
    // The writer reads four camera properties by their ASCOM names; they are fetched here
    // first, so writing the file never waits for the camera.
    auto snapshot = std::make_shared<TPropertySnapshot>();
    using Read = TDeviceReply* (TCameraDriver::*)();
    // ImageArray is read first. A failure in any of the reads ends the chain, and no file is
    // written.
    const std::pair<const char*, Read> reads[] = {
        {"ImageArray", &TCameraDriver::ReadImageArray},
        {"BinX", &TCameraDriver::ReadBinX},
        {"PixelSizeX", &TCameraDriver::ReadPixelSize},
        {"SensorType", &TCameraDriver::ReadSensorType},
    };
    std::vector<TDeviceStep> steps;
    for (const auto& [name, read] : reads) {
        steps.push_back({[driver, read] { return (driver->*read)(); },
                         [name = QString::fromLatin1(name), snapshot](const TDeviceReply& r) {
            snapshot->Values.insert(name, r.Value());
            return QString();
        }});
    }
    RunDeviceSteps(this, std::move(steps),
                   [this, path, width, height, snapshot, finish](const QString& error) {
        if (!error.isEmpty()) {
            Report(error, kError, MsgFlags::IconWarning);
            finish(false);
            return;
        }
        TFits fits;
        // Width and height come from the subframe; the writer reads the other values from the
        // snapshot.
        const bool ok = fits.WriteCameraImage(width, height, path, settings_.Seconds, *snapshot);
        fits.CloseFile();
        // A failed write without error text ends with false and shows no message.
        if (!ok && !fits.ErrorText.isEmpty())
            Report(fits.ErrorText, QStringLiteral("Error"), MsgFlags::IconError);
        finish(ok);
    });
}

// Sends an abort only when the camera reports a state from 1 to 3. If the state is anything else,
// cannot be read, or the driver changed, done gets false and no abort is sent.
void TCamera::AbortAscom(Done done)
{
    TCameraDriver* driver = driver_.get();
    if (!driver || !ascomConnected_) {
        Later(done, false);
        return;
    }
    WhenDone(driver->ReadCameraState(), this,
             [this, driver, done](TDeviceReply& r) {
        // Waiting, exposing or reading out: each of these can still deliver an image.
        const int status = r.Value().toInt();
        if (r.Failed() || driver != driver_.get() || status < 1 || status > 3) {
            if (done)
                done(false);
            return;
        }
        WhenDone(driver->AbortExposure(), this,
                 [done](TDeviceReply& r) {
            if (done)
                done(!r.Failed());
        });
    });
}

// The result of the type 2 abort is not awaited; type 3 and any other type do nothing.
void TCamera::AbortExposure()
{
    switch (settings_.CameraType) {
    case 1: maxim_->AbortExposure(); break;
    case 2: AbortAscom({}); break;
    default: break;
    }
}

void TCamera::Report(const QString& text, const QString& caption, int flags)
{
    // Whoever owns the device shows its errors (the session's window, a window with a
    // device of its own); the device itself never asks anyone.
    emit errorReported(text, caption, flags);
}
