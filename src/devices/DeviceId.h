#pragma once
// Device identifiers: the text stored in the Mount and AscomCamera settings names the
// driver behind a mount or camera.
//
//   indi://host:port/Device Name        a device of an INDI server (port 7624 when left out)
//   alpaca://host:port/telescope/0      an ASCOM Alpaca device (type and device number)
//   alpaca://host:port/camera/0
//
// The device name may hold blanks as they are or percent-encoded.
#include <QString>

#include "platform/Result.h"

enum class TDeviceScheme { None, Indi, Alpaca };

struct TDeviceId {
    TDeviceScheme Scheme = TDeviceScheme::None;
    QString Host;
    int Port = 0;
    QString DeviceName;   // INDI device name
    QString DeviceType;   // Alpaca device type, lower case ("telescope", "camera", ...)
    int DeviceNumber = 0; // Alpaca device number

    // The identifier written back as text (device name not encoded).
    QString ToString() const;
    // "host:port"
    QString Address() const;
};

constexpr int IndiDefaultPort = 7624;

// Reads an identifier; a failure's text names the forms that are understood.
TExpected<TDeviceId> ParseDeviceId(const QString& text);

QString IndiDeviceId(const QString& host, int port, const QString& deviceName);
QString AlpacaDeviceId(const QString& host, int port, const QString& type, int number);

// What a device is called where the user reads it: "INDI camera" or "Alpaca mount" by the
// identifier's scheme, "INDI or Alpaca camera" while none is chosen.
QString DeviceKindName(const QString& identifier, const QString& kind);
