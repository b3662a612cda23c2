/*
 * Implements the camera operations for one INDI device over the shared session. StartExposure
 * sends the frame type and the exposure time, and succeeds on the first update of the exposure
 * property that is not an alert. The image arrives later as a BLOB that OnBlob keeps in memory,
 * and SaveImage writes it out. ReadImageReady and ReadCameraState report progress from the flags
 * exposing_ and imageReady_. SetFrame only stores a subframe, which StartExposure converts to
 * unbinned pixels once the binning is known. Filter calls go to the device that the camera's
 * active-filter setting names, or else to the camera itself.
 */
#include "devices/IndiDriver.h"

#include "devices/IndiProperties.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

TIndiCamera::TIndiCamera(const TDeviceId& id, QObject* parent)
    : TIndiDriver(id, parent)
{
    // The session delivers the BLOBs of every device here, and OnBlob keeps only this camera's.
    connect(session_.get(), &TIndiSession::blobReceived, this, &TIndiCamera::OnBlob);
}

void TIndiCamera::OnBlob(const TIndiBlob& blob)
{
    // Only an image on the Ccd1 property of this device during a pending exposure is kept. A BLOB
    // arriving before StartExposure or after AbortExposure is dropped.
    if (blob.Device != id_.DeviceName || blob.Property != Indi::Ccd1 || !exposing_)
        return;
    image_ = blob;
    // exposing_ turns false together with the image's arrival, so ReadCameraState reads 0 from
    // here on unless the exposure property shows an alert.
    imageReady_ = true;
    exposing_ = false;
}

void TIndiCamera::PrepareCamera()
{
    const QString dev = id_.DeviceName;
    TIndiClient& client = Client();
    // The image comes to this client, as a plain FITS file.
    client.EnableBlob(dev);
    // Each setting is sent only when the driver defines the property, and a driver without it
    // keeps its own behaviour.
    if (client.Property(dev, Indi::UploadMode))
        client.SendSwitches(dev, Indi::UploadMode, {{Indi::UploadClient, true}});
    if (client.Property(dev, Indi::TransferFormat))
        client.SendSwitches(dev, Indi::TransferFormat, {{Indi::FormatFits, true}});
    if (client.Property(dev, Indi::Compression))
        client.SendSwitches(dev, Indi::Compression, {{Indi::CompressionOff, true}});
}

QString TIndiCamera::FilterDevice() const
{
    const TIndiClient& client = session_->Client();
    const TIndiProperty* active = client.Property(id_.DeviceName, Indi::ActiveDevices);
    const QString named = active ? active->Text(Indi::ActiveFilter).trimmed() : QString();
    // A named device is used only when the client knows it; an empty or unknown name falls back to
    // the camera device.
    if (!named.isEmpty() && client.Devices().contains(named))
        return named;
    return id_.DeviceName;
}

TDeviceReply* TIndiCamera::Connect()
{
    // ConnectDevice is handed PrepareCamera, so BLOBs and the upload settings are arranged as part
    // of connecting.
    return ConnectDevice([this] { PrepareCamera(); });
}

TDeviceReply* TIndiCamera::StartExposure(double seconds, bool light)
{
    // The CallMs time-out covers starting the exposure, not its length. The image itself is
    // awaited through ReadImageReady.
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("StartExposure"));
    const QString dev = id_.DeviceName;
    auto expose = [=, this] {
        WhenDefined(reply, dev, Indi::CcdExposure, [=, this](const TIndiProperty&) {
            TIndiClient& client = Client();
            if (client.Property(dev, Indi::CcdFrameType))
                client.SendSwitches(dev, Indi::CcdFrameType,
                                    {{light ? Indi::FrameLight : Indi::FrameDark, true}});
            // The flags are reset before the exposure is sent, so an earlier image can be neither
            // saved nor reported ready once a new exposure has started.
            exposing_ = true;
            imageReady_ = false;
            image_ = TIndiBlob();
            client.SendNumbers(dev, Indi::CcdExposure, {{Indi::CcdExposureValue, seconds}});
            session_->Watch(reply, dev, Indi::CcdExposure, false, [=, this](const TIndiProperty* p) {
                // Returning false leaves the watch waiting for the next update of the property.
                if (!p)
                    return false;
                // An Alert state fails the call with the device's refusal text and clears
                // exposing_. Any other state counts as the exposure having started.
                if (p->State == TIndiState::Alert) {
                    exposing_ = false;
                    reply->Fail(session_->Refusal(
                        dev, QStringLiteral("The INDI camera \"%1\" refused the exposure.").arg(dev)));
                    return true;
                }
                reply->Succeed();
                return true;
            });
        });
    };
    WhenOpen(reply, [=, this] {
        // Without a SetFrame, the exposure uses whatever frame the device already holds.
        if (!frameSet_) {
            expose();
            return;
        }
        WhenDefined(reply, dev, Indi::CcdBinning, [=, this](const TIndiProperty& b) {
            // The stored frame is counted in binned pixels, and each value is multiplied by the
            // binning: with binning 2, StartX 100 and NumX 500 are sent as 200 and 1000. A binning
            // read as 0 counts as 1.
            const int binX = std::max(1, int(std::lround(b.Number(Indi::HorBin))));
            const int binY = std::max(1, int(std::lround(b.Number(Indi::VerBin))));
            TDeviceReply* frame = SetNumbers(dev, Indi::CcdFrame,
                                             {{Indi::FrameX, double(frame_.StartX * binX)},
                                              {Indi::FrameY, double(frame_.StartY * binY)},
                                              {Indi::FrameWidth, double(frame_.NumX * binX)},
                                              {Indi::FrameHeight, double(frame_.NumY * binY)}},
                                             Timeouts.CallMs);
            // The exposure is sent only after the device accepted the frame; a failed frame write
            // fails the exposure with that error.
            WhenDone(frame, reply, [reply, expose](TDeviceReply& r) {
                if (r.Failed())
                    reply->Fail(r.ErrorText());
                else
                    expose();
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiCamera::AbortExposure()
{
    // The flags clear at once, before the device confirms the abort, so a BLOB still on its way is
    // dropped by OnBlob.
    exposing_ = false;
    imageReady_ = false;
    return PressSwitch(QStringLiteral("AbortExposure"), Indi::CcdAbortExposure, Indi::Abort);
}

TDeviceReply* TIndiCamera::SaveImage(const QString& path)
{
    if (!imageReady_)
        return FailedReply(QStringLiteral("No image has arrived from the INDI camera \"%1\".")
                               .arg(id_.DeviceName));
    // The BLOB format is a file suffix. Only .fits, .fit and .fts, in any case, are accepted, and
    // every other suffix fails.
    const QString format = image_.Format.trimmed().toLower();
    if (format != QLatin1String(".fits") && format != QLatin1String(".fit")
        && format != QLatin1String(".fts"))
        return FailedReply(QStringLiteral("The INDI camera \"%1\" sent its image as \"%2\"; "
                                          "Orvane needs FITS images without compression.")
                               .arg(id_.DeviceName, image_.Format));
    // Written beside the target and renamed over it, so a failed write leaves no half file.
    QSaveFile file(path);
    // A short write fails the call just as an open or commit error does.
    if (!file.open(QIODevice::WriteOnly) || file.write(image_.Data) != image_.Data.size()
        || !file.commit())
        return FailedReply(QStringLiteral("Cannot write the camera image to %1: %2")
                               .arg(QFileInfo(path).absoluteFilePath(), file.errorString()));
    // imageReady_ stays set, so the same image can be saved again to another path.
    auto* reply = new TDeviceReply;
    reply->Succeed(true);
    return reply;
}

TDeviceReply* TIndiCamera::ReadCameraState()
{
    const TIndiProperty* exposure = Client().Property(id_.DeviceName, Indi::CcdExposure);
    const bool alert = exposure && exposure->State == TIndiState::Alert;
    auto* reply = new TDeviceReply;
    // The cases give 2 for an exposure running without an alert, 5 for any alert (even when no
    // exposure is pending), and 0 otherwise.
    reply->Succeed(exposing_ && !alert ? 2 : alert ? 5 : 0);
    return reply;
}

TDeviceReply* TIndiCamera::ReadImageReady()
{
    const QString dev = id_.DeviceName;
    TIndiClient& client = Client();
    const TIndiProperty* exposure = client.Property(dev, Indi::CcdExposure);
    const bool alert = exposure && exposure->State == TIndiState::Alert;
    auto* reply = new TDeviceReply;
    // An alert fails the call only during a pending exposure. A lost link fails it only when no
    // image has arrived, so an image received before the link dropped still reads as ready.
    if (alert && exposing_)
        reply->Fail(session_->Refusal(
            dev, QStringLiteral("The INDI camera \"%1\" reported a failed exposure.").arg(dev)));
    else if (LinkLost() && !imageReady_)
        reply->Fail(client.CloseReason());
    else
        reply->Succeed(imageReady_);
    return reply;
}

TDeviceReply* TIndiCamera::ReadHasFilterWheel()
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("HasFilterWheel"));
    WhenOpen(reply, [=, this] {
        const QString wheel = FilterDevice();
        // The call waits until the wheel device defines DriverInfo. The wheel counts as present
        // when the driver announces the filter interface bit or defines the FilterSlot property.
        WhenDefined(reply, wheel, Indi::DriverInfo, [=, this](const TIndiProperty& info) {
            const int interfaces = info.Text(Indi::DriverInterface).trimmed().toInt();
            reply->Succeed((interfaces & Indi::FilterInterface) != 0
                           || Client().Property(wheel, Indi::FilterSlot));
        });
    });
    return reply;
}

TDeviceReply* TIndiCamera::ReadFilterNames()
{
    // The reply gets the connect time-out because the call may first have to connect the wheel
    // device.
    TDeviceReply* reply = NewReply(Timeouts.ConnectMs, QStringLiteral("FilterNames"));
    WhenOpen(reply, [=, this] {
        const QString wheel = FilterDevice();
        session_->ConnectDevice(reply, wheel, Timeouts.ConnectMs, [=, this] {
            WhenDefined(reply, wheel, Indi::FilterName, [=](const TIndiProperty& names) {
                QStringList list;
                for (const TIndiElement& e : names.Elements)
                    list.append(e.Value);
                reply->Succeed(list);
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiCamera::MoveFilter(int index)
{
    TDeviceReply* reply = NewReply(Timeouts.FilterMoveMs, QStringLiteral("Filter"));
    const double slot = index + 1;  // INDI counts filter slots from 1
    WhenOpen(reply, [=, this] {
        const QString wheel = FilterDevice();
        session_->ConnectDevice(reply, wheel, Timeouts.ConnectMs, [=, this] {
            // The outer reply's FilterMoveMs bounds the whole call, connecting the wheel included,
            // while the slot write has its own FilterMoveMs limit.
            TDeviceReply* move = SetNumbers(wheel, Indi::FilterSlot, {{Indi::FilterSlotValue, slot}},
                                            Timeouts.FilterMoveMs);
            WhenDone(move, reply, [reply](TDeviceReply& r) {
                if (r.Failed())
                    reply->Fail(r.ErrorText());
                else
                    reply->Succeed();
            });
        });
    });
    return reply;
}

namespace {
QVariant rounded(double v)
{
    // Rounds to the nearest integer, halves away from zero, so 2.5 gives 3 and 1.4 gives 1.
    return QVariant(int(std::lround(v)));
}
}  // namespace

// A driver defines CCD_INFO as it connects and may fill in the sensor's size a moment
// later: until then the size reads 0, which no sensor has. Wait for the real value (within
// the call's time-out) rather than frame the exposure on a 0 x 0 sensor.
TDeviceReply* TIndiCamera::ReadSensorSize(const QString& element)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, Indi::CcdInfo + QLatin1Char('.') + element);
    const QString dev = id_.DeviceName;
    WhenOpen(reply, [=, this] {
        session_->Watch(reply, dev, Indi::CcdInfo, true, [=](const TIndiProperty* p) {
            bool ok = false;
            const double value = p ? p->Number(element, &ok) : 0.0;
            // Once a value of at least 1 arrives it is rounded and returned, so a driver reporting
            // 4656.0 gives 4656.
            if (!ok || value < 1.0)
                return false;
            reply->Succeed(rounded(value));
            return true;
        });
    });
    return reply;
}

TDeviceReply* TIndiCamera::ReadSensorWidth()
{
    return ReadSensorSize(Indi::CcdMaxX);
}

TDeviceReply* TIndiCamera::ReadSensorHeight()
{
    return ReadSensorSize(Indi::CcdMaxY);
}

TDeviceReply* TIndiCamera::ReadPixelSize()
{
    // The pixel size is read from the X element alone and is returned without rounding.
    return ReadNumber(Indi::CcdInfo, Indi::CcdPixelSizeX);
}

TDeviceReply* TIndiCamera::ReadBinX()
{
    // Binning is returned as an integer, rounded from the driver's number.
    return ReadNumber(Indi::CcdBinning, Indi::HorBin, rounded);
}

TDeviceReply* TIndiCamera::ReadBinY()
{
    return ReadNumber(Indi::CcdBinning, Indi::VerBin, rounded);
}

TDeviceReply* TIndiCamera::SetBinX(int bin)
{
    // StartExposure reads the binning again before each framed exposure, so a binning changed
    // after SetFrame still scales the frame correctly.
    return SetNumbers(id_.DeviceName, Indi::CcdBinning, {{Indi::HorBin, double(bin)}}, Timeouts.CallMs);
}

TDeviceReply* TIndiCamera::SetBinY(int bin)
{
    return SetNumbers(id_.DeviceName, Indi::CcdBinning, {{Indi::VerBin, double(bin)}}, Timeouts.CallMs);
}

TDeviceReply* TIndiCamera::SetFrame(const TSubframe& frame)
{
    // Kept until the exposure starts, when the binning it is counted in is known.
    if (frame.NumX < 0 || frame.NumY < 0 || frame.StartX < 0 || frame.StartY < 0)
        return FailedReply(QStringLiteral("The frame %1 x %2 at %3, %4 cannot be set.")
                               .arg(frame.NumX).arg(frame.NumY).arg(frame.StartX).arg(frame.StartY));
    // Only negative values are refused, so a zero width or height is stored as given.
    frame_ = frame;
    frameSet_ = true;
    // Nothing is sent to the device here, so success only means that the frame was stored.
    return SucceededReply(true);
}
