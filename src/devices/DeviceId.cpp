/*
 * Turns device identifier text into a TDeviceId and back. ParseDeviceId takes the scheme from
 * before "://" and cuts the rest at the first slash into an authority and a path. splitAuthority
 * reads the authority, and the path is read by scheme: a percent-decoded INDI device name, or an
 * Alpaca type and number. IndiDeviceId and AlpacaDeviceId, which ToString uses, go through
 * hostText, so an IPv6 host is written in brackets and the port's colon stays unambiguous. Every
 * parse failure ends with the same text naming the accepted forms.
 */
#include "devices/DeviceId.h"

#include <QUrl>

namespace {
QString formsText()
{
    return QStringLiteral("Device identifiers look like indi://host:port/Device Name or "
                          "alpaca://host:port/telescope/0.");
}

// host[:port] of an authority; IPv6 addresses in brackets.
bool splitAuthority(const QString& authority, int defaultPort, QString& host, int& port)
{
    QString rest = authority;
    port = defaultPort;
    // A bracketed host runs up to ']', so the colons of an IPv6 address are not taken for the port
    // separator. "[::1]" alone keeps defaultPort, "[::1]:7624" reads port 7624, and any other text
    // after ']' fails.
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        host = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (rest.isEmpty())
            return !host.isEmpty() && port > 0;
        if (!rest.startsWith(QLatin1Char(':')))
            return false;
        rest = rest.mid(1);
    } else {
        // The last colon separates the port, so "host:7624" splits into "host" and "7624". With no
        // colon the host is the whole authority and the default port applies.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        rest = colon < 0 ? QString() : rest.mid(colon + 1);
        if (colon < 0)
            return !host.isEmpty() && port > 0;
    }
    bool ok = false;
    // An empty or non-numeric port, as in "host:", fails here, as do 0 and anything above 65535.
    port = rest.toInt(&ok);
    return ok && port > 0 && port < 65536 && !host.isEmpty();
}

QString hostText(const QString& host)
{
    // Any colon marks an IPv6 address, which is put in brackets so that splitAuthority finds the
    // port's colon after ']'.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}
}  // namespace

QString TDeviceId::Address() const
{
    return hostText(Host) + QLatin1Char(':') + QString::number(Port);
}

QString TDeviceId::ToString() const
{
    switch (Scheme) {
    case TDeviceScheme::Indi: return IndiDeviceId(Host, Port, DeviceName);
    case TDeviceScheme::Alpaca: return AlpacaDeviceId(Host, Port, DeviceType, DeviceNumber);
    // TDeviceScheme::None, the default of a fresh TDeviceId, gives an empty text.
    default: return {};
    }
}

QString IndiDeviceId(const QString& host, int port, const QString& deviceName)
{
    return QStringLiteral("indi://") + hostText(host) + QLatin1Char(':') + QString::number(port)
        + QLatin1Char('/') + deviceName;
}

QString AlpacaDeviceId(const QString& host, int port, const QString& type, int number)
{
    // The type is lower-cased like the parsed DeviceType, so the types "Telescope" and "telescope"
    // give the same identifier.
    return QStringLiteral("alpaca://") + hostText(host) + QLatin1Char(':')
        + QString::number(port) + QLatin1Char('/') + type.toLower() + QLatin1Char('/')
        + QString::number(number);
}

TExpected<TDeviceId> ParseDeviceId(const QString& text)
{
    using TParsed = TExpected<TDeviceId>;
    TDeviceId id;
    const QString trimmed = text.trimmed();
    // schemeEnd <= 0 rejects both a text without "://" (index -1) and an empty scheme such as
    // "://host" (index 0).
    const int schemeEnd = trimmed.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0)
        return TParsed::Failure(QStringLiteral("\"%1\" is not a device identifier. ").arg(text)
                                + formsText());
    const QString scheme = trimmed.left(schemeEnd).toLower();
    const QString rest = trimmed.mid(schemeEnd + 3);
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    if (scheme == QLatin1String("indi")) {
        id.Scheme = TDeviceScheme::Indi;
        if (!splitAuthority(authority, IndiDefaultPort, id.Host, id.Port))
            return TParsed::Failure(
                QStringLiteral("\"%1\": the INDI server address is not host:port. ").arg(text)
                + formsText());
        // Percent-decoding makes "My%20Scope" and "My Scope" name the same device. Everything
        // after the first slash is the name, further slashes included.
        id.DeviceName = QUrl::fromPercentEncoding(path.toUtf8()).trimmed();
        if (id.DeviceName.isEmpty())
            return TParsed::Failure(QStringLiteral("\"%1\" names no INDI device. ").arg(text)
                                    + formsText());
        return id;
    }
    if (scheme == QLatin1String("alpaca")) {
        id.Scheme = TDeviceScheme::Alpaca;
        // The default port 0 makes the port mandatory for Alpaca, unlike INDI's IndiDefaultPort.
        if (!splitAuthority(authority, 0, id.Host, id.Port))
            return TParsed::Failure(
                QStringLiteral("\"%1\": the Alpaca server address is not host:port. ").arg(text)
                + formsText());
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        bool ok = false;
        // Exactly two path parts are needed, as in "camera/0"; "camera" or "camera/0/x" leave ok
        // false and fail. SkipEmptyParts lets "camera//0" count as two parts.
        const int number = parts.size() == 2 ? parts[1].toInt(&ok) : -1;
        if (!ok || number < 0 || parts[0].isEmpty())
            return TParsed::Failure(
                QStringLiteral("\"%1\" names no Alpaca device type and number. ").arg(text)
                + formsText());
        id.DeviceType = parts[0].toLower();
        id.DeviceNumber = number;
        return id;
    }
    return TParsed::Failure(
        QStringLiteral("\"%1\": Orvane knows no devices of the kind \"%2\". ").arg(text, scheme)
        + formsText());
}

QString DeviceKindName(const QString& identifier, const QString& kind)
{
    // section(..., 0, 0) is the text before the first "://", or the whole text when there is none.
    // The contains checks keep a bare "indi" without "://" from counting as the INDI scheme.
    const QString scheme = identifier.trimmed().section(QLatin1String("://"), 0, 0).toLower();
    if (identifier.contains(QLatin1String("://")) && scheme == QLatin1String("indi"))
        return QStringLiteral("INDI ") + kind;
    if (identifier.contains(QLatin1String("://")) && scheme == QLatin1String("alpaca"))
        return QStringLiteral("Alpaca ") + kind;
    return QStringLiteral("INDI or Alpaca ") + kind;
}
