// orvane-gsc: a stand-in for the Guide Star Catalog's query program "gsc", answering from
// the stars of Astrometry.net's Tycho-2 index files (through query-starkd).
//
//   orvane-gsc -c RA DEC -r RADIUS [-m MIN MAX] [-n COUNT] [--index-dir DIR]
//
// RA and DEC in degrees, RADIUS in arc minutes; -m keeps magnitudes between MIN and MAX, -n
// keeps the COUNT brightest stars. Each star is one line of twelve blank-separated fields,
// as gsc prints them: id, RA, Dec, position error, magnitude, magnitude error, band, class,
// plate, origin, distance (arc minutes), direction. Run through a link named "gsc" on the
// PATH of INDI's CCD simulator.
#include "Catalogue.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {
double separationArcmin(double ra1, double dec1, double ra2, double dec2)
{
    const double d = M_PI / 180.0;
    const double c = std::sin(dec1 * d) * std::sin(dec2 * d)
        + std::cos(dec1 * d) * std::cos(dec2 * d) * std::cos((ra1 - ra2) * d);
    return std::acos(std::clamp(c, -1.0, 1.0)) / d * 60.0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    double ra = 0, dec = 0, radius = 10, magMin = -5, magMax = 30;
    int count = 3000;
    bool haveCentre = false;
    QString indexDir = QStringLiteral("/usr/share/astrometry");
    QTextStream err(stderr);
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto number = [&](int offset) {
            return i + offset < args.size() ? args[i + offset].toDouble() : 0.0;
        };
        if (a == QLatin1String("-c") && i + 2 < args.size()) {
            ra = number(1);
            dec = number(2);
            haveCentre = true;
            i += 2;
        } else if (a == QLatin1String("-r") && i + 1 < args.size()) {
            radius = number(1);
            i += 1;
        } else if (a == QLatin1String("-m") && i + 2 < args.size()) {
            magMin = number(1);
            magMax = number(2);
            i += 2;
        } else if (a == QLatin1String("-n") && i + 1 < args.size()) {
            count = int(number(1));
            i += 1;
        } else if (a == QLatin1String("--index-dir") && i + 1 < args.size()) {
            indexDir = args[++i];
        }
    }
    if (!haveCentre) {
        err << "usage: orvane-gsc -c RA DEC -r RADIUS_ARCMIN [-m MIN MAX] [-n COUNT]\n";
        return 2;
    }
    QList<CatalogueStar> stars;
    QString error;
    if (!StarCatalogue(indexDir).query(ra, dec, radius / 60.0, stars, error)) {
        err << error << "\n";
        return 1;
    }
    // Index files carry no magnitude for some stars: those count as faint.
    for (CatalogueStar& s : stars)
        if (std::isnan(s.mag))
            s.mag = 12.0;
    std::sort(stars.begin(), stars.end(),
              [](const CatalogueStar& a, const CatalogueStar& b) { return a.mag < b.mag; });
    QTextStream out(stdout);
    int written = 0;
    for (int i = 0; i < stars.size() && written < count; ++i) {
        const CatalogueStar& s = stars[i];
        if (s.mag < magMin || s.mag > magMax)
            continue;
        out << QStringLiteral("T%1 %2 %3 0.2 %4 0.1 0 0 TYC2 00 %5 0\n")
                   .arg(i, 9, 10, QLatin1Char('0'))
                   .arg(s.ra, 0, 'f', 6)
                   .arg(s.dec, 0, 'f', 6)
                   .arg(s.mag, 0, 'f', 2)
                   .arg(separationArcmin(ra, dec, s.ra, s.dec), 0, 'f', 2);
        ++written;
    }
    return 0;
}
