#include "devices/IndiDriver.h"

#include "devices/IndiProperties.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

TIndiCamera::TIndiCamera(const TDeviceId& id, QObject* parent)
    : TIndiDriver(id, parent)
{
    connect(session_.get(), &TIndiSession::blobReceived, this, &TIndiCamera::OnBlob);
}

void TIndiCamera::OnBlob(const TIndiBlob& blob)
{
    if (blob.Device != id_.DeviceName || blob.Property != Indi::Ccd1 || !exposing_)
        return;
    image_ = blob;
    imageReady_ = true;
    exposing_ = false;
}

void TIndiCamera::PrepareCamera()
{
    const QString dev = id_.DeviceName;
    TIndiClient& client = Client();
    // The image comes to this client, as a plain FITS file.
    client.EnableBlob(dev);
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
    if (!named.isEmpty() && client.Devices().contains(named))
        return named;
    return id_.DeviceName;
}

TDeviceReply* TIndiCamera::StartExposure(double seconds, bool light)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("StartExposure"));
    const QString dev = id_.DeviceName;
    auto expose = [=, this] {
        WhenDefined(reply, dev, Indi::CcdExposure, [=, this](const TIndiProperty&) {
            TIndiClient& client = Client();
            if (client.Property(dev, Indi::CcdFrameType))
                client.SendSwitches(dev, Indi::CcdFrameType,
                                    {{light ? Indi::FrameLight : Indi::FrameDark, true}});
            exposing_ = true;
            imageReady_ = false;
            image_ = TIndiBlob();
            client.SendNumbers(dev, Indi::CcdExposure, {{Indi::CcdExposureValue, seconds}});
            session_->Watch(reply, dev, Indi::CcdExposure, false, [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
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
        if (!frameSet_) {
            expose();
            return;
        }
        WhenDefined(reply, dev, Indi::CcdBinning, [=, this](const TIndiProperty& b) {
            const int binX = std::max(1, int(std::lround(b.Number(Indi::HorBin))));
            const int binY = std::max(1, int(std::lround(b.Number(Indi::VerBin))));
            TDeviceReply* frame = SetNumbers(dev, Indi::CcdFrame,
                                             {{Indi::FrameX, double(startX_ * binX)},
                                              {Indi::FrameY, double(startY_ * binY)},
                                              {Indi::FrameWidth, double(numX_ * binX)},
                                              {Indi::FrameHeight, double(numY_ * binY)}},
                                             Timeouts.CallMs);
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
    exposing_ = false;
    imageReady_ = false;
    return PressSwitch(QStringLiteral("AbortExposure"), Indi::CcdAbortExposure, Indi::Abort);
}

TDeviceReply* TIndiCamera::SaveImage(const QString& path)
{
    if (!imageReady_)
        return FailedReply(QStringLiteral("No image has arrived from the INDI camera \"%1\".")
                               .arg(id_.DeviceName));
    const QString format = image_.Format.trimmed().toLower();
    if (format != QLatin1String(".fits") && format != QLatin1String(".fit")
        && format != QLatin1String(".fts"))
        return FailedReply(QStringLiteral("The INDI camera \"%1\" sent its image as \"%2\"; "
                                          "Orvane needs FITS images without compression.")
                               .arg(id_.DeviceName, image_.Format));
    // Written beside the target and renamed over it, so a failed write leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image_.Data) != image_.Data.size()
        || !file.commit())
        return FailedReply(QStringLiteral("Cannot write the camera image to %1: %2")
                               .arg(QFileInfo(path).absoluteFilePath(), file.errorString()));
    auto* reply = new TDeviceReply;
    reply->Succeed(true);
    return reply;
}

TDeviceReply* TIndiCamera::ExposureState(const QString& name)
{
    const QString dev = id_.DeviceName;
    TIndiClient& client = Client();
    const TIndiProperty* exposure = client.Property(dev, Indi::CcdExposure);
    const bool alert = exposure && exposure->State == TIndiState::Alert;
    auto* reply = new TDeviceReply;
    if (name == QLatin1String("CameraStatus"))
        reply->Succeed(exposing_ && !alert ? 2 : alert ? 5 : 0);
    else if (alert && exposing_)
        reply->Fail(session_->Refusal(
            dev, QStringLiteral("The INDI camera \"%1\" reported a failed exposure.").arg(dev)));
    else if (LinkLost() && !imageReady_)
        reply->Fail(client.CloseReason());
    else
        reply->Succeed(imageReady_);
    return reply;
}

TDeviceReply* TIndiCamera::HasFilterWheel()
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("HasFilterWheel"));
    WhenOpen(reply, [=, this] {
        const QString wheel = FilterDevice();
        WhenDefined(reply, wheel, Indi::DriverInfo, [=, this](const TIndiProperty& info) {
            const int interfaces = info.Text(Indi::DriverInterface).trimmed().toInt();
            reply->Succeed((interfaces & Indi::FilterInterface) != 0
                           || Client().Property(wheel, Indi::FilterSlot));
        });
    });
    return reply;
}

TDeviceReply* TIndiCamera::FilterNames()
{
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

TDeviceReply* TIndiCamera::Get(const QString& name)
{
    auto toInt = [](double v) { return QVariant(int(std::lround(v))); };
    if (name == QLatin1String("CameraXSize"))
        return ReadNumber(Indi::CcdInfo, Indi::CcdMaxX, toInt);
    if (name == QLatin1String("CameraYSize"))
        return ReadNumber(Indi::CcdInfo, Indi::CcdMaxY, toInt);
    if (name == QLatin1String("PixelSizeX"))
        return ReadNumber(Indi::CcdInfo, Indi::CcdPixelSizeX);
    if (name == QLatin1String("BinX"))
        return ReadNumber(Indi::CcdBinning, Indi::HorBin, toInt);
    if (name == QLatin1String("BinY"))
        return ReadNumber(Indi::CcdBinning, Indi::VerBin, toInt);
    if (name == QLatin1String("NumX") || name == QLatin1String("NumY")
        || name == QLatin1String("StartX") || name == QLatin1String("StartY")) {
        if (frameSet_) {
            auto* reply = new TDeviceReply;
            reply->Succeed(name == QLatin1String("NumX")     ? numX_
                           : name == QLatin1String("NumY")   ? numY_
                           : name == QLatin1String("StartX") ? startX_
                                                             : startY_);
            return reply;
        }
        const QString element = name == QLatin1String("NumX")     ? Indi::FrameWidth
                                : name == QLatin1String("NumY")   ? Indi::FrameHeight
                                : name == QLatin1String("StartX") ? Indi::FrameX
                                                                  : Indi::FrameY;
        return ReadNumber(Indi::CcdFrame, element, toInt);
    }
    if (name == QLatin1String("ImageReady") || name == QLatin1String("CameraStatus"))
        return ExposureState(name);
    if (name == QLatin1String("HasFilterWheel"))
        return HasFilterWheel();
    if (name == QLatin1String("FilterNames"))
        return FilterNames();
    return Refused("read", name);
}

TDeviceReply* TIndiCamera::Set(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("Connected"))
        return SetConnected(value.toBool(), [this] { PrepareCamera(); });
    if (name == QLatin1String("BinX") || name == QLatin1String("BinY"))
        return SetNumbers(id_.DeviceName, Indi::CcdBinning,
                          {{name == QLatin1String("BinX") ? Indi::HorBin : Indi::VerBin, value.toDouble()}},
                          Timeouts.CallMs);
    if (name == QLatin1String("NumX") || name == QLatin1String("NumY")
        || name == QLatin1String("StartX") || name == QLatin1String("StartY")) {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (!ok || v < 0)
            return FailedReply(QStringLiteral("%1 cannot be %2.").arg(name, value.toString()));
        (name == QLatin1String("NumX")     ? numX_
         : name == QLatin1String("NumY")   ? numY_
         : name == QLatin1String("StartX") ? startX_
                                           : startY_) = v;
        frameSet_ = true;
        auto* reply = new TDeviceReply;
        reply->Succeed();
        return reply;
    }
    if (name == QLatin1String("Filter"))
        return MoveFilter(value.toInt());
    return Refused("set", name);
}

TDeviceReply* TIndiCamera::Call(const QString& method, const QVariantList& args)
{
    if (method == QLatin1String("StartExposure") && args.size() == 2)
        return StartExposure(args[0].toDouble(), args[1].toBool());
    if (method == QLatin1String("AbortExposure"))
        return AbortExposure();
    if (method == QLatin1String("SaveImage") && args.size() == 1)
        return SaveImage(args[0].toString());
    return Refused("call", method);
}
