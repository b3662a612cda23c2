#include "devices/IndiDriver.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {
const QString kEquatorial = QStringLiteral("EQUATORIAL_EOD_COORD");
constexpr int kFilterInterface = 16;  // DRIVER_INTERFACE bit of filter wheels

bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}
}  // namespace

TIndiDriver::TIndiDriver(const TDeviceId& id, TDeviceKind kind, QObject* parent)
    : TDeviceDriver(parent), id_(id), kind_(kind), client_(id.Host, id.Port)
{
    connect(&client_, &TIndiClient::opened, this, [this] {
        everOpened_ = true;
        client_.GetProperties();
    });
    connect(&client_, &TIndiClient::propertyChanged, this, &TIndiDriver::OnPropertyChanged);
    connect(&client_, &TIndiClient::closed, this, &TIndiDriver::OnClosed);
    connect(&client_, &TIndiClient::blobReceived, this, &TIndiDriver::OnBlob);
}

bool TIndiDriver::LinkLost() const
{
    return everOpened_ && client_.IsClosed();
}

QString TIndiDriver::Missing(const QString& what) const
{
    return QStringLiteral("The INDI device \"%1\" on %2 does not offer %3.")
        .arg(id_.DeviceName, id_.Address(), what);
}

void TIndiDriver::Watch(TDeviceReply* reply, const QString& device, const QString& property,
                        bool checkNow, Check test)
{
    if (reply->IsFinished())
        return;
    if (checkNow && test(client_.Property(device, property)))
        return;
    waiters_.append({nextWaiter_++, reply, device, property, std::move(test)});
}

void TIndiDriver::OnPropertyChanged(const QString& device, const QString& property)
{
    // A test may start new waits: work on the list as it stands.
    const QList<Waiter> waiters = waiters_;
    for (const Waiter& w : waiters) {
        if (!w.Reply || w.Reply->IsFinished() || w.Device != device || w.Property != property)
            continue;
        if (w.Test(client_.Property(device, property))) {
            for (Waiter& live : waiters_)
                if (live.Id == w.Id)
                    live.Reply = nullptr;
        }
    }
    waiters_.removeIf([](const Waiter& w) { return !w.Reply || w.Reply->IsFinished(); });
}

void TIndiDriver::OnClosed(const QString& reason)
{
    const QList<Waiter> waiters = std::exchange(waiters_, {});
    for (const Waiter& w : waiters)
        if (w.Reply)
            w.Reply->Fail(reason);
}

void TIndiDriver::OnBlob(const TIndiBlob& blob)
{
    if (kind_ != TDeviceKind::Camera || blob.Device != id_.DeviceName
        || blob.Property != QLatin1String("CCD1") || !exposing_)
        return;
    image_ = blob;
    imageReady_ = true;
    exposing_ = false;
}

void TIndiDriver::WhenOpen(TDeviceReply* reply, std::function<void()> next)
{
    if (client_.IsOpen()) {
        next();
        return;
    }
    if (LinkLost()) {
        reply->Fail(client_.CloseReason());
        return;
    }
    reply->FailAfter(Timeouts.ConnectMs,
                     QStringLiteral("The INDI server %1 did not answer within %2 s.")
                         .arg(id_.Address()).arg(Timeouts.ConnectMs / 1000.0));
    connect(&client_, &TIndiClient::opened, reply, std::move(next), Qt::SingleShotConnection);
    connect(&client_, &TIndiClient::closed, reply,
            [this, reply](const QString&) {
                reply->Fail(QStringLiteral("Orvane could not reach the INDI server %1: %2")
                                .arg(id_.Address(), client_.CloseReason()));
            },
            Qt::SingleShotConnection);
    client_.Open();
}

void TIndiDriver::WhenDefined(TDeviceReply* reply, const QString& device,
                              const QString& property,
                              std::function<void(const TIndiProperty&)> next)
{
    if (const TIndiProperty* p = client_.Property(device, property)) {
        next(*p);
        return;
    }
    reply->FailAfter(Timeouts.CallMs,
                     device == id_.DeviceName
                         ? Missing(property)
                         : QStringLiteral("The INDI device \"%1\" on %2 does not offer %3.")
                               .arg(device, id_.Address(), property));
    Watch(reply, device, property, false, [next](const TIndiProperty* p) {
        if (!p)
            return false;
        next(*p);
        return true;
    });
}

TDeviceReply* TIndiDriver::ReadNumber(const QString& property, const QString& element,
                                      std::function<QVariant(double)> convert)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, property);
    WhenOpen(reply, [this, reply, property, element, convert] {
        WhenDefined(reply, id_.DeviceName, property,
                    [this, reply, property, element, convert](const TIndiProperty& p) {
            bool ok = false;
            const double value = p.Number(element, &ok);
            if (!ok)
                reply->Fail(Missing(property + QLatin1Char('.') + element));
            else
                reply->Succeed(convert ? convert(value) : QVariant(value));
        });
    });
    return reply;
}

void TIndiDriver::ConnectDevice(TDeviceReply* reply, const QString& device,
                                std::function<void()> next)
{
    const QString noDevice = QStringLiteral("The INDI server %1 has no device \"%2\".")
                                 .arg(id_.Address(), device);
    if (!client_.Property(device, QStringLiteral("CONNECTION")))
        reply->FailAfter(Timeouts.ConnectMs, noDevice);
    Watch(reply, device, QStringLiteral("CONNECTION"), true,
          [this, reply, device, next](const TIndiProperty* p) {
        if (!p)
            return false;
        if (p->SwitchOn(QStringLiteral("CONNECT")) && p->State != TIndiState::Alert) {
            next();
            return true;
        }
        reply->FailAfter(Timeouts.ConnectMs,
                         QStringLiteral("The INDI device \"%1\" did not connect within %2 s.")
                             .arg(device).arg(Timeouts.ConnectMs / 1000.0));
        client_.SendSwitches(device, QStringLiteral("CONNECTION"),
                             {{QStringLiteral("CONNECT"), true},
                              {QStringLiteral("DISCONNECT"), false}});
        Watch(reply, device, QStringLiteral("CONNECTION"), false,
              [this, reply, device, next](const TIndiProperty* p) {
            if (!p)
                return false;
            if (p->State == TIndiState::Alert) {
                const QString message = client_.LastMessage(device);
                reply->Fail(message.isEmpty()
                                ? QStringLiteral("The INDI device \"%1\" could not connect.")
                                      .arg(device)
                                : message);
                return true;
            }
            if (p->State == TIndiState::Ok && p->SwitchOn(QStringLiteral("CONNECT"))) {
                next();
                return true;
            }
            return false;
        });
        return true;
    });
}

void TIndiDriver::PrepareCamera()
{
    const QString dev = id_.DeviceName;
    // The image comes to this client, as a plain FITS file.
    client_.EnableBlob(dev);
    if (client_.Property(dev, QStringLiteral("UPLOAD_MODE")))
        client_.SendSwitches(dev, QStringLiteral("UPLOAD_MODE"),
                             {{QStringLiteral("UPLOAD_CLIENT"), true}});
    if (client_.Property(dev, QStringLiteral("CCD_TRANSFER_FORMAT")))
        client_.SendSwitches(dev, QStringLiteral("CCD_TRANSFER_FORMAT"),
                             {{QStringLiteral("FORMAT_FITS"), true}});
    if (client_.Property(dev, QStringLiteral("CCD_COMPRESSION")))
        client_.SendSwitches(dev, QStringLiteral("CCD_COMPRESSION"),
                             {{QStringLiteral("INDI_DISABLED"), true}});
}

QString TIndiDriver::FilterDevice() const
{
    const TIndiProperty* active =
        client_.Property(id_.DeviceName, QStringLiteral("ACTIVE_DEVICES"));
    const QString named = active ? active->Text(QStringLiteral("ACTIVE_FILTER")).trimmed()
                                 : QString();
    if (!named.isEmpty() && client_.Devices().contains(named))
        return named;
    return id_.DeviceName;
}

TDeviceReply* TIndiDriver::SetNumbers(const QString& device, const QString& property,
                                      const QList<QPair<QString, double>>& values,
                                      int timeoutMs)
{
    TDeviceReply* reply = NewReply(timeoutMs, property);
    WhenOpen(reply, [this, reply, device, property, values, timeoutMs] {
        WhenDefined(reply, device, property, [=, this](const TIndiProperty& current) {
            // A vector is sent whole: elements not given keep their present values.
            QList<QPair<QString, double>> all;
            for (const TIndiElement& e : current.Elements) {
                double v = 0;
                ParseIndiNumber(e.Value, v);
                for (const auto& [name, value] : values)
                    if (name == e.Name)
                        v = value;
                all.append({e.Name, v});
            }
            reply->FailAfter(timeoutMs, QStringLiteral("The INDI device \"%1\" did not set %2 "
                                                       "within %3 s.")
                                            .arg(device, property).arg(timeoutMs / 1000.0));
            client_.SendNumbers(device, property, all);
            Watch(reply, device, property, false, [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    const QString message = client_.LastMessage(device);
                    reply->Fail(message.isEmpty()
                                    ? QStringLiteral("The INDI device \"%1\" refused %2.")
                                          .arg(device, property)
                                    : message);
                    return true;
                }
                if (p->State == TIndiState::Busy)
                    return false;
                for (const auto& [name, value] : values)
                    if (!near(p->Number(name), value, 1e-6 + std::abs(value) * 1e-9))
                        return false;
                reply->Succeed();
                return true;
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiDriver::MoveOrSync(bool sync, double raHours, double dec)
{
    const QString what = sync ? QStringLiteral("SyncToCoordinates")
                              : QStringLiteral("SlewToCoordinatesAsync");
    TDeviceReply* reply = NewReply(Timeouts.CallMs, what);
    WhenOpen(reply, [=, this] {
        WhenDefined(reply, id_.DeviceName, kEquatorial, [=, this](const TIndiProperty&) {
            const QString dev = id_.DeviceName;
            if (client_.Property(dev, QStringLiteral("ON_COORD_SET")))
                client_.SendSwitches(dev, QStringLiteral("ON_COORD_SET"),
                                     {{sync ? QStringLiteral("SYNC") : QStringLiteral("TRACK"),
                                       true}});
            client_.SendNumbers(dev, kEquatorial,
                                {{QStringLiteral("RA"), raHours}, {QStringLiteral("DEC"), dec}});
            Watch(reply, dev, kEquatorial, false, [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    const QString message = client_.LastMessage(dev);
                    reply->Fail(message.isEmpty()
                                    ? QStringLiteral("The INDI mount \"%1\" refused %2.")
                                          .arg(dev, what)
                                    : message);
                    return true;
                }
                const bool there = near(p->Number(QStringLiteral("RA")), raHours, 1e-3)
                    && near(p->Number(QStringLiteral("DEC")), dec, 1e-2);
                if (sync) {
                    if (p->State != TIndiState::Ok || !there)
                        return false;
                    // Later coordinates sent by anyone should move the mount again.
                    if (client_.Property(dev, QStringLiteral("ON_COORD_SET")))
                        client_.SendSwitches(dev, QStringLiteral("ON_COORD_SET"),
                                             {{QStringLiteral("TRACK"), true}});
                    reply->Succeed();
                    return true;
                }
                if (p->State == TIndiState::Busy || there) {
                    reply->Succeed();
                    return true;
                }
                return false;
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiDriver::StartExposure(double seconds, bool light)
{
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("StartExposure"));
    const QString dev = id_.DeviceName;
    auto expose = [=, this] {
        WhenDefined(reply, dev, QStringLiteral("CCD_EXPOSURE"), [=, this](const TIndiProperty&) {
            if (client_.Property(dev, QStringLiteral("CCD_FRAME_TYPE")))
                client_.SendSwitches(dev, QStringLiteral("CCD_FRAME_TYPE"),
                                     {{light ? QStringLiteral("FRAME_LIGHT")
                                             : QStringLiteral("FRAME_DARK"),
                                       true}});
            exposing_ = true;
            imageReady_ = false;
            image_ = TIndiBlob();
            client_.SendNumbers(dev, QStringLiteral("CCD_EXPOSURE"),
                                {{QStringLiteral("CCD_EXPOSURE_VALUE"), seconds}});
            Watch(reply, dev, QStringLiteral("CCD_EXPOSURE"), false,
                  [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert) {
                    exposing_ = false;
                    const QString message = client_.LastMessage(dev);
                    reply->Fail(message.isEmpty()
                                    ? QStringLiteral("The INDI camera \"%1\" refused the "
                                                     "exposure.").arg(dev)
                                    : message);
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
        WhenDefined(reply, dev, QStringLiteral("CCD_BINNING"), [=, this](const TIndiProperty& b) {
            const int binX = std::max(1, int(std::lround(b.Number(QStringLiteral("HOR_BIN")))));
            const int binY = std::max(1, int(std::lround(b.Number(QStringLiteral("VER_BIN")))));
            TDeviceReply* frame =
                SetNumbers(dev, QStringLiteral("CCD_FRAME"),
                           {{QStringLiteral("X"), double(startX_ * binX)},
                            {QStringLiteral("Y"), double(startY_ * binY)},
                            {QStringLiteral("WIDTH"), double(numX_ * binX)},
                            {QStringLiteral("HEIGHT"), double(numY_ * binY)}},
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

TDeviceReply* TIndiDriver::AbortExposure()
{
    exposing_ = false;
    imageReady_ = false;
    TDeviceReply* reply = NewReply(Timeouts.CallMs, QStringLiteral("AbortExposure"));
    const QString dev = id_.DeviceName;
    WhenOpen(reply, [=, this] {
        WhenDefined(reply, dev, QStringLiteral("CCD_ABORT_EXPOSURE"),
                    [=, this](const TIndiProperty&) {
            client_.SendSwitches(dev, QStringLiteral("CCD_ABORT_EXPOSURE"),
                                 {{QStringLiteral("ABORT"), true}});
            Watch(reply, dev, QStringLiteral("CCD_ABORT_EXPOSURE"), false,
                  [=, this](const TIndiProperty* p) {
                if (!p)
                    return false;
                if (p->State == TIndiState::Alert)
                    reply->Fail(client_.LastMessage(dev));
                else
                    reply->Succeed();
                return true;
            });
        });
    });
    return reply;
}

TDeviceReply* TIndiDriver::SaveImage(const QString& path)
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

TDeviceReply* TIndiDriver::Get(const QString& name)
{
    const QString dev = id_.DeviceName;
    auto toInt = [](double v) { return QVariant(int(std::lround(v))); };
    if (kind_ == TDeviceKind::Telescope) {
        if (name == QLatin1String("EquatorialSystem"))  // EQUATORIAL_EOD_COORD: the current epoch
            return SucceededReply(1);
        if (name == QLatin1String("RightAscension"))
            return ReadNumber(kEquatorial, QStringLiteral("RA"));
        if (name == QLatin1String("Declination"))
            return ReadNumber(kEquatorial, QStringLiteral("DEC"));
        if (name == QLatin1String("SiteLatitude"))
            return ReadNumber(QStringLiteral("GEOGRAPHIC_COORD"), QStringLiteral("LAT"));
        if (name == QLatin1String("SiteLongitude"))
            // INDI counts longitude 0..360 eastwards; the program's east-positive range is
            // -180..180.
            return ReadNumber(QStringLiteral("GEOGRAPHIC_COORD"), QStringLiteral("LONG"),
                              [](double v) { return QVariant(v > 180 ? v - 360 : v); });
        if (name == QLatin1String("Slewing") || name == QLatin1String("Tracking")) {
            TDeviceReply* reply = NewReply(Timeouts.CallMs, name);
            const bool slewing = name == QLatin1String("Slewing");
            WhenOpen(reply, [=, this] {
                WhenDefined(reply, dev,
                            slewing ? kEquatorial : QStringLiteral("TELESCOPE_TRACK_STATE"),
                            [=](const TIndiProperty& p) {
                    reply->Succeed(slewing ? p.State == TIndiState::Busy
                                           : p.SwitchOn(QStringLiteral("TRACK_ON")));
                });
            });
            return reply;
        }
    } else {
        if (name == QLatin1String("CameraXSize"))
            return ReadNumber(QStringLiteral("CCD_INFO"), QStringLiteral("CCD_MAX_X"), toInt);
        if (name == QLatin1String("CameraYSize"))
            return ReadNumber(QStringLiteral("CCD_INFO"), QStringLiteral("CCD_MAX_Y"), toInt);
        if (name == QLatin1String("PixelSizeX"))
            return ReadNumber(QStringLiteral("CCD_INFO"), QStringLiteral("CCD_PIXEL_SIZE_X"));
        if (name == QLatin1String("BinX"))
            return ReadNumber(QStringLiteral("CCD_BINNING"), QStringLiteral("HOR_BIN"), toInt);
        if (name == QLatin1String("BinY"))
            return ReadNumber(QStringLiteral("CCD_BINNING"), QStringLiteral("VER_BIN"), toInt);
        if (name == QLatin1String("NumX") || name == QLatin1String("NumY")
            || name == QLatin1String("StartX") || name == QLatin1String("StartY")) {
            if (frameSet_) {
                auto* reply = new TDeviceReply;
                reply->Succeed(name == QLatin1String("NumX")   ? numX_
                               : name == QLatin1String("NumY") ? numY_
                               : name == QLatin1String("StartX") ? startX_
                                                                 : startY_);
                return reply;
            }
            static const QMap<QString, QString> frameElements = {
                {QStringLiteral("NumX"), QStringLiteral("WIDTH")},
                {QStringLiteral("NumY"), QStringLiteral("HEIGHT")},
                {QStringLiteral("StartX"), QStringLiteral("X")},
                {QStringLiteral("StartY"), QStringLiteral("Y")}};
            return ReadNumber(QStringLiteral("CCD_FRAME"), frameElements.value(name), toInt);
        }
        if (name == QLatin1String("ImageReady") || name == QLatin1String("CameraStatus")) {
            const TIndiProperty* exposure =
                client_.Property(dev, QStringLiteral("CCD_EXPOSURE"));
            const bool alert = exposure && exposure->State == TIndiState::Alert;
            auto* reply = new TDeviceReply;
            if (name == QLatin1String("CameraStatus"))
                reply->Succeed(exposing_ && !alert ? 2 : alert ? 5 : 0);
            else if (alert && exposing_)
                reply->Fail(client_.LastMessage(dev).isEmpty()
                                ? QStringLiteral("The INDI camera \"%1\" reported a failed "
                                                 "exposure.").arg(dev)
                                : client_.LastMessage(dev));
            else if (LinkLost() && !imageReady_)
                reply->Fail(client_.CloseReason());
            else
                reply->Succeed(imageReady_);
            return reply;
        }
        if (name == QLatin1String("HasFilterWheel")) {
            TDeviceReply* reply = NewReply(Timeouts.CallMs, name);
            WhenOpen(reply, [=, this] {
                const QString wheel = FilterDevice();
                WhenDefined(reply, wheel, QStringLiteral("DRIVER_INFO"),
                            [=, this](const TIndiProperty& info) {
                    const int interfaces =
                        info.Text(QStringLiteral("DRIVER_INTERFACE")).trimmed().toInt();
                    reply->Succeed((interfaces & kFilterInterface) != 0
                                   || client_.Property(wheel, QStringLiteral("FILTER_SLOT")));
                });
            });
            return reply;
        }
        if (name == QLatin1String("FilterNames")) {
            TDeviceReply* reply = NewReply(Timeouts.ConnectMs, name);
            WhenOpen(reply, [=, this] {
                const QString wheel = FilterDevice();
                ConnectDevice(reply, wheel, [=, this] {
                    WhenDefined(reply, wheel, QStringLiteral("FILTER_NAME"),
                                [=](const TIndiProperty& names) {
                        QStringList list;
                        for (const TIndiElement& e : names.Elements)
                            list.append(e.Value);
                        reply->Succeed(list);
                    });
                });
            });
            return reply;
        }
    }
    return FailedReply(QStringLiteral("Orvane cannot read %1 from the INDI device \"%2\".")
                           .arg(name, dev));
}

TDeviceReply* TIndiDriver::Set(const QString& name, const QVariant& value)
{
    const QString dev = id_.DeviceName;
    if (name == QLatin1String("Connected")) {
        TDeviceReply* reply = NewReply(Timeouts.ConnectMs, name);
        if (!value.toBool()) {
            // Nothing to do: the device stays connected on its server for other programs.
            reply->Succeed();
            return reply;
        }
        WhenOpen(reply, [=, this] {
            ConnectDevice(reply, dev, [=, this] {
                if (kind_ == TDeviceKind::Camera)
                    PrepareCamera();
                reply->Succeed(true);
            });
        });
        return reply;
    }
    if (kind_ == TDeviceKind::Telescope && name == QLatin1String("Tracking")) {
        TDeviceReply* reply = NewReply(Timeouts.CallMs, name);
        const bool on = value.toBool();
        WhenOpen(reply, [=, this] {
            WhenDefined(reply, dev, QStringLiteral("TELESCOPE_TRACK_STATE"),
                        [=, this](const TIndiProperty& current) {
                if (current.SwitchOn(QStringLiteral("TRACK_ON")) == on
                    && current.State != TIndiState::Alert) {
                    reply->Succeed();
                    return;
                }
                client_.SendSwitches(dev, QStringLiteral("TELESCOPE_TRACK_STATE"),
                                     {{QStringLiteral("TRACK_ON"), on},
                                      {QStringLiteral("TRACK_OFF"), !on}});
                Watch(reply, dev, QStringLiteral("TELESCOPE_TRACK_STATE"), false,
                      [=, this](const TIndiProperty* p) {
                    if (!p || p->State == TIndiState::Busy)
                        return false;
                    if (p->State == TIndiState::Alert
                        || p->SwitchOn(QStringLiteral("TRACK_ON")) != on)
                        reply->Fail(client_.LastMessage(dev).isEmpty()
                                        ? QStringLiteral("The INDI mount \"%1\" refused to "
                                                         "change tracking.").arg(dev)
                                        : client_.LastMessage(dev));
                    else
                        reply->Succeed();
                    return true;
                });
            });
        });
        return reply;
    }
    if (kind_ == TDeviceKind::Camera) {
        if (name == QLatin1String("BinX") || name == QLatin1String("BinY"))
            return SetNumbers(dev, QStringLiteral("CCD_BINNING"),
                              {{name == QLatin1String("BinX") ? QStringLiteral("HOR_BIN")
                                                              : QStringLiteral("VER_BIN"),
                                value.toDouble()}},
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
        if (name == QLatin1String("Filter")) {
            TDeviceReply* reply = NewReply(Timeouts.FilterMoveMs, name);
            const double slot = value.toInt() + 1;  // INDI counts filter slots from 1
            WhenOpen(reply, [=, this] {
                const QString wheel = FilterDevice();
                ConnectDevice(reply, wheel, [=, this] {
                    TDeviceReply* move =
                        SetNumbers(wheel, QStringLiteral("FILTER_SLOT"),
                                   {{QStringLiteral("FILTER_SLOT_VALUE"), slot}},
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
    }
    return FailedReply(QStringLiteral("Orvane cannot set %1 on the INDI device \"%2\".")
                           .arg(name, dev));
}

TDeviceReply* TIndiDriver::Call(const QString& method, const QVariantList& args)
{
    const QString dev = id_.DeviceName;
    if (kind_ == TDeviceKind::Telescope) {
        if ((method == QLatin1String("SlewToCoordinatesAsync")
             || method == QLatin1String("SyncToCoordinates"))
            && args.size() == 2)
            return MoveOrSync(method == QLatin1String("SyncToCoordinates"), args[0].toDouble(),
                              args[1].toDouble());
        if (method == QLatin1String("AbortSlew")) {
            TDeviceReply* reply = NewReply(Timeouts.CallMs, method);
            WhenOpen(reply, [=, this] {
                WhenDefined(reply, dev, QStringLiteral("TELESCOPE_ABORT_MOTION"),
                            [=, this](const TIndiProperty&) {
                    client_.SendSwitches(dev, QStringLiteral("TELESCOPE_ABORT_MOTION"),
                                         {{QStringLiteral("ABORT"), true}});
                    Watch(reply, dev, QStringLiteral("TELESCOPE_ABORT_MOTION"), false,
                          [=, this](const TIndiProperty* p) {
                        if (!p)
                            return false;
                        if (p->State == TIndiState::Alert)
                            reply->Fail(client_.LastMessage(dev));
                        else
                            reply->Succeed();
                        return true;
                    });
                });
            });
            return reply;
        }
    } else {
        if (method == QLatin1String("StartExposure") && args.size() == 2)
            return StartExposure(args[0].toDouble(), args[1].toBool());
        if (method == QLatin1String("AbortExposure"))
            return AbortExposure();
        if (method == QLatin1String("SaveImage") && args.size() == 1)
            return SaveImage(args[0].toString());
    }
    return FailedReply(QStringLiteral("Orvane cannot call %1 on the INDI device \"%2\".")
                           .arg(method, dev));
}
