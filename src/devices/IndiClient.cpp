/*
 * Keeps one TCP link to an INDI server and turns its XML stream into a table of properties keyed
 * by device and name. Bytes from the socket, or handed straight to ReadServerData, feed one
 * QXmlStreamReader that Open primes with a wrapping element, so depth 2 is a message and depth 3
 * one of its elements. HandleStart fills the parse state and HandleEnd commits it: definitions
 * replace a property, updates change its state and known values, delProperty removes, and BLOB
 * elements queue images emitted after the round. Fail and Close set closed_, after which the read
 * loop returns and Send writes nothing.
 */
#include "devices/IndiClient.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>

namespace {
// Any state text other than Ok, Busy or Alert, including an absent attribute, counts as Idle.
TIndiState stateFromText(QStringView text)
{
    if (text == u"Ok")
        return TIndiState::Ok;
    if (text == u"Busy")
        return TIndiState::Busy;
    if (text == u"Alert")
        return TIndiState::Alert;
    return TIndiState::Idle;
}

// "defNumberVector" -> "Number"; "setBLOBVector" -> "BLOB"
QString vectorType(const QString& tag, int prefixLength)
{
    // Cuts off the prefix and the trailing "Vector": for "setNumberVector" (15 characters) with
    // prefixLength 3 this is mid(3, 15-3-6 = 6), giving "Number". The caller checks that the tag
    // ends with "Vector" first.
    return tag.mid(prefixLength, tag.size() - prefixLength - int(strlen("Vector")));
}

QString escaped(const QString& text)
{
    // Uses QXmlStreamWriter's character escaping so markup characters in the text cannot end the
    // element early.
    QString out;
    QXmlStreamWriter writer(&out);
    writer.writeCharacters(text);
    return out;
}

QString attributeText(const QString& text)
{
    // Also turns any remaining double quote into &quot; so the text can sit inside a double-quoted
    // attribute.
    return escaped(text).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}
}  // namespace

bool ParseIndiNumber(const QString& text, double& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    // A plain decimal is tried first; a parse that yields inf or nan fails here without trying
    // sexagesimal.
    value = t.toDouble(&ok);
    if (ok)
        return std::isfinite(value);
    // Otherwise splits on runs of colons and whitespace into at most three parts: whole units,
    // minutes, seconds.
    const QStringList parts = t.split(QRegularExpression(QStringLiteral("[:\\s]+")),
                                      Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    // The sign comes from the first part alone and applies to the whole: "-12:30" gives 12, then
    // 30/60 = 0.5, so -12.5.
    const bool negative = parts[0].startsWith(QLatin1Char('-'));
    double result = 0;
    double unit = 1;
    for (const QString& part : parts) {
        // abs drops any sign a later part carries, and each part weighs a sixtieth of the one
        // before.
        const double v = std::abs(part.toDouble(&ok));
        if (!ok)
            return false;
        result += v * unit;
        unit /= 60;
    }
    value = negative ? -result : result;
    return true;
}

const TIndiElement* TIndiProperty::Element(const QString& name) const
{
    // Returns the first element with that name, as a pointer into Elements.
    for (const TIndiElement& e : Elements)
        if (e.Name == name)
            return &e;
    return nullptr;
}

double TIndiProperty::Number(const QString& name, bool* ok) const
{
    const TIndiElement* e = Element(name);
    double value = 0;
    // A missing element and unparsable text both give 0 with *ok false, so a caller passing no ok
    // cannot tell 0 from failure.
    const bool good = e && ParseIndiNumber(e->Value, value);
    if (ok)
        *ok = good;
    return good ? value : 0;
}

bool TIndiProperty::SwitchOn(const QString& name) const
{
    const TIndiElement* e = Element(name);
    // Only "On", ignoring surrounding blanks, counts; "Off", any other text or a missing element
    // give false.
    return e && e->Value.trimmed() == QLatin1String("On");
}

QString TIndiProperty::Text(const QString& name) const
{
    const TIndiElement* e = Element(name);
    return e ? e->Value : QString();
}

TIndiClient::TIndiClient(const QString& host, int port, QObject* parent)
    : QObject(parent), host_(host), port_(port)
{
    // Socket signals drive the state: connected sets open_ and emits opened, data goes to
    // OnReadyRead, and an error or disconnect ends in Fail, which acts on the first of them only.
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        open_ = true;
        emit opened();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &TIndiClient::OnReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            Fail(QStringLiteral("The INDI server %1 closed the connection.").arg(Address()));
        else
            Fail(QStringLiteral("INDI server %1: %2").arg(Address(), socket_.errorString()));
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        Fail(QStringLiteral("The INDI server %1 closed the connection.").arg(Address()));
    });
}

TIndiClient::~TIndiClient()
{
    // Detached first so abort's socket signals no longer reach Fail and no closed signal is
    // emitted while the object is destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

QString TIndiClient::Address() const
{
    return host_ + QLatin1Char(':') + QString::number(port_);
}

void TIndiClient::Open()
{
    // Does nothing while a connection is up or being made.
    if (open_ || socket_.state() != QAbstractSocket::UnconnectedState)
        return;
    closed_ = false;
    closeReason_.clear();
    reader_.clear();
    // The server sends a stream of top-level elements; one wrapping element makes it a
    // document the reader accepts.
    reader_.addData(QByteArrayLiteral("<indi>"));
    // Restarts at 0 so the wrapping element fed above counts as depth 1 and server messages as
    // depth 2.
    depth_ = 0;
    socket_.connectToHost(host_, quint16(port_));
}

void TIndiClient::Close()
{
    // Unlike Fail, Close detaches the socket's signals and emits no closed signal; an earlier
    // failure's reason is kept because the reason is set only if the link had not already ended.
    socket_.disconnect(this);
    socket_.abort();
    if (!closed_) {
        open_ = false;
        closed_ = true;
        closeReason_ = QStringLiteral("The connection to the INDI server %1 was closed.")
                           .arg(Address());
    }
}

void TIndiClient::Fail(const QString& reason)
{
    if (closed_)
        return;
    open_ = false;
    // closed_ is set before abort, so a disconnected signal raised by abort re-enters Fail and
    // returns at once, and closed(reason) is emitted once.
    closed_ = true;
    closeReason_ = reason;
    socket_.abort();
    emit closed(reason);
}

void TIndiClient::Send(const QByteArray& xml)
{
    // Writes only while connected; anything sent before opened or after closing is dropped
    // silently.
    if (open_)
        socket_.write(xml);
}

void TIndiClient::GetProperties(const QString& device)
{
    QString xml = QStringLiteral("<getProperties version=\"1.7\"");
    // Without a device the request asks for the properties of every device.
    if (!device.isEmpty())
        xml += QStringLiteral(" device=\"%1\"").arg(attributeText(device));
    Send((xml + QStringLiteral("/>\n")).toUtf8());
}

void TIndiClient::EnableBlob(const QString& device, const QString& mode)
{
    Send(QStringLiteral("<enableBLOB device=\"%1\">%2</enableBLOB>\n")
             .arg(attributeText(device), escaped(mode)).toUtf8());
}

void TIndiClient::SendNumbers(const QString& device, const QString& property,
                              const QList<QPair<QString, double>>& values)
{
    QString xml = QStringLiteral("<newNumberVector device=\"%1\" name=\"%2\">\n")
                      .arg(attributeText(device), attributeText(property));
    for (const auto& [name, value] : values)
        xml += QStringLiteral("  <oneNumber name=\"%1\">%2</oneNumber>\n")
                   .arg(attributeText(name), QString::number(value, 'g', 15));
    xml += QStringLiteral("</newNumberVector>\n");
    Send(xml.toUtf8());
}

void TIndiClient::SendSwitches(const QString& device, const QString& property,
                               const QList<QPair<QString, bool>>& values)
{
    QString xml = QStringLiteral("<newSwitchVector device=\"%1\" name=\"%2\">\n")
                      .arg(attributeText(device), attributeText(property));
    for (const auto& [name, on] : values)
        xml += QStringLiteral("  <oneSwitch name=\"%1\">%2</oneSwitch>\n")
                   .arg(attributeText(name), on ? QStringLiteral("On") : QStringLiteral("Off"));
    xml += QStringLiteral("</newSwitchVector>\n");
    Send(xml.toUtf8());
}

const TIndiProperty* TIndiClient::Property(const QString& device, const QString& name) const
{
    auto it = properties_.constFind({device, name});
    // The pointer points into properties_: a later delProperty can remove what it points at, and a
    // redefinition replaces its contents.
    return it == properties_.constEnd() ? nullptr : &it.value();
}

void TIndiClient::OnReadyRead()
{
    ReadServerData(socket_.readAll());
}

void TIndiClient::ReadServerData(const QByteArray& data)
{
    // Data may end anywhere, even mid-tag or mid-base64; the reader keeps the partial token,
    // reports PrematureEndOfDocumentError and carries on with the next call.
    reader_.addData(data);
    while (!reader_.atEnd()) {
        switch (reader_.readNext()) {
        case QXmlStreamReader::StartElement:
            // depth_ rises before HandleStart and falls after HandleEnd, so both see the depth of
            // the element itself: 2 for setNumberVector, 3 for its oneNumber.
            ++depth_;
            HandleStart();
            break;
        case QXmlStreamReader::EndElement:
            HandleEnd();
            --depth_;
            break;
        case QXmlStreamReader::Characters:
            // Only text inside a message's elements is gathered; whitespace between messages is
            // ignored.
            if (depth_ >= 3)
                text_ += reader_.text();
            break;
        default:
            break;
        }
        // If a slot reacting to a signal emitted above closed the client, reading stops at once
        // and queued blobs stay in blobs_.
        if (closed_)
            return;
    }
    // Running out of data is expected mid-stream; any other reader error ends the connection.
    if (reader_.hasError() && reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        Fail(QStringLiteral("The INDI server %1 sent malformed XML: %2")
                 .arg(Address(), reader_.errorString()));
    // Everything delivered in this round (images last, after the property updates).
    const QList<TIndiBlob> blobs = std::exchange(blobs_, {});
    for (const TIndiBlob& blob : blobs)
        emit blobReceived(blob);
}

void TIndiClient::HandleStart()
{
    const QXmlStreamAttributes attributes = reader_.attributes();
    // A message starts a fresh property from its attributes; a message attribute with a device
    // becomes that device's last message, even on tags that are not properties.
    if (depth_ == 2) {
        topTag_ = reader_.name().toString();
        const QString device = attributes.value(QLatin1String("device")).toString();
        const QString message = attributes.value(QLatin1String("message")).toString();
        if (!message.isEmpty() && !device.isEmpty())
            lastMessage_[device] = message;
        current_ = TIndiProperty();
        current_.Device = device;
        current_.Name = attributes.value(QLatin1String("name")).toString();
        current_.Label = attributes.value(QLatin1String("label")).toString();
        current_.State = stateFromText(attributes.value(QLatin1String("state")));
        // def* tags define or redefine a property; other tags only update one already known.
        currentIsDefinition_ = topTag_.startsWith(QLatin1String("def"));
        // message and other non-vector tags keep an empty Type, which makes HandleEnd ignore them.
        if (topTag_.endsWith(QLatin1String("Vector")))
            current_.Type = vectorType(topTag_, 3);
        return;
    }
    if (depth_ == 3) {
        element_ = TIndiElement();
        element_.Name = attributes.value(QLatin1String("name")).toString();
        element_.Label = attributes.value(QLatin1String("label")).toString();
        // Kept apart from the element because only BLOBs use it.
        elementFormat_ = attributes.value(QLatin1String("format")).toString();
        text_.clear();
    }
}

void TIndiClient::HandleEnd()
{
    if (depth_ == 3) {
        // BLOB elements become queued images instead of element values, so a setBLOBVector updates
        // only the state; a payload that decodes to nothing is dropped.
        if (topTag_ == QLatin1String("setBLOBVector")) {
            TIndiBlob blob{current_.Device, current_.Name, element_.Name, elementFormat_,
                           QByteArray::fromBase64(text_.toLatin1())};
            if (!blob.Data.isEmpty())
                blobs_.append(blob);
            text_.clear();
            return;
        }
        // Values are trimmed, so "  12.5\n" is stored as "12.5".
        element_.Value = text_.trimmed();
        text_.clear();
        current_.Elements.append(element_);
        return;
    }
    if (depth_ != 2)
        return;
    const QString device = current_.Device;
    const QString name = current_.Name;
    if (topTag_ == QLatin1String("delProperty")) {
        // delProperty without a name deletes every property of the device, and propertyDeleted
        // then carries an empty name.
        if (name.isEmpty()) {
            for (auto it = properties_.begin(); it != properties_.end();) {
                if (it.key().first == device)
                    it = properties_.erase(it);
                else
                    ++it;
            }
        } else {
            properties_.remove({device, name});
        }
        emit propertyDeleted(device, name);
        return;
    }
    // Messages and messages without a device, name or vector type change no property and emit
    // nothing.
    if (topTag_ == QLatin1String("message") || device.isEmpty() || name.isEmpty()
        || current_.Type.isEmpty())
        return;
    const QPair<QString, QString> key{device, name};
    // A definition replaces the whole property, elements included; a device's first definition
    // appends it to devices_.
    if (currentIsDefinition_) {
        if (!devices_.contains(device))
            devices_.append(device);
        properties_[key] = current_;
    } else {
        auto it = properties_.find(key);
        if (it == properties_.end())
            return;  // an update of a property never defined: nothing to update
        // An update copies the state and, by name, the values of elements the property already
        // has; unknown element names are ignored, and label and type keep their defined values.
        it->State = current_.State;
        for (const TIndiElement& e : std::as_const(current_.Elements)) {
            for (TIndiElement& known : it->Elements)
                if (known.Name == e.Name)
                    known.Value = e.Value;
        }
    }
    // Emitted after the map changes, for definitions and updates alike, so slots read the new
    // values through Property.
    emit propertyChanged(device, name);
}
