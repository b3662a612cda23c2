#pragma once
// What one request of an Astrometry.net web API client carries, whatever form it chose:
// a multipart/form-data body (request-json and the file), a urlencoded form with
// request-json, or request-json in the address's query. Clients differ and some are loose
// with multipart formatting (LF instead of CRLF, a quoted boundary, no closing delimiter),
// so the parser accepts what they send; it never takes a path or a name from the client.
//
// And the solve hints of an upload's options (scale_units, scale_type, scale_lower,
// scale_upper, scale_est, scale_err, center_ra, center_dec, radius), converted to what the
// solver takes: arc seconds per pixel and degrees. Pure functions.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QUrlQuery;

struct TNovaRequest {
    bool HasJson = false;     // request-json was there
    QJsonObject Json;         // ... and parsed to this object
    QString JsonError;        // request-json there but not a JSON object: why
    bool HasFile = false;     // a file part was there
    QByteArray File;
    QString FileName;         // the client's name for it: only reported back
};

TNovaRequest ParseNovaRequest(const QByteArray& contentType, const QByteArray& body, const QUrlQuery& query);

struct TNovaHints {
    double ScaleLow = 0;      // "/px; both 0: no scale given
    double ScaleHigh = 0;
    bool Near = false;        // centre and radius given
    double Ra = 0;            // degrees
    double Dec = 0;
    double Radius = 0;
    QString Problem;          // an option given with a value that cannot be used
};

// imageWidth: pixels, needed for the field-width units (0: unknown, and such a scale is a
// problem).
TNovaHints NovaHintsOf(const QJsonObject& options, int imageWidth);

// A JSON value that is a number or a text holding one; false when it is neither.
bool NovaNumber(const QJsonValue& value, double& number);
