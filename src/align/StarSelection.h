#pragma once
// Where the alignment stars and constellations stand for the observer right now, and the
// altitude and quadrant filter of the lists the user picks from.
//
// Star positions are J2000; they are precessed to the date before they are turned into
// altitude and azimuth, since the sidereal time belongs to the equator of the date (26
// years of precession move a star by a third of a degree). Constellation means are taken
// on the circle for right ascension and azimuth, so a constellation whose stars lie on both
// sides of 0h or of north keeps its true place instead of jumping half a turn away.
#include "astro/CoordConverter.h"
#include "db/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The observer's place and time, from which every horizontal position is computed.
struct TSkyMoment {
    double Latitude = 0;   // degrees, north positive
    double Longitude = 0;  // degrees, east positive
    QDateTime Time;        // in any time zone; the instant is what counts
    double LstHours(const TCoordConverter& converter) const;
    double Epoch() const;  // decimal year of Time
};

struct THorizontal {
    double Azimuth = 0;   // degrees from north through east, [0, 360)
    double Altitude = 0;  // degrees
};

// A J2000 position seen from the site at the moment.
THorizontal HorizontalOf(const TCoordConverter& converter, const TSkyMoment& moment,
                         double ra, double dec);

// Altitude rounded to a whole degree (half to even) followed by "°".
QString DisplayAltitude(double altitude);

// One line of the constellation lists.
struct TConstellationRow {
    QString Id;             // IAU code
    QString Constellation;  // name
    double RA = 0;          // mean of its alignment stars, degrees (circular mean)
    double Dec = 0;
    double Azimut = 0;      // mean azimuth of its stars (circular mean), [0, 360)
    double Altitude = 0;    // mean altitude of its stars
    QString Quadrante;      // AzimuthQuadrant(Azimut)
    QString DispAltitude;
};

// One star of the picker with its place now.
struct TAlignStar {
    TStarAlignRow Star;
    double Azimut = 0;
    double Altitude = 0;
    QString Quadrante;
    QString DispAltitude;
};

// stars: in constellation order (TDatabase::ReadStarAlign). One row per constellation.
QList<TConstellationRow> BuildConstellationLists(const QList<TStarAlignRow>& stars,
                                                 const TCoordConverter& converter,
                                                 const TSkyMoment& moment);

QList<TAlignStar> PlaceStars(const QList<TStarAlignRow>& stars, const TCoordConverter& converter,
                             const TSkyMoment& moment);

// The lists' filter: an altitude band and the compass quadrants shown.
struct TAlignFilter {
    int MinAltitude = 25;  // 25 .. 90, step 5
    int MaxAltitude = 90;  // 10 .. 90, step 5
    bool NE = true, SE = true, SW = true, NW = true;
    bool Accepts(double azimuth, double altitude) const;
};

// The status-bar text of a constellation: name, RA, Dec, Az, Alt as colon-separated fields.
QString ConstellationStatusText(const TConstellationRow& row);
