/*
 * Implements the shared test helpers: a temporary ORVANE_HOME that puts back the earlier value, a
 * scripted message box registered as the current one while it lives, project folders and
 * executables (environment variables first), and the set-up check behind REQUIRE_SETUP. It also
 * writes FITS test images through CFITSIO, whose calls take a shared status and do nothing once it
 * is nonzero, so each writer checks status only at the end. A /proc scan counts processes by
 * command line, and a haversine formula gives sky separations.
 */
#include "TestSupport.h"
#include "SetupCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>
#include <QtMath>

#include <QRandomGenerator>

#include <fitsio.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

TTestHome::TTestHome()
{
    // Whether the variable was set is kept apart from its value, so an unset variable is unset
    // again rather than set empty.
    hadPrevious_ = qEnvironmentVariableIsSet("ORVANE_HOME");
    previous_ = qgetenv("ORVANE_HOME");
    qputenv("ORVANE_HOME", dir_.path().toLocal8Bit());
    // Both folders exist before any code under test looks for them.
    QDir().mkpath(ConfigFolder());
    QDir().mkpath(DataFolder());
}

TTestHome::~TTestHome()
{
    if (hadPrevious_)
        qputenv("ORVANE_HOME", previous_);
    else
        qunsetenv("ORVANE_HOME");
}

namespace {
// Holds the box made last; each destructor sets it back to nullptr.
TScriptedMessageBox* g_currentBox = nullptr;
}

TScriptedMessageBox::TScriptedMessageBox()
{
    g_currentBox = this;
    // Left null in test programs that drive no windows.
    if (InstallForWindows)
        InstallForWindows(this);
}

TScriptedMessageBox::~TScriptedMessageBox()
{
    g_currentBox = nullptr;
    if (InstallForWindows)
        InstallForWindows(nullptr);
}

TScriptedMessageBox* TScriptedMessageBox::Current()
{
    return g_currentBox;
}

int TScriptedMessageBox::Show(const QString& text, const QString& caption, int flags)
{
    // Recorded before OnShow runs, so the callback is handed the stored entry.
    Messages.append({text, caption, flags});
    if (OnShow)
        OnShow(Messages.last());
    // With Answers {2} and two boxes shown, the first gets 2 and the second DefaultAnswer.
    return Answers.isEmpty() ? DefaultAnswer : Answers.takeFirst();
}

void TScriptedMessageBox::ShowCommand(const QString& command)
{
    Commands.append(command);
}

namespace TestData {

QString SourceDir()
{
    // ORVANE_SOURCE_DIR and ORVANE_BINARY_DIR are macros defined when the tests are built.
    return QStringLiteral(ORVANE_SOURCE_DIR);
}

QString BinaryDir()
{
    return QStringLiteral(ORVANE_BINARY_DIR);
}

QString PhotoFolder()
{
    // cleanPath resolves "..", giving shared/testdata next to the source folder.
    const QString dir = QDir::cleanPath(SourceDir() + "/../shared/testdata");
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString OrvaneBinary()
{
    const QString env = qEnvironmentVariable("ORVANE_BIN");
    // A non-empty ORVANE_BIN wins over the build tree's path.
    return env.isEmpty() ? BinaryDir() + "/src/orvane" : env;
}

QString StarfieldBinary()
{
    const QString env = qEnvironmentVariable("ORVANE_STARFIELD");
    return env.isEmpty() ? BinaryDir() + "/tools/starfield/orvane-starfield" : env;
}

QString MissingForTest(const QStringList& needs)
{
    const auto hasIndexFiles = [] {
        return !QDir("/usr/share/astrometry").entryList({"index-*.fits"}).isEmpty();
    };
    // "solve-field" matches two pieces, so the program and its index files are each checked and
    // each reported.
    const struct {
        QString Need;
        std::function<bool()> Present;
        QString Missing;
    } pieces[] = {
        {"orvane", [] { return QFileInfo(OrvaneBinary()).isExecutable(); },
         "orvane is not built (" + OrvaneBinary() + ")"},
        {"starfield", [] { return QFileInfo(StarfieldBinary()).isExecutable(); },
         "the star-field renderer is not built (" + StarfieldBinary() + ")"},
        {"solve-field", [] { return !QStandardPaths::findExecutable("solve-field").isEmpty(); },
         "solve-field is not installed (package astrometry.net)"},
        {"solve-field", hasIndexFiles,
         "no index file in /usr/share/astrometry (packages astrometry-data-tycho2-*)"},
    };
    QStringList missing;
    for (const QString& need : needs) {
        bool known = false;
        for (const auto& piece : pieces) {
            if (piece.Need != need)
                continue;
            known = true;
            if (!piece.Present())
                missing << piece.Missing;
        }
        // A need with no piece is reported, so a misspelt need fails rather than passing
        // unchecked.
        if (!known)
            missing << "unknown need " + need;
    }
    // Empty only when every need was known and present, which is what lets REQUIRE_SETUP go on.
    return missing.join("; ");
}

}  // namespace TestData

namespace TestData {

QMap<QString, double> RenderStarField(const QStringList& arguments, const QString& outPath)
{
    QProcess renderer;
    // "--out" and the path come after the caller's arguments.
    renderer.start(StarfieldBinary(), arguments + QStringList{"--out", outPath});
    if (!renderer.waitForFinished(180000) || renderer.exitCode() != 0) {
        qWarning("renderer failed: %s", renderer.readAllStandardError().constData());
        return {};
    }
    QMap<QString, double> truth;
    // Reads "key = value" lines: "ra = 83.6" gives ra 83.6; lines without '=' or starting with it
    // are skipped, and a value that is not a number reads as 0.
    for (const QByteArray& line : renderer.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            truth.insert(QString::fromLatin1(line.left(eq)).trimmed(), line.mid(eq + 1).trimmed().toDouble());
    }
    return truth;
}

double SeparationArcsec(double ra1, double dec1, double ra2, double dec2)
{
    const double d2r = M_PI / 180;
    const double a = std::sin((dec2 - dec1) * d2r / 2);
    const double b = std::sin((ra2 - ra1) * d2r / 2);
    // Haversine: two points on the equator 1 degree apart in ra give h = sin²(0.5°), hence 1
    // degree, 3600 arc seconds.
    const double h = a * a + std::cos(dec1 * d2r) * std::cos(dec2 * d2r) * b * b;
    // min(1.0, h) keeps rounding from pushing asin past its domain near opposite points.
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / d2r * 3600;
}

}  // namespace TestData

namespace TestData {

bool WriteRandomStarField(const QString& path, int width, int height, int stars, quint32 seed,
                          const QStringList& extraKeys)
{
    QFile::remove(path);
    // Every pixel starts at a flat background of 1000.
    std::vector<float> pixels(size_t(width) * height, 1000.0f);
    // The same seed gives the same image.
    QRandomGenerator rng(seed);
    for (int s = 0; s < stars; ++s) {
        const double cx = rng.bounded(width), cy = rng.bounded(height);
        // Centres are whole pixels in [0, width) x [0, height); peaks run from 2000 to 31999.
        const double flux = 2000 + rng.bounded(30000);
        // A 13 x 13 box around each centre gets a Gaussian of sigma 1.2, clipped at the image
        // edges.
        for (int y = int(cy) - 6; y <= int(cy) + 6; ++y)
            for (int x = int(cx) - 6; x <= int(cx) + 6; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) {
                    const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    pixels[size_t(y) * width + x] += float(flux * std::exp(-r2 / (2 * 1.2 * 1.2)));
                }
    }
    for (float& p : pixels)
        p = std::min(65000.0f, p + float(rng.bounded(40)));
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {width, height};
    const QByteArray name = path.toLocal8Bit();
    fits_create_diskfile(&f, name.constData(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    for (const QString& key : extraKeys) {
        // Each record is padded or cut to the 80 characters of a FITS header card.
        QByteArray card = key.toLatin1().leftJustified(80, ' ', true);
        fits_write_record(f, card.constData(), &status);
    }
    // The float pixels are converted by CFITSIO to the file's unsigned 16-bit type.
    fits_write_img(f, TFLOAT, 1, long(pixels.size()), pixels.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

bool WriteFaintFrame(const QString& path, std::vector<int>* values)
{
    const int w = 16, h = 8;
    std::vector<int> v(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y * w + x)] = (x + y) % 2 == 0 ? 200 : 220;
    // Index 4 * 16 + 8 = 72 is the star at (8, 4).
    v[size_t(4 * w + 8)] = 2000;
    for (auto [x, y] : {std::pair{7, 4}, std::pair{9, 4}, std::pair{8, 3}, std::pair{8, 5}})
        v[size_t(y * w + x)] = 800;
    QFile::remove(path);
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {w, h};
    fits_create_diskfile(&f, path.toLocal8Bit().constData(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    fits_write_img(f, TINT, 1, long(v.size()), v.data(), &status);
    fits_close_file(f, &status);
    if (values)
        *values = v;
    return status == 0;
}

// Indexes values by the shown image's width, so the image must be the frame's 16 x 8.
int FaintFrameSkyTop(const QImage& shown, const std::vector<int>& values)
{
    int top = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (values.at(size_t(y * shown.width() + x)) < 800)
                top = std::max(top, qGray(shown.pixel(x, y)));
    return top;
}

bool RewriteFits(const QString& source, const QString& target, TFitsLayout layout,
                 const QStringList& extraKeys)
{
    QFile::remove(target);
    fitsfile* in = nullptr;
    int status = 0;
    fits_open_diskfile(&in, source.toLocal8Bit().constData(), READONLY, &status);
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    // Only the first two axes are read; when opening failed they stay 0 and the pixel vector is
    // empty.
    fits_get_img_param(in, 2, &bitpix, &naxis, axes, &status);
    std::vector<double> pixels(size_t(axes[0]) * size_t(axes[1]));
    // Pixels are read as doubles whatever the source's BITPIX.
    fits_read_img(in, TDOUBLE, 1, LONGLONG(pixels.size()), nullptr, pixels.data(), nullptr, &status);
    fits_close_file(in, &status);
    if (status != 0)
        return false;

    fitsfile* f = nullptr;
    fits_create_diskfile(&f, target.toLocal8Bit().constData(), &status);
    switch (layout) {
    case TFitsLayout::TileCompressed:
        // RICE_1 tile compression with 32-bit integers.
        fits_set_compression_type(f, RICE_1, &status);
        fits_create_img(f, LONG_IMG, 2, axes, &status);
        break;
    case TFitsLayout::ImageExtension:
        // An empty primary array first, so the image sits in the first extension.
        fits_create_img(f, SHORT_IMG, 0, nullptr, &status);
        fits_create_img(f, FLOAT_IMG, 2, axes, &status);
        break;
    case TFitsLayout::Int64:
        fits_create_img(f, LONGLONG_IMG, 2, axes, &status);
        break;
    }
    // Records go into the HDU created last, which is the image's.
    for (const QString& key : extraKeys) {
        QByteArray card = key.toLatin1().leftJustified(80, ' ', true);
        fits_write_record(f, card.constData(), &status);
    }
    // The doubles are converted by CFITSIO to the layout's pixel type.
    fits_write_img(f, TDOUBLE, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

}  // namespace TestData

namespace TestData {

int ProcessesMentioning(const QString& text)
{
    int count = 0;
    const QByteArray needle = text.toUtf8();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        // Names that are not numbers (toInt gives 0) are skipped, as are processes that ended
        // before their cmdline could be opened; the calling process counts too if its own command
        // line mentions text.
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            ++count;
    }
    return count;
}

}  // namespace TestData
