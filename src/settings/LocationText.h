#pragma once
// The texts of the site settings: a latitude or longitude split into the fields of the
// window, and the clock's offset from universal time.
#include <QString>

struct TSiteAngleFields {
    bool Negative = false;  // south or west
    int Degrees = 0;
    int Minutes = 0;
    int Seconds = 0;
};

// The fields of an angle as DegToDMS writes it (whole seconds, truncated); latitudes have
// two-digit degrees, longitudes three, which changes nothing but the text.
TSiteAngleFields SiteAngleFields(double value, bool longitude);

// Whole hours of an offset from UTC with its sign and two digits: +01, -05; +05:30 is +05.
QString UtcOffsetText(int offsetSeconds);
