/*
 * Turns J2000 catalogue positions into altitude and azimuth for a site and moment, then averages
 * them per constellation or keeps them per star, and filters by altitude band and quadrant.
 * HorizontalOf is the common path: it precesses to the moment's decimal year, then uses that
 * moment's sidereal time. Constellation rows rely on the input being grouped by constellation id.
 */
#include "align/StarSelection.h"

#include "astro/AngleText.h"

#include <cmath>

namespace {

constexpr double Deg = M_PI / 180.0;

double Wrap360(double a)
{
    // fmod keeps the sign of a, so negatives need one more turn: -30 stays -30, then becomes 330;
    // 720 gives 0.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

// Mean direction of angles in degrees, [0, 360).
struct TCircularMean {
    double Sin = 0, Cos = 0;
    void Add(double a)
    {
        Sin += std::sin(a * Deg);
        Cos += std::cos(a * Deg);
    }
    // Sums unit vectors instead of angles: 350 and 10 give a sine sum of about 0 and a positive
    // cosine sum, so atan2 yields 0 rather than the arithmetic 180. Exactly opposite angles cancel
    // to atan2(0, 0), which returns 0.
    double Mean() const { return Wrap360(std::atan2(Sin, Cos) / Deg); }
};

}  // namespace

double TSkyMoment::LstHours(const TCoordConverter& converter) const
{
    return converter.LocalSiderealTime(Longitude, Time);
}

double TSkyMoment::Epoch() const
{
    const QDate d = Time.toUTC().date();
    // Day resolution in UTC: 2 July 2024 is day 184 of 366, giving 2024 + 183/366 = 2024.5; 1
    // January gives the whole year.
    return d.year() + (d.dayOfYear() - 1) / double(d.daysInYear());
}

THorizontal HorizontalOf(const TCoordConverter& converter, const TSkyMoment& moment, double ra,
                         double dec)
{
    double raNow = ra, decNow = dec;
    converter.J2000ToEpoch(ra, dec, moment.Epoch(), raNow, decNow);
    const double lst = moment.LstHours(converter);
    THorizontal h;
    h.Altitude = converter.GetAltitude(raNow, decNow, lst, moment.Latitude);
    // The meridian north of the zenith comes back as 360: the same direction as 0.
    h.Azimuth = Wrap360(converter.GetAzimuth(raNow, decNow, lst, moment.Latitude));
    return h;
}

QString DisplayAltitude(double altitude)
{
    // nearbyint rounds half to even in the default rounding mode: 44.5 -> 44, 45.5 -> 46.
    return QString::number(qint64(std::nearbyint(altitude))) + QStringLiteral("°");
}

QList<TConstellationRow> BuildConstellationLists(const QList<TStarAlignRow>& stars,
                                                 const TCoordConverter& converter,
                                                 const TSkyMoment& moment)
{
    QList<TConstellationRow> rows;
    TConstellationRow current;
    TCircularMean ra, az;
    double decSum = 0, altSum = 0;
    int count = 0;
    // Closes the group being built; the count guard skips the call before the first star, and with
    // empty input no row is made.
    auto append = [&] {
        if (count == 0)
            return;
        current.RA = ra.Mean();
        current.Dec = decSum / count;
        current.Azimut = az.Mean();
        current.Altitude = altSum / count;
        current.Quadrante = AzimuthQuadrant(current.Azimut);
        current.DispAltitude = DisplayAltitude(current.Altitude);
        rows.append(current);
    };
    for (const TStarAlignRow& star : stars) {
        // A new row starts whenever the id changes, so a constellation whose stars are not
        // consecutive yields two rows.
        if (count == 0 || star.Constellation != current.Id) {
            append();
            current = TConstellationRow();
            current.Id = star.Constellation;
            current.Constellation = star.ConstellationName;
            ra = az = TCircularMean();
            decSum = altSum = 0;
            count = 0;
        }
        const THorizontal h = HorizontalOf(converter, moment, star.RA, star.Dec);
        ra.Add(star.RA);
        az.Add(h.Azimuth);
        decSum += star.Dec;
        altSum += h.Altitude;
        ++count;
    }
    append();  // the last constellation too
    return rows;
}

QList<TAlignStar> PlaceStars(const QList<TStarAlignRow>& stars, const TCoordConverter& converter,
                             const TSkyMoment& moment)
{
    QList<TAlignStar> placed;
    for (const TStarAlignRow& star : stars) {
        const THorizontal h = HorizontalOf(converter, moment, star.RA, star.Dec);
        placed.append({star, h.Azimuth, h.Altitude, AzimuthQuadrant(h.Azimuth),
                       DisplayAltitude(h.Altitude)});
    }
    return placed;
}

bool TAlignFilter::Accepts(double azimuth, double altitude) const
{
    // Both bounds are inclusive; a minimum above the maximum rejects every star.
    if (altitude < MinAltitude || altitude > MaxAltitude)
        return false;
    // Each quadrant includes its lower bound, so azimuth 90 counts as SE and 0 as NE.
    if (!NE && azimuth >= 0 && azimuth < 90)
        return false;
    if (!SE && azimuth >= 90 && azimuth < 180)
        return false;
    if (!SW && azimuth >= 180 && azimuth < 270)
        return false;
    if (!NW && azimuth >= 270 && azimuth < 360)
        return false;
    return true;
}

QString ConstellationStatusText(const TConstellationRow& row)
{
    const QString sep = QStringLiteral("::");
    return row.Constellation + QStringLiteral("   RA  ") + DegToHMS(row.RA, QString(), sep)
           + QStringLiteral("   Dec ") + DegToDMS(row.Dec, QString(), sep, false, false)
           + QStringLiteral("      Az  ") + DegToDMS(row.Azimut, QString(), sep, false, false)
           + QStringLiteral("   Alt  ") + DegToDMS(row.Altitude, QString(), sep, false, false);
}
