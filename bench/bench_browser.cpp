// The image browser on a large frame, measured side by side:
//   (a) opening a 6000 x 4000 16-bit FITS in the browser until the view has been painted
//       once, against a plain CFITSIO fits_read_img of the same pixels (goal <= 2 x), and
//       the peak memory of a process that does only that (goal <= 3 x the image's 48 MB);
//   (b) one repaint of the view at 100 % and fitted to the window, grids and deep-sky
//       objects shown (goal < 16 ms);
//   (c) choosing the NGC and IC objects of one field from the whole catalogue, read once
//       (goal < 20 ms per field).
// Windows run on the offscreen platform. Times are medians of several runs.
//
// usage: bench_browser [repetitions]        (default 7)
#include "settings/ProgramSettings.h"
#include "solver/WcsReader.h"
#include "view/Catalog.h"
#include "ui/view/ImgViewFrame.h"
#include "view/SkyProjection.h"
#include "ui/view/ViewForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fitsio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
// The frame: the Virgo cluster at 2"/px (3.3 x 2.2 degrees), rich in NGC galaxies.
constexpr double CentreRa = 187.0;
constexpr double CentreDec = 12.5;
constexpr double ScaleArcsec = 2.0;

// Builds a FITS header card: key padded to 8 characters, "= ", the value right-aligned in 20, and
// the whole padded to 80. card("IMAGEW", "6000") gives "IMAGEW  = " followed by 16 spaces, "6000"
// and 50 spaces. Neither justification truncates, so a longer value makes a longer card.
QString card(const QString& key, const QString& value)
{
    return (key.leftJustified(8, ' ') + "= " + value.rightJustified(20, ' ')).leftJustified(80, ' ');
}

QStringList solutionRecords()
{
    // s is the scale in degrees per pixel (2/3600, about 0.000556) and r is a 20 degree rotation,
    // so CD1_1 is about 0.000522 and CD1_2 about 0.000190.
    const double s = ScaleArcsec / 3600, r = 20.0 * M_PI / 180;
    auto num = [](double v) { return QString::number(v, 'g', 15); };
    // The END card closes the records; the same list feeds SolveResultFromWcs and the view form.
    return {card("CRVAL1", num(CentreRa)), card("CRVAL2", num(CentreDec)),
            card("CD1_1", num(s * std::cos(r))), card("CD1_2", num(s * std::sin(r))),
            card("CD2_1", num(-s * std::sin(r))), card("CD2_2", num(s * std::cos(r))),
            card("IMAGEW", QString::number(Width)), card("IMAGEH", QString::number(Height)),
            QString("END").leftJustified(80, ' ')};
}

// Sky background with noise and a few thousand stars, 16-bit unsigned.
bool makeFits(const QString& path)
{
    // A fixed seed writes the same image on every run.
    QRandomGenerator random(7);
    std::vector<unsigned short> pixels(size_t(Width) * Height);
    for (auto& p : pixels)
        p = static_cast<unsigned short>(2000 + random.bounded(300));
    for (int s = 0; s < 4000; ++s) {
        const double cx = random.generateDouble() * Width, cy = random.generateDouble() * Height;
        // Cubing a uniform value favours faint stars: peaks range from 3000 to 63000 and sigma
        // from 1.2 to 2.2 pixels.
        const double peak = 3000 + std::pow(random.generateDouble(), 3) * 60000, sigma = 1.2 + random.generateDouble();
        // Each star covers a 17 x 17 box around its centre, clipped at the frame edges.
        for (int y = std::max(0, int(cy) - 8); y < std::min(Height, int(cy) + 9); ++y)
            for (int x = std::max(0, int(cx) - 8); x < std::min(Width, int(cx) + 9); ++x) {
                const double v = pixels[size_t(y) * Width + x]
                                 + peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma));
                // Sums are clamped to 65535 before narrowing, so overlapping bright stars saturate
                // instead of wrapping.
                pixels[size_t(y) * Width + x] = static_cast<unsigned short>(std::min(65535.0, v));
            }
    }
    // fits_create_diskfile does not overwrite an existing file.
    QFile::remove(path);
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {Width, Height};
    // status is passed through every call, and CFITSIO calls do nothing once it is nonzero, so the
    // single check at the end reports the first failure.
    fits_create_diskfile(&f, path.toLocal8Bit().constData(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    fits_write_img(f, TUSHORT, 1, long(pixels.size()), pixels.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

// The reference read: dimensions from the header, then all pixels as unsigned short into one
// buffer, and nothing else. A file that fails to open leaves an empty buffer and returns false.
bool plainRead(const QString& path)
{
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_diskfile(&f, path.toLocal8Bit().constData(), READONLY, &status);
    long axes[2] = {0, 0};
    int naxis = 0, bitpix = 0;
    fits_get_img_param(f, 2, &bitpix, &naxis, axes, &status);
    std::vector<unsigned short> words(size_t(axes[0]) * size_t(axes[1]));
    fits_read_img(f, TUSHORT, 1, long(words.size()), nullptr, words.data(), nullptr, &status);
    fits_close_file(f, &status);
    return status == 0 && !words.empty();
}

// Notes the end of the first paint of a widget.
class TPaintWatch : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            Painted = true;
        // Returning false lets the paint event still reach the viewport.
        return false;
    }
};

// Builds the solver output straight from the WCS cards, so no solver runs and every open sees the
// same solution.
TSolverOutput solution(const QString& image)
{
    TSolverOutput r = SolveResultFromWcs(solutionRecords());
    r.FileName = image;
    return r;
}

// Opens the browser and returns once its view has been painted.
bool openUntilShown(TProgramSettings& settings, const QString& image)
{
    // The form is built inside the call and destroyed on return, so each timed open includes
    // construction and starts fresh.
    TViewForm form(nullptr, image, solution(image), settings, solutionRecords());
    TPaintWatch watch;
    form.Frame()->View()->viewport()->installEventFilter(&watch);
    form.show();
    QElapsedTimer guard;
    guard.start();
    while (!watch.Painted && guard.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Success also needs at least one drawn deep-sky object, which shows the overlays were
    // computed before the first paint.
    return watch.Painted && form.Loaded() && !form.Frame()->DrawnObjects().empty();
}

// ok only ever goes from true to false; the case is still run and timed after an earlier failure.
// nsecsElapsed / 1e6 keeps fractions of a millisecond.
double timeMs(const std::function<bool()>& run, bool& ok)
{
    QElapsedTimer t;
    t.start();
    ok = run() && ok;
    return t.nsecsElapsed() / 1e6;
}

// No empty check: every caller passes at least one value, since repetitions is at least 1 and the
// field loop runs 200 times.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printRuns(const char* what, const std::vector<double>& runs)
{
    std::printf("  %-48s %8.2f ms   (runs:", what, median(runs));
    for (double r : runs)
        std::printf(" %.1f", r);
    std::printf(")\n");
}

// Child-process entry point: "idle" returns as soon as QApplication exists, giving the memory
// floor, and an unknown name exits with 1.
int runCase(const QString& name, const QString& image)
{
    if (name == "idle")
        return 0;
    if (name == "plainread")
        return plainRead(image) ? 0 : 1;
    TProgramSettings settings;
    if (name == "browser")
        return openUntilShown(settings, image) ? 0 : 1;
    return 1;
}

// Forks and runs this same program with --case, so each peak belongs to a fresh process that does
// only that case. wait4 returns the child's usage, and ru_maxrss is in kilobytes on Linux, so
// dividing by 1024 gives megabytes. -1 means the fork failed or the child did not exit normally
// with status 0.
double peakMegabytes(const char* self, const char* name, const QString& image)
{
    const QByteArray i = QFile::encodeName(image);
    const pid_t child = fork();
    if (child == 0) {
        execl(self, self, "--case", name, i.constData(), static_cast<char*>(nullptr));
        // Only reached if execl fails; _exit leaves without running the copied parent's exit
        // handlers.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

// Known chatter of the offscreen platform, kept out of the results.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    // A fatal message still aborts, as with the default handler.
    if (type == QtFatalMsg)
        std::abort();
}

int main(int argc, char** argv)
{
    // The handler and the platform are set before QApplication exists, because the platform plugin
    // is chosen when the application is constructed.
    qInstallMessageHandler(quietHandler);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exactly four arguments mean this is a child started by peakMegabytes.
    if (argc == 4 && QByteArray(argv[1]) == "--case")
        return runCase(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]));

    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    qputenv("ORVANE_HOME", dir.filePath("home").toLocal8Bit());
    TProgramSettings settings;
    // The deep-sky catalogue must be installed, because openUntilShown requires drawn objects.
    if (const TResult catalogue = InstallDeepSkyCatalogue(settings); catalogue.Failed()) {
        std::fprintf(stderr, "%s\n", qPrintable(catalogue.Error()));
        return 1;
    }
    // Grids and deep-sky objects with labels are switched on so every paint includes the overlays.
    settings.EqGrid = settings.AltAzGrid = settings.DeepSky = settings.DeepSkyLabels = true;
    const QString image = dir.filePath("frame.fits");
    std::printf("Preparing a %d x %d 16-bit FITS in %s\n", Width, Height, qPrintable(dir.path()));
    if (!makeFits(image)) {
        std::fprintf(stderr, "could not write the test image\n");
        return 1;
    }
    std::printf("  %.1f MB; %d repetitions, medians; platform offscreen\n\n", QFileInfo(image).size() / 1048576.0,
                repetitions);

    bool ok = plainRead(image) && openUntilShown(settings, image);  // warm the page cache
    std::vector<double> plain, open;
    // Plain reads and browser opens alternate, so both see a similar cache and load.
    for (int i = 0; i < repetitions; ++i) {
        plain.push_back(timeMs([&] { return plainRead(image); }, ok));
        open.push_back(timeMs([&] { return openUntilShown(settings, image); }, ok));
    }
    std::printf("(a) opening the frame in the browser until first shown\n");
    printRuns("plain fits_read_img (TUSHORT) into a buffer", plain);
    printRuns("browser: load, solution, overlays, first paint", open);
    // For example, medians of 900 ms for the browser and 450 ms for the plain read give 2.00,
    // which meets the goal.
    const double ratioA = median(open) / median(plain);
    std::printf("  ratio browser / plain read = %.2f   (goal <= 2: %s)\n", ratioA, ratioA <= 2 ? "met" : "MISSED");
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const double idle = peakMegabytes(self.constData(), "idle", image);
    const double plainPeak = peakMegabytes(self.constData(), "plainread", image);
    const double browserPeak = peakMegabytes(self.constData(), "browser", image);
    const double imageMb = double(Width) * Height * 2 / 1e6;
    std::printf("  peak resident memory, each case once in a fresh process (ru_maxrss):\n");
    std::printf("    %-46s %8.1f MB\n", "process start (QApplication) only", idle);
    std::printf("    %-46s %8.1f MB\n", "plain fits_read_img", plainPeak);
    std::printf("    %-46s %8.1f MB\n", "browser until first shown", browserPeak);
    // The goal ratio uses the whole peak, process start included; the figure above process start
    // is printed only.
    const double memoryRatio = browserPeak / imageMb;
    std::printf("  peak / image (%.0f MB) = %.2f, above process start %.2f   (goal <= 3: %s)\n\n", imageMb, memoryRatio,
                (browserPeak - idle) / imageMb, memoryRatio <= 3 ? "met" : "MISSED");
    // A peak of -1 marks a child that failed.
    ok = ok && idle > 0 && plainPeak > 0 && browserPeak > 0;

    std::printf("(b) one repaint of the view, window %s\n", "1100 x 760");
    std::vector<double> full, fitted;
    double worst = 0;
    {
        // One form serves every repaint, so these timings cover painting only.
        TViewForm form(nullptr, image, solution(image), settings, solutionRecords());
        form.show();
        QCoreApplication::processEvents();
        QWidget* viewport = form.Frame()->View()->viewport();
        form.Frame()->SetZoom(100);
        form.Frame()->CenterImage();
        // repaint() paints synchronously; this first call is untimed and prepares the view at 100
        // %.
        viewport->repaint();
        for (int i = 0; i < 3 * repetitions; ++i)
            full.push_back(timeMs([&] { viewport->repaint(); return true; }, ok));
        // Found by object name; processing events lets the fit take effect before the untimed
        // repaint.
        form.findChild<QCheckBox*>("CBFit")->setChecked(true);
        QCoreApplication::processEvents();
        viewport->repaint();
        for (int i = 0; i < 3 * repetitions; ++i)
            fitted.push_back(timeMs([&] { viewport->repaint(); return true; }, ok));
        std::printf("  %zu deep-sky objects drawn, grids shown, viewport %d x %d\n",
                    form.Frame()->DrawnObjects().size(), viewport->width(), viewport->height());
        // The goal takes the slower of the two medians.
        worst = std::max(median(full), median(fitted));
    }
    printRuns("repaint at 100 %", full);
    printRuns("repaint fitted to the window", fitted);
    std::printf("  slower of the two = %.2f ms   (goal < 16 ms: %s)\n\n", worst, worst < 16 ? "met" : "MISSED");

    std::printf("(c) choosing the objects of a field from the whole catalogue\n");
    std::vector<double> firstRead, perField;
    std::shared_ptr<const TCatalogFile> file;
    // Each repetition reads and parses the whole file; the last parse is kept for the field
    // queries.
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        t.start();
        QFile f(CatalogueFilePath(settings));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the catalogue\n");
            return 1;
        }
        file = TCatalogFile::FromText(f.readAll());
        firstRead.push_back(t.nsecsElapsed() / 1e6);
    }
    QRandomGenerator random(3);
    size_t found = 0;
    for (int i = 0; i < 200; ++i) {
        // Random 3.3 x 2.2 degree fields, some across RA 0 and around the poles.
        TSolverOutput r = solution(image);
        // Every 20th field sits at RA 0.5 and every 25th at Dec 89.5 (field 0 both); asin of a
        // uniform value spreads the other declinations evenly over the sphere's area.
        r.RightAscension = i % 20 == 0 ? 0.5 : random.generateDouble() * 360;
        r.Declination = i % 25 == 0 ? 89.5 : std::asin(random.generateDouble() * 2 - 1) * 180 / M_PI;
        r.Rotation = random.generateDouble() * 360 - 180;
        // The frame and its corners are built before t starts, so only the two catalogue
        // selections are timed.
        const TSkyFrame frame = SkyFrameFromResult(r, Width, Height);
        const QList<QPointF> corners = FieldCorners(frame, Width, Height);
        QElapsedTimer t;
        t.start();
        TObjectTypes types;
        const TCatalog ngc(TCatalog::Ngc, *file, corners, types);
        const TCatalog ic(TCatalog::Ic, *file, corners, types);
        perField.push_back(t.nsecsElapsed() / 1e6);
        // found sums the selected NGC and IC objects over all 200 fields for the report.
        found += size_t(ngc.Objects().size() + ic.Objects().size());
    }
    std::printf("  %-48s %8.2f ms   (%lld objects; once per file)\n", "reading and parsing the whole file",
                median(firstRead), static_cast<long long>(file->Entries.size()));
    {
        // The same file with ten lines of 100 kB among its lines.
        QFile f(CatalogueFilePath(settings));
        f.open(QIODevice::ReadOnly);
        QByteArray text = f.readAll();
        const QByteArray huge = "1;2;N;0;;;;;;GX;;;" + QByteArray(100 * 1024, 'x') + ";\n";
        for (int k = 1; k <= 10; ++k)
            text.insert(text.indexOf('\n', qsizetype(text.size()) * k / 11) + 1, huge);
        std::vector<double> withHuge;
        for (int i = 0; i < repetitions; ++i) {
            QElapsedTimer t;
            t.start();
            const auto parsed = TCatalogFile::FromText(text);
            withHuge.push_back(t.nsecsElapsed() / 1e6);
            // The parse must give exactly ten more entries than the plain file, so the long lines
            // are kept as entries of their own.
            ok = ok && parsed->Entries.size() == file->Entries.size() + 10;
        }
        std::printf("  %-48s %8.2f ms   (+1 MB in 10 lines of 100 kB)\n", "the same with ten 100 kB lines",
                    median(withHuge));
    }
    std::printf("  %-48s %8.3f ms   (max %.3f ms, %zu objects in 200 fields)\n", "one field, NGC and IC",
                median(perField), *std::max_element(perField.begin(), perField.end()), found);
    // The goal is judged on the slowest field, not the median.
    const double maxField = *std::max_element(perField.begin(), perField.end());
    std::printf("  slowest field = %.3f ms   (goal < 20 ms: %s)\n", maxField, maxField < 20 ? "met" : "MISSED");

    if (!ok) {
        std::fprintf(stderr, "a measured case failed\n");
        return 1;
    }
    // Exit 1 if any case failed, 0 if all four goals are met, and 2 otherwise.
    return (ratioA <= 2 && memoryRatio <= 3 && worst < 16 && maxField < 20) ? 0 : 2;
}
