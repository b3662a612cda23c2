/*
 * Reads an API request from whatever body the client sent, and turns an upload's options into
 * solve hints. ParseNovaRequest picks the body's form from its content type. It splits multipart
 * bodies with multipartParts and readPart, decodes urlencoded pairs with formValue, and hands each
 * candidate request-json text to takeJson, trying the address query last. NovaHintsOf reads
 * numbers through NovaNumber and converts scales with arcsecPerPixel, stopping at the first
 * unusable option.
 */
#include "webapi/NovaRequest.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

struct TPart {
    QByteArray Name;
    QByteArray FileName;
    bool HasFileName = false;
    QByteArray Data;
};

// The value of a parameter of a header ("boundary", "name", "filename"), quotes removed.
QByteArray headerParameter(const QByteArray& header, const QByteArray& parameter)
{
    // Only the header's side is lower-cased before comparing, so parameter must be passed in lower
    // case; for form-data; name="file" and "name" the result is file.
    const QList<QByteArray> pieces = header.split(';');
    for (const QByteArray& piece : pieces) {
        const QByteArray p = piece.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != parameter)
            continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Tells filename="" (present but empty) from no filename at all, which headerParameter cannot,
// since both give an empty value.
bool hasParameter(const QByteArray& header, const QByteArray& parameter)
{
    for (const QByteArray& piece : header.split(';')) {
        const QByteArray p = piece.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq >= 0 && p.left(eq).trimmed().toLower() == parameter)
            return true;
    }
    return false;
}

// One part between two delimiters: its headers, a blank line, its data.
bool readPart(QByteArray block, TPart& part)
{
    // The line end after the delimiter, and the one before the next delimiter, belong to
    // the delimiters.
    if (block.startsWith("\r\n"))
        block.remove(0, 2);
    else if (block.startsWith('\n'))
        block.remove(0, 1);
    if (block.endsWith("\r\n"))
        block.chop(2);
    else if (block.endsWith('\n'))
        block.chop(1);
    // The headers end at the first blank line, CRLF or bare LF, whichever comes first; skip is
    // that blank line's length, so the data starts right after it, and a part with no blank line
    // is dropped.
    qsizetype end = block.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    const qsizetype lfEnd = block.indexOf("\n\n");
    if (end < 0 || (lfEnd >= 0 && lfEnd < end)) {
        end = lfEnd;
        skip = 2;
    }
    if (end < 0)
        return false;
    const QList<QByteArray> headers = block.left(end).split('\n');
    for (const QByteArray& line : headers) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-disposition")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        part.Name = headerParameter(value, "name");
        part.HasFileName = hasParameter(value, "filename");
        part.FileName = headerParameter(value, "filename");
    }
    part.Data = block.mid(end + skip);
    return true;
}

QList<TPart> multipartParts(const QByteArray& contentType, const QByteArray& body)
{
    QByteArray boundary = headerParameter(contentType, "boundary");
    // A client that left the boundary out of the header still opens the body with it.
    if (boundary.isEmpty() && body.startsWith("--")) {
        const qsizetype eol = body.indexOf('\n');
        // The boundary is the first line without its leading dashes; trimmed drops a CR, so
        // "--abc\r\n" gives abc.
        boundary = body.mid(2, eol < 0 ? -1 : eol - 2).trimmed();
    }
    QList<TPart> parts;
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right after a delimiter close the body; without a closing delimiter the loop
        // ends when no further delimiter is found, and the last part runs to the end of the body.
        if (body.mid(start, 2) == "--")
            break;  // the closing delimiter
        qsizetype next = body.indexOf(delimiter, start);
        TPart part;
        if (readPart(body.mid(start, next < 0 ? -1 : next - start), part))
            parts.append(part);
        at = next;
    }
    return parts;
}

void takeJson(const QByteArray& text, TNovaRequest& request)
{
    // HasJson is set even when parsing fails, so a broken request-json is reported through
    // JsonError and no later source replaces it.
    request.HasJson = true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        request.JsonError = "failed to parse JSON: " + error.errorString();
    else if (!document.isObject())
        request.JsonError = QStringLiteral("request-json is not a JSON object");
    else
        request.Json = document.object();
}

// x-www-form-urlencoded: '+' is a blank, then percent-decoding.
QString formValue(const QByteArray& encoded)
{
    QByteArray text = encoded;
    // Plus signs become blanks before percent-decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c".
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

}  // namespace

TNovaRequest ParseNovaRequest(const QByteArray& contentType, const QByteArray& body, const QUrlQuery& query)
{
    TNovaRequest request;
    // Only the media type before any parameter counts, compared in lower case; a body opening with
    // two dashes is read as multipart even without a content type.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    if (type == "multipart/form-data" || (type.isEmpty() && body.startsWith("--"))) {
        for (const TPart& part : multipartParts(contentType, body)) {
            // The first request-json part and the first file part win; a part counts as the file
            // when it is named file or carries any filename parameter.
            if (part.Name == "request-json" && !request.HasJson) {
                takeJson(part.Data, request);
            } else if (!request.HasFile && (part.Name == "file" || part.HasFileName)) {
                request.HasFile = true;
                request.File = part.Data;
                request.FileName = QString::fromUtf8(part.FileName);
            }
        }
    } else if (!body.isEmpty()) {
        for (const QByteArray& pair : body.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq >= 0 && formValue(pair.left(eq)) == QLatin1String("request-json")) {
                takeJson(formValue(pair.mid(eq + 1)).toUtf8(), request);
                break;
            }
        }
        // A client that posts the bare JSON object.
        if (!request.HasJson && body.trimmed().startsWith('{'))
            takeJson(body, request);
    }
    // The query is only a fallback: request-json found in the body takes precedence.
    if (!request.HasJson && query.hasQueryItem(QStringLiteral("request-json")))
        takeJson(query.queryItemValue(QStringLiteral("request-json"), QUrl::FullyDecoded).toUtf8(), request);
    return request;
}

bool NovaNumber(const QJsonValue& value, double& number)
{
    // Booleans, arrays and objects fail; a text is trimmed and read as a number, so " 2.5 " gives
    // 2.5. Infinite and NaN results are refused, and number is left unchanged on failure.
    bool ok = value.isDouble();
    double v = value.toDouble();
    if (value.isString())
        v = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    number = v;
    return true;
}

namespace {

// Arc seconds per pixel of a scale value in the client's units; 0 when it cannot be.
double arcsecPerPixel(const QString& units, double value, int imageWidth)
{
    // arcsecperpix needs no width; the other units divide the field by imageWidth, e.g. degwidth 1
    // over 3600 pixels gives 1 "/px, as does arcminwidth 30 over 1800 pixels.
    if (units == QLatin1String("arcsecperpix"))
        return value;
    if (imageWidth <= 0)
        return 0;
    if (units == QLatin1String("arcminwidth"))
        return value * 60.0 / imageWidth;
    if (units == QLatin1String("degwidth"))
        return value * 3600.0 / imageWidth;
    if (units == QLatin1String("focalmm")) {
        // The focal length of a lens in front of a 35 mm film frame (36 mm wide).
        if (value <= 0)
            return 0;
        // Half the 36 mm frame over the focal length gives half the field angle: 50 mm gives 2 x
        // atan(0.36), about 39.6 degrees, which over 6000 pixels is about 23.8 "/px.
        const double widthDeg = 2.0 * std::atan(18.0 / value) * 180.0 / M_PI;
        return widthDeg * 3600.0 / imageWidth;
    }
    return 0;
}

}  // namespace

TNovaHints NovaHintsOf(const QJsonObject& options, int imageWidth)
{
    TNovaHints hints;
    // A key counts as a number only when it is present and NovaNumber accepts it; given treats an
    // explicit null as absent.
    const auto number = [&options](const char* key, double& value) {
        return options.contains(QLatin1String(key)) && NovaNumber(options.value(QLatin1String(key)), value);
    };
    const auto given = [&options](const char* key) {
        const QJsonValue v = options.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    };
    double lower = 0, upper = 0, est = 0, err = 0;
    const bool hasBounds = number("scale_lower", lower) && number("scale_upper", upper);
    const bool hasEstimate = number("scale_est", est) && number("scale_err", err);
    QString type = options.value(QLatin1String("scale_type")).toString();
    if (type.isEmpty())
        type = hasEstimate && !hasBounds ? QStringLiteral("ev") : QStringLiteral("ul");
    const QString units = options.value(QLatin1String("scale_units")).toString(QStringLiteral("degwidth"));
    bool scaleGiven = false;
    if (type == QLatin1String("ev") && hasEstimate) {
        // scale_err is a percentage of the estimate.
        lower = est * (1 - err / 100.0);
        upper = est * (1 + err / 100.0);
        scaleGiven = true;
    } else if (type == QLatin1String("ul") && hasBounds) {
        scaleGiven = true;
    } else if (type != QLatin1String("ul") && type != QLatin1String("ev")) {
        hints.Problem = "scale_type \"" + type + "\" is not ul or ev";
        return hints;
    } else if (given("scale_lower") || given("scale_upper") || given("scale_est") || given("scale_err")) {
        hints.Problem = type == QLatin1String("ev") ? QStringLiteral("scale_est and scale_err must both be numbers")
                                                    : QStringLiteral("scale_lower and scale_upper must both be numbers");
        return hints;
    }
    if (scaleGiven) {
        static const QStringList known = {"arcsecperpix", "arcminwidth", "degwidth", "focalmm"};
        if (!known.contains(units)) {
            hints.Problem = "scale_units \"" + units + "\" is not one of " + known.join(QStringLiteral(", "));
            return hints;
        }
        double low = arcsecPerPixel(units, lower, imageWidth);
        double high = arcsecPerPixel(units, upper, imageWidth);
        if (low > high)
            std::swap(low, high);  // a longer focal length is a smaller scale
        // This also catches a 0 from arcsecPerPixel, for a width not above 0 or a focal length not
        // above 0, and equal bounds such as 10 .. 10; the negated comparisons reject NaN too.
        if (!(low > 0) || !(high > low)) {
            hints.Problem = QStringLiteral("the scale bounds %1 .. %2 %3 are not a range above 0")
                                .arg(lower).arg(upper).arg(units);
            return hints;
        }
        hints.ScaleLow = low;
        hints.ScaleHigh = high;
    }
    double ra = 0, dec = 0, radius = 0;
    const bool hasRa = number("center_ra", ra), hasDec = number("center_dec", dec), hasRadius = number("radius", radius);
    // A centre key given with an unusable value is a problem, but a centre with any of the three
    // keys absent simply gives no hint.
    if ((given("center_ra") && !hasRa) || (given("center_dec") && !hasDec) || (given("radius") && !hasRadius)) {
        hints.Problem = QStringLiteral("center_ra, center_dec and radius must be numbers");
        return hints;
    }
    if (hasRa && hasDec && hasRadius) {
        if (dec < -90 || dec > 90 || radius <= 0 || radius > 180) {
            hints.Problem = QStringLiteral("center_dec must lie within -90 .. 90 and radius within 0 .. 180 degrees");
            return hints;
        }
        hints.Near = true;
        // RA is brought into 0 .. 360: -30 gives 330 and 725 gives 5.
        hints.Ra = std::fmod(std::fmod(ra, 360.0) + 360.0, 360.0);
        hints.Dec = dec;
        hints.Radius = radius;
    }
    return hints;
}
