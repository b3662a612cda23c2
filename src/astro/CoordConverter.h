#pragma once
// Positional astronomy of the program: horizontal and equatorial coordinates, sidereal
// time, precession to the current epoch and the projection between sky and image pixels.
//
// Units: right ascension in degrees (hours only for the sidereal time), declination,
// altitude, latitude, longitude (east positive) and rotation in degrees, azimuth from north
// (0) through east (90). Stateless apart from three constants; allocates nothing.
#include <QDateTime>
#include <array>

// The current epoch in years (year + day of the year / 365.25), the epoch of a JNow position.
double CurrentEpoch();

class TCoordConverter {
public:
    TCoordConverter();

    const double HoursPerRadian;   // 12/pi
    const long double DegToRad;    // pi/180
    const long double RadToDeg;    // 180/pi

    double GetAltitude(double ra, double dec, double lstHours, double lat) const;
    double GetAzimuth(double ra, double dec, double lstHours, double lat) const;
    double HorizontalToRA(double alt, double az, double lstHours, double lat) const;
    double HorizontalToDec(double alt, double az, double lat) const;
    // Local sidereal time in hours [0, 24) for a longitude and a local clock date-time.
    double LocalSiderealTime(double longitude, const QDateTime& localTime) const;
    // Precesses a J2000 position to the current date; false (and the inputs unchanged)
    // when the computation fails.
    bool J2000ToJNow(double ra, double dec, double& raNow, double& decNow) const;
    // The inverse of J2000ToJNow: a position of today's epoch back to J2000.
    bool JNowToJ2000(double ra, double dec, double& raJ2000, double& decJ2000) const;
    // Precession between two epochs (years); false (position kept) on invalid arithmetic.
    bool Precess(double ra, double dec, double fromEpoch, double toEpoch, double& raOut,
                 double& decOut) const;
    // Same as J2000ToJNow, to an explicit epoch in years (J2000ToJNow uses today's date).
    bool J2000ToEpoch(double ra, double dec, double epoch, double& raOut, double& decOut) const;
    // Rotation matrix between two epochs (years), stored as its transpose, row by row.
    std::array<double, 9> PrecessionMatrix(double startEpoch, double endEpoch) const;
    // ra, dec in radians; ra result in [0, 2pi).
    void ApplyPrecession(const std::array<double, 9>& matrix, double& ra, double& dec) const;
    void RotateOffset(bool inverse, double& x, double& y, double angle) const;
    void SkyToPixel(int pixelsPerDegree, int centreX, int centreY, double ra, double dec,
                    double rotation, double centreRa, double centreDec,
                    long double& x, long double& y) const;
    // Writes ra and dec only when the pixel can be resolved (not on the centre row).
    void PixelToSky(int pixelsPerDegree, int centreX, int centreY, int pixelX, int pixelY,
                    double rotation, double centreRa, double centreDec,
                    double& ra, double& dec) const;
};
