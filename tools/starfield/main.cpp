// orvane-starfield: renders a sky image of a chosen centre, scale and rotation from the stars of
// Astrometry.net's Tycho-2 index files and prints the plate solution it was drawn with.

#include "Catalogue.h"
#include "Projection.h"
#include "Renderer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <fitsio.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Multiply degrees by this to get radians, or divide radians by it to get degrees, as in the
// radius calculation further down.
constexpr double kDeg = M_PI / 180.0;

// Shown by --help. Its statements about the CD signs, the pixel of the centre and the stdout keys
// must match what main prints and how the projection is built.
const char *const kDescription = R"(Renders a synthetic star field with a known plate solution.

The stars are those of Astrometry.net's Tycho-2 index files (index-tycho2-NN.littleendian.fits,
NN = 07..19, read with query-starkd), projected through a gnomonic (TAN) projection:
  - the centre (--ra, --dec) lies at FITS pixel ((W+1)/2, (H+1)/2), 1-based, x along NAXIS1;
  - CD = s * [[-cos r, -sin r], [-sin r, cos r]] with s = scale/3600 deg/px, r = rotation,
    so that a solver's WCS gives rotation = atan2(-CD2_1, CD2_2) and scale = s;
    with rotation 0 north is +y (towards higher FITS rows) and east is -x;
  - FITS row 1 is the first row stored; in a JPEG it is the TOP scan line.
Stars are Gaussian (pixel-integrated) with flux 10^(-0.4 (mag - mref)), where mref is the
90th percentile magnitude of the stars on the image; brighter stars saturate softly. A flat sky
background and seeded Gaussian noise are added. FITS output: BITPIX 8, 16 (unsigned, BZERO
32768) or -32 (values 0..65535).

The truth is printed on stdout as key=value lines: ra, dec (centre, degrees), scale (arcsec/px),
rotation (degrees, -180..180), width, height, stars (stars whose centre is on the image).

Fields that solve with the Tycho-2 index files: Tycho-2 holds roughly 25 (galactic poles)
to 150 (Milky Way) stars per square degree and the solver needs about ten of them on the image.
Make the shorter side of the field at least 30 arcmin and the area at least 0.3 square degrees;
at 2"/px that means 1000 x 800 px at the very least and 1600 x 1200 to be safe (800 x 600 px at
2"/px near the galactic pole does not solve). The longer side may reach about 50 degrees (3000 px
at 60"/px). Scales of 2 to 60 arcsec per pixel have been checked with solve-field. Images above
3000 px work too: 6000 x 4000 renders in about 3 s with some 50 MB of memory.)";

// The plate solution after normalisation: ra in [0, 360), rotation in (-180, 180], scale in arcsec
// per pixel. The same values feed the projection, the truth WCS file and the stdout lines.
struct Truth
{
    double ra = 0, dec = 0, scale = 0, rotation = 0;
    int width = 0, height = 0;
};

// Every validation error ends here with exit status 1. Because it never returns, callers go on
// after a failed check as if the value were valid, with no separate error path.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "orvane-starfield: %s\n", qPrintable(message));
    std::exit(1);
}

// Reads an option that has no default. An absent option, text that does not parse, and non-finite
// results such as "inf" or "nan" all end the program.
double requiredNumber(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        fail(QStringLiteral("--%1 is required (see --help).").arg(name));
    bool ok = false;
    const double v = parser.value(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        fail(QStringLiteral("--%1: '%2' is not a number.").arg(name, parser.value(name)));
    return v;
}

// Returns nullopt only when the option was not given, so an absent --focal differs from "--focal
// 0". The latter is read and then rejected by the caller.
std::optional<double> optionalNumber(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        return std::nullopt;
    bool ok = false;
    const double v = parser.value(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        fail(QStringLiteral("--%1: '%2' is not a number.").arg(name, parser.value(name)));
    return v;
}

// An option with a default value (isSet() is false for a default).
double numberValue(const QCommandLineParser &parser, const QString &name)
{
    // The option's default text is parsed here when the user gave none. A bad user value fails the
    // same way as in requiredNumber.
    bool ok = false;
    const double v = parser.value(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        fail(QStringLiteral("--%1: '%2' is not a number.").arg(name, parser.value(name)));
    return v;
}

// Bounds are inclusive. toInt rejects fractions and values outside int, so "1.5" or "99999999999"
// fail here rather than being truncated.
int integerValue(const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    const int v = parser.value(name).trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1: '%2' must be an integer from %3 to %4.")
                 .arg(name, parser.value(name))
                 .arg(min)
                 .arg(max));
    return v;
}

// KEY=VALUE: the value becomes a logical (T/F), an integer, a real or a string (quote it with
// '...' or "..." to force a string).
FitsKey parseHeader(const QString &text)
{
    // The text is split at the first '=', so a value may itself contain '='. eq is -1 when there
    // is no '=' and 0 for an empty key such as "=5"; both are rejected.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        fail(QStringLiteral("--header '%1': expected KEY=VALUE.").arg(text));
    FitsKey key;
    // Keys are upper-cased before validation, so "focallen=500" is accepted as FOCALLEN.
    key.name = text.left(eq).trimmed().toUpper();
    static const QRegularExpression validName(QStringLiteral("^[A-Z0-9_-]{1,8}$"));
    if (!validName.match(key.name).hasMatch())
        fail(QStringLiteral("--header '%1': a key has 1 to 8 characters A-Z, 0-9, '_' or '-'.").arg(text));
    // These structural keywords describe the data layout and are written by the image writer.
    // NAXIS\d* also covers NAXIS1 and NAXIS2.
    static const QRegularExpression reserved(
        QStringLiteral("^(SIMPLE|BITPIX|NAXIS\\d*|EXTEND|BZERO|BSCALE|END|PCOUNT|GCOUNT|XTENSION)$"));
    if (reserved.match(key.name).hasMatch())
        fail(QStringLiteral("--header '%1': %2 is set by the program.").arg(text, key.name));
    const QString value = text.mid(eq + 1).trimmed();
    // Matching quotes force a string and are stripped, so '42' stays the string "42" instead of
    // becoming an integer. A lone quote character, with size 1, falls through to the other cases.
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            || (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))))) {
        key.value = value.mid(1, value.size() - 2);
    } else if (value == QLatin1String("T") || value == QLatin1String("F")) {
        key.value = (value == QLatin1String("T"));
    } else {
        bool ok = false;
        // Integer parsing is tried before real parsing, so "3" becomes qint64 3 while "3.0" and
        // "1e3" become doubles (3.0 and 1000.0).
        const qlonglong i = value.toLongLong(&ok);
        if (ok) {
            key.value = static_cast<qint64>(i);
        } else {
            const double d = value.toDouble(&ok);
            if (ok && std::isfinite(d))
                key.value = d;
            else
                key.value = value;
        }
    }
    // This check covers both quoted values and unparsed fallback strings. At most 68 characters
    // keeps the quoted value within one 80-character FITS header card.
    if (key.value.typeId() == QMetaType::QString) {
        const QString s = key.value.toString();
        bool latin = true;
        for (QChar c : s)
            latin = latin && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (!latin || s.size() > 68)
            fail(QStringLiteral("--header '%1': a string value has at most 68 printable ASCII characters.")
                     .arg(text));
    }
    return key;
}

// A header-only FITS file with the TAN WCS the image was drawn with, for checking the projection
// against other WCS code (e.g. Astrometry.net's wcs-rd2xy -w FILE). Never part of the image.
bool writeTruthWcs(const QString &path, const TanProjection &p, const Truth &t, QString &error)
{
    // The file is removed first because CFITSIO's create call fails when the file already exists.
    QFile::remove(path);
    fitsfile *f = nullptr;
    int status = 0;
    fits_create_diskfile(&f, QFile::encodeName(path).constData(), &status);
    if (status) {
        error = QStringLiteral("Cannot create %1 (CFITSIO error %2).").arg(path).arg(status);
        return false;
    }
    // An image with zero axes gives a primary header with no data unit, so the file carries only
    // the WCS keywords.
    fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
    // All three helpers share status. CFITSIO calls do nothing once status is non-zero, so a
    // single check after the last key covers every write.
    auto putDouble = [&](const char *name, double v, const char *comment) {
        fits_update_key(f, TDOUBLE, const_cast<char *>(name), &v, const_cast<char *>(comment), &status);
    };
    auto putString = [&](const char *name, const char *v, const char *comment) {
        fits_update_key(f, TSTRING, const_cast<char *>(name), const_cast<char *>(v), const_cast<char *>(comment),
                        &status);
    };
    auto putInt = [&](const char *name, int v, const char *comment) {
        fits_update_key(f, TINT, const_cast<char *>(name), &v, const_cast<char *>(comment), &status);
    };
    putInt("WCSAXES", 2, "no comment");
    putString("CTYPE1", "RA---TAN", "TAN (gnomonic) projection");
    putString("CTYPE2", "DEC--TAN", "TAN (gnomonic) projection");
    putDouble("EQUINOX", 2000.0, "Equatorial coordinates definition (yr)");
    // CRVAL, CRPIX and CD are read back from the projection object, so the file records exactly
    // the transform used to place the stars.
    putDouble("CRVAL1", p.ra0(), "RA  of reference point");
    putDouble("CRVAL2", p.dec0(), "DEC of reference point");
    putDouble("CRPIX1", p.crpix1(), "X reference pixel");
    putDouble("CRPIX2", p.crpix2(), "Y reference pixel");
    putString("CUNIT1", "deg", "X pixel scale units");
    putString("CUNIT2", "deg", "Y pixel scale units");
    putDouble("CD1_1", p.cd11(), "Transformation matrix");
    putDouble("CD1_2", p.cd12(), "no comment");
    putDouble("CD2_1", p.cd21(), "no comment");
    putDouble("CD2_2", p.cd22(), "no comment");
    putInt("IMAGEW", t.width, "Image width,  in pixels.");
    putInt("IMAGEH", t.height, "Image height, in pixels.");
    // The close gets its own status so that a close failure is still detected when every key
    // succeeded. The first write error is the one reported, and any failure deletes the partial
    // file.
    int closeStatus = 0;
    fits_close_file(f, &closeStatus);
    if (status || closeStatus) {
        QFile::remove(path);
        error = QStringLiteral("Cannot write %1 (CFITSIO error %2).").arg(path).arg(status ? status : closeStatus);
        return false;
    }
    return true;
}

bool writeStarList(const QString &path, const QList<ImageStar> &stars, const QList<CatalogueStar> &sky,
                   const Truth &t, QString &error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed run
    // therefore leaves any earlier star list untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream out(&file);
    out << "# x y ra dec mag  (FITS pixel coordinates, 1-based; degrees; Tycho VT)\n";
    // stars and sky are parallel lists, so index i pairs a pixel position with its catalogue
    // entry. Only centres inside the pixel edges 0.5 .. W+0.5 are written, the same test that
    // counts stars= on stdout.
    for (qsizetype i = 0; i < stars.size(); ++i) {
        const ImageStar &s = stars.at(i);
        if (s.x < 0.5 || s.x > t.width + 0.5 || s.y < 0.5 || s.y > t.height + 0.5)
            continue;
        // A star whose magnitude is unknown is written with mag printed as nan.
        out << QString::asprintf("%.4f %.4f %.8f %.8f %.3f\n", s.x, s.y, sky.at(i).ra, sky.at(i).dec, s.mag);
    }
    // The stream's buffer must reach the file before commit, or the committed file could be
    // missing its last lines.
    out.flush();
    if (!file.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-starfield"));
    // Qt adopts the environment's locale; numbers here are always written with a '.'.
    std::setlocale(LC_NUMERIC, "C");

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("ra"), QStringLiteral("Right ascension of the image centre, degrees (J2000)."),
         QStringLiteral("DEG")},
        {QStringLiteral("dec"), QStringLiteral("Declination of the image centre, degrees."), QStringLiteral("DEG")},
        {QStringLiteral("scale"), QStringLiteral("Image scale, arcseconds per pixel."),
         QStringLiteral("ARCSEC_PER_PX")},
        {QStringLiteral("rotation"), QStringLiteral("Field rotation r, degrees (atan2(-CD2_1, CD2_2)); default 0."),
         QStringLiteral("DEG"), QStringLiteral("0")},
        {QStringLiteral("width"), QStringLiteral("Image width (NAXIS1), pixels."), QStringLiteral("PX")},
        {QStringLiteral("height"), QStringLiteral("Image height (NAXIS2), pixels."), QStringLiteral("PX")},
        {QStringLiteral("format"), QStringLiteral("Output format: fits8, fits16, fitsfloat or jpeg."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("out"), QStringLiteral("Output image path (overwritten)."), QStringLiteral("PATH")},
        {QStringLiteral("index-dir"), QStringLiteral("Folder of the Tycho-2 index files; default /usr/share/astrometry."),
         QStringLiteral("DIR"), QStringLiteral("/usr/share/astrometry")},
        {QStringLiteral("seed"), QStringLiteral("Noise seed; the same seed gives the same image. Default 1."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("fwhm"), QStringLiteral("Star FWHM, pixels; default 2.5."), QStringLiteral("PX"),
         QStringLiteral("2.5")},
        {QStringLiteral("noise"),
         QStringLiteral("Noise standard deviation as a fraction of full scale; default 0.004 (0 = none)."),
         QStringLiteral("LEVEL"), QStringLiteral("0.004")},
        {QStringLiteral("background"), QStringLiteral("Sky level as a fraction of full scale; default 0.08."),
         QStringLiteral("LEVEL"), QStringLiteral("0.08")},
        {QStringLiteral("quality"), QStringLiteral("JPEG quality 1..100; default 92."), QStringLiteral("Q"),
         QStringLiteral("92")},
        {QStringLiteral("focal"), QStringLiteral("Focal length, mm: writes FOCALLEN into FITS output."),
         QStringLiteral("MM")},
        {QStringLiteral("pixel"), QStringLiteral("Pixel size, micrometres: writes XPIXSZ and YPIXSZ into FITS output."),
         QStringLiteral("UM")},
        {QStringLiteral("header"),
         QStringLiteral("Extra FITS header key (repeatable). T/F = logical, numbers = integer or real, "
                        "anything else (or '...') = string; COMMENT=text and HISTORY=text add such cards."),
         QStringLiteral("KEY=VALUE")},
        {QStringLiteral("truth-wcs"),
         QStringLiteral("Also write the TAN WCS the image was drawn with into this header-only FITS file."),
         QStringLiteral("PATH")},
        {QStringLiteral("star-list"),
         QStringLiteral("Also write the stars on the image (x y ra dec mag) into this text file."),
         QStringLiteral("PATH")},
    });
    // process() handles --help and unknown options itself and exits. Positional arguments are left
    // for the check below.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1' (see --help).").arg(parser.positionalArguments().first()));

    Truth t;
    t.ra = requiredNumber(parser, QStringLiteral("ra"));
    t.dec = requiredNumber(parser, QStringLiteral("dec"));
    t.scale = requiredNumber(parser, QStringLiteral("scale"));
    t.rotation = numberValue(parser, QStringLiteral("rotation"));
    // --width and --height have no default. Without this check, integerValue would report an empty
    // value instead of a missing option.
    if (!parser.isSet(QStringLiteral("width")) || !parser.isSet(QStringLiteral("height")))
        fail(QStringLiteral("--width and --height are required (see --help)."));
    t.width = integerValue(parser, QStringLiteral("width"), 16, 40000);
    t.height = integerValue(parser, QStringLiteral("height"), 16, 40000);
    if (t.dec < -90.0 || t.dec > 90.0)
        fail(QStringLiteral("--dec must lie between -90 and 90."));
    // Written as !(scale > 0) so that zero and negative scales fail. Non-finite values were
    // already rejected by requiredNumber.
    if (!(t.scale > 0.0) || t.scale > 3600.0)
        fail(QStringLiteral("--scale must be above 0 and at most 3600 arcsec per pixel."));
    // fmod keeps the sign of its input, so the correction is needed: -30 gives -30 and becomes
    // 330, while 725 gives 5.
    t.ra = std::fmod(t.ra, 360.0);
    if (t.ra < 0)
        t.ra += 360.0;
    // remainder maps onto [-180, 180]: 270 gives -90 and 540 gives 180. The exact value -180 is
    // then turned into 180, so the printed range is (-180, 180].
    t.rotation = std::remainder(t.rotation, 360.0);   // -180..180
    if (t.rotation == -180.0)
        t.rotation = 180.0;

    // --format has no default. When it is absent the empty name matches no case and the program
    // fails.
    const QString formatName = parser.value(QStringLiteral("format")).trimmed().toLower();
    RenderSettings settings;
    if (formatName == QLatin1String("fits8"))
        settings.format = OutputFormat::Fits8;
    else if (formatName == QLatin1String("fits16"))
        settings.format = OutputFormat::Fits16;
    else if (formatName == QLatin1String("fitsfloat"))
        settings.format = OutputFormat::FitsFloat;
    else if (formatName == QLatin1String("jpeg"))
        settings.format = OutputFormat::Jpeg;
    else
        fail(QStringLiteral("--format must be fits8, fits16, fitsfloat or jpeg (see --help)."));
    const QString outPath = parser.value(QStringLiteral("out"));
    if (outPath.isEmpty())
        fail(QStringLiteral("--out is required (see --help)."));

    settings.width = t.width;
    settings.height = t.height;
    // The ranges checked here also bound the PSF padding and the search radius computed below.
    settings.fwhm = numberValue(parser, QStringLiteral("fwhm"));
    if (settings.fwhm < 0.5 || settings.fwhm > 50.0)
        fail(QStringLiteral("--fwhm must lie between 0.5 and 50 pixels."));
    settings.noise = numberValue(parser, QStringLiteral("noise"));
    if (settings.noise < 0.0 || settings.noise > 0.5)
        fail(QStringLiteral("--noise must lie between 0 and 0.5."));
    settings.background = numberValue(parser, QStringLiteral("background"));
    if (settings.background < 0.0 || settings.background > 0.8)
        fail(QStringLiteral("--background must lie between 0 and 0.8."));
    settings.quality = integerValue(parser, QStringLiteral("quality"), 1, 100);
    {
        bool ok = false;
        // toULongLong rejects a leading '-', so "-1" fails instead of wrapping to a huge seed.
        settings.seed = parser.value(QStringLiteral("seed")).trimmed().toULongLong(&ok);
        if (!ok)
            fail(QStringLiteral("--seed must be a non-negative integer."));
    }

    const bool fitsOut = settings.format != OutputFormat::Jpeg;
    // Keys are kept in order: FOCALLEN, XPIXSZ, YPIXSZ, then the --header keys, then the COMMENT
    // added later. A --header key with one of these names is not checked for duplicates and is
    // appended as well.
    if (const auto focal = optionalNumber(parser, QStringLiteral("focal"))) {
        if (!(*focal > 0))
            fail(QStringLiteral("--focal must be above 0."));
        settings.keys.append({QStringLiteral("FOCALLEN"), *focal, QStringLiteral("Focal length of telescope in mm")});
    }
    if (const auto pixel = optionalNumber(parser, QStringLiteral("pixel"))) {
        if (!(*pixel > 0))
            fail(QStringLiteral("--pixel must be above 0."));
        settings.keys.append({QStringLiteral("XPIXSZ"), *pixel, QStringLiteral("Pixel Width in microns (after binning)")});
        settings.keys.append({QStringLiteral("YPIXSZ"), *pixel, QStringLiteral("Pixel Height in microns (after binning)")});
    }
    for (const QString &h : parser.values(QStringLiteral("header")))
        settings.keys.append(parseHeader(h));
    // This is only a warning; the key list is not cleared for JPEG output.
    if (!fitsOut && !settings.keys.isEmpty())
        std::fprintf(stderr, "orvane-starfield: --focal, --pixel and --header only apply to FITS output; ignored.\n");

    const TanProjection projection(t.ra, t.dec, t.scale, t.rotation, t.width, t.height);

    // Stars up to a PSF radius beyond the edges still shine into the image.
    const double sigma = settings.fwhm / 2.3548;
    // FWHM = 2.3548 sigma for a Gaussian. A star centred pad pixels outside the edge can still add
    // light: for fwhm 2.5, sigma ≈ 1.062 and pad ≈ 11.5 px.
    const double pad = 8.0 * sigma + 3.0;
    const double halfDiagPx = 0.5 * std::hypot(t.width, t.height) + pad;
    // On the tangent plane the angular distance from the centre is atan of the plane distance.
    // This adds a 1 % and 0.01° margin. Example: 1600 x 1200 at 2"/px gives (1000 + 11.5) px x 2"
    // = 0.562°, so the radius is about 0.578°.
    const double radiusDeg = std::atan(halfDiagPx * t.scale / 3600.0 * kDeg) / kDeg * 1.01 + 0.01;
    // The gnomonic plane distance grows without bound towards 90° from the centre, so very wide
    // fields are refused before the catalogue query.
    if (radiusDeg > 80.0)
        fail(QStringLiteral("The field is too large for a gnomonic projection (corners %1 degrees from the centre).")
                 .arg(radiusDeg, 0, 'f', 1));

    QList<CatalogueStar> catalogue;
    QString error;
    StarCatalogue stars(parser.value(QStringLiteral("index-dir")));
    if (!stars.query(t.ra, t.dec, radiusDeg, catalogue, error))
        fail(error);

    QList<ImageStar> placed;
    QList<CatalogueStar> placedSky;
    int onImage = 0;
    // placed and placedSky are appended together so that their indices stay paired for
    // writeStarList.
    for (const CatalogueStar &c : catalogue) {
        ImageStar s;
        // Catalogue stars for which skyToPixel returns false are dropped.
        if (!projection.skyToPixel(c.ra, c.dec, s.x, s.y))
            continue;
        // Stars beyond the image but within pad of an edge are kept, because their PSF wings reach
        // into the image.
        if (s.x < 0.5 - pad || s.x > t.width + 0.5 + pad || s.y < 0.5 - pad || s.y > t.height + 0.5 + pad)
            continue;
        s.mag = c.mag;
        placed.append(s);
        placedSky.append(c);
        // Only stars whose centre lies on the image are counted, with the same bounds
        // writeStarList uses, so the number of lines it writes equals stars=.
        if (s.x >= 0.5 && s.x <= t.width + 0.5 && s.y >= 0.5 && s.y <= t.height + 0.5)
            ++onImage;
    }

    // The COMMENT card is appended after all user keys, so it comes last in the key list.
    if (fitsOut) {
        settings.keys.append({QStringLiteral("COMMENT"),
                              QStringLiteral("Synthetic star field rendered by orvane-starfield from Tycho-2 stars"),
                              {}});
    }

    const StarRenderer renderer(settings);
    // The side files are written only after the image succeeded. A failure in either of them still
    // exits with status 1, and the image is already written.
    if (!renderer.render(placed, outPath, error))
        fail(error);
    if (parser.isSet(QStringLiteral("truth-wcs"))
        && !writeTruthWcs(parser.value(QStringLiteral("truth-wcs")), projection, t, error))
        fail(error);
    if (parser.isSet(QStringLiteral("star-list"))
        && !writeStarList(parser.value(QStringLiteral("star-list")), placed, placedSky, t, error))
        fail(error);

    // The truth lines go to stdout only after every requested file was written, so any output
    // there means the whole run succeeded.
    std::printf("ra=%.8f\n", t.ra);
    std::printf("dec=%.8f\n", t.dec);
    std::printf("scale=%.8f\n", t.scale);
    std::printf("rotation=%.8f\n", t.rotation);
    std::printf("width=%d\n", t.width);
    std::printf("height=%d\n", t.height);
    std::printf("stars=%d\n", onImage);
    return 0;
}
