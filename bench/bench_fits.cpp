// FITS staging and display reading on a large frame, measured side by side:
//   (a) TFits::ConvertJpeg of a 6000 x 4000 JPEG against decoding that JPEG alone with
//       QImageReader;
//   (b) TFits::OpenImage + ReadImageWords of a 6000 x 4000 16-bit FITS file against a
//       plain CFITSIO fits_read_img of the same pixels into a 16-bit buffer.
// Times are medians of several runs, alternating the two sides of each pair. Peak memory
// is measured by running each case once in a fresh child process (ru_maxrss).
//
// usage: bench_fits [repetitions]        (default 7)
#include "fits/Fits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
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

// A star field: sky background with noise and a few thousand stars of Gaussian profile.
struct TStar {
    double X, Y, Peak, Sigma;
};

// Draws count stars from a fixed seed, so every run builds the same field. Positions are uniform
// over the frame.
std::vector<TStar> makeStars(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    std::vector<TStar> stars;
    for (int i = 0; i < count; ++i) {
        // Raising a uniform number to the fourth power makes most stars faint: a draw of 0.5 gives
        // 0.0625. Sigma then runs from 1.0 (faintest) to 3.5 (brightest).
        const double brightness = std::pow(random.generateDouble(), 4.0);
        stars.push_back({random.generateDouble() * Width, random.generateDouble() * Height,
                         brightness, 1.0 + 2.5 * brightness});
    }
    return stars;
}

// Star light per pixel, 0..1 (saturating), accumulated over a small box around each star.
std::vector<float> starLight(const std::vector<TStar>& stars)
{
    // Overlapping stars add up, so a pixel can exceed 1 here. The callers clamp it to 1 before
    // using it.
    std::vector<float> light(size_t(Width) * Height, 0.0f);
    for (const TStar& s : stars) {
        // The box reaches 4 sigma on each side, clipped to the frame: sigma 1 gives r = 4 (a 9 x 9
        // box), sigma 3.5 gives r = 14 (29 x 29).
        const int r = int(std::ceil(4 * s.Sigma));
        for (int y = std::max(0, int(s.Y) - r); y <= std::min(Height - 1, int(s.Y) + r); ++y)
            for (int x = std::max(0, int(s.X) - r); x <= std::min(Width - 1, int(s.X) + r); ++x) {
                const double dx = x - s.X, dy = y - s.Y;
                light[size_t(y) * Width + x] +=
                    float(s.Peak * std::exp(-(dx * dx + dy * dy) / (2 * s.Sigma * s.Sigma)));
            }
    }
    return light;
}

bool makeJpeg(const QString& path)
{
    const std::vector<float> light = starLight(makeStars(1, 4000));
    // Seeds 1 and 2 here, and 3 and 4 in makeFits, keep the JPEG and FITS frames fixed but
    // different from each other.
    QImage picture(Width, Height, QImage::Format_RGB32);
    QRandomGenerator random(2);
    for (int y = 0; y < Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            const double v = std::min(1.0, double(light[size_t(y) * Width + x]));
            const int noise = int(random.bounded(24u));
            // Grey is 18 plus 0..23 of noise plus up to 237 of star light. That reaches at most
            // 278, so it is clamped to 255.
            const int grey = std::min(255, 18 + noise + int(237 * v));
            // Red is raised by 6 and blue lowered by 4, giving a slightly warm grey instead of a
            // pure one.
            line[x] = qRgb(std::min(255, grey + 6), grey, std::max(0, grey - 4));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    return writer.write(picture);
}

bool makeFits(const QString& path)
{
    const std::vector<float> light = starLight(makeStars(3, 4000));
    std::vector<quint16> pixels(size_t(Width) * Height);
    QRandomGenerator random(4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = quint16(std::min(65535.0, 1000.0 + random.bounded(400u)
                                                  + 64000.0 * std::min(1.0f, light[i])));
    // CFITSIO will not create a file over an existing one, so any leftover is removed first.
    QFile::remove(path);
    int status = 0;
    fitsfile* file = nullptr;
    long axes[2] = {Width, Height};
    fits_create_diskfile(&file, QFile::encodeName(path).constData(), &status);
    fits_create_img(file, USHORT_IMG, 2, axes, &status);  // BITPIX 16, BZERO 32768
    // Each CFITSIO call does nothing once status is nonzero, so a single check after closing
    // catches a failure at any step.
    fits_write_img(file, TUSHORT, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    return status == 0;
}

// ---------------------------------------------------------------- the measured cases

bool decodeAlone(const QString& jpeg)
{
    QImageReader reader(jpeg);
    // Orientation handling is turned off so the decode does only the pixel work being compared.
    reader.setAutoTransform(false);
    const QImage picture = reader.read();
    return !picture.isNull() && picture.width() == Width;
}

bool convertJpeg(const QString& jpeg, const QString& target)
{
    TFits fits;
    // Success requires an Ok result whose value is exactly 2. A failure's message goes to stderr
    // so a broken run can be told apart from a wrong result.
    const TExpected<int> factor = fits.ConvertJpeg(jpeg, target, 3.9, 800);
    if (factor.Failed())
        std::fprintf(stderr, "ConvertJpeg failed: %s\n", qPrintable(factor.Error()));
    return factor.Ok() && *factor == 2;
}

bool plainRead(const QString& path)
{
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, QFile::encodeName(path).constData(), READONLY, &status);
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &naxis, axes, &status);
    // The buffer is sized from the header, not from the constants. If opening failed, axes stay 0
    // and the buffer stays empty; status stays nonzero and the size check rejects it.
    std::vector<quint16> pixels(size_t(axes[0]) * size_t(axes[1]));
    int anyNull = 0;
    fits_read_img(file, TUSHORT, 1, LONGLONG(pixels.size()), nullptr, pixels.data(), &anyNull,
                  &status);
    fits_close_file(file, &status);
    return status == 0 && pixels.size() == size_t(Width) * Height;
}

bool displayRead(const QString& path)
{
    TFits fits;
    if (!fits.OpenImage(path))
        return false;
    const std::vector<quint16> words = fits.ReadImageWords();
    return words.size() == size_t(Width) * Height;
}

// Maps a case name given on the command line to one measured operation. "idle" does nothing and
// gives the process-start baseline. An unknown name returns false, which makes the child exit 1.
bool runCase(const QString& name, const QString& jpeg, const QString& fitsFile,
             const QString& target)
{
    if (name == "idle")
        return true;
    if (name == "decode")
        return decodeAlone(jpeg);
    if (name == "convert")
        return convertJpeg(jpeg, target);
    if (name == "plainread")
        return plainRead(fitsFile);
    if (name == "displayread")
        return displayRead(fitsFile);
    return false;
}

// ---------------------------------------------------------------- measuring

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // With an even count the two middle values are averaged: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double timeMs(const std::function<bool()>& work, bool& ok)
{
    QElapsedTimer clock;
    clock.start();
    // work() is evaluated before ok, so it always runs, and one failure keeps ok false for the
    // rest of the run.
    ok = work() && ok;
    return clock.nsecsElapsed() / 1e6;
}

// Runs one case in a fresh process (this program, re-executed) and returns its peak
// resident set in megabytes, or -1.
double peakMegabytes(const char* self, const char* name, const QString& jpeg,
                     const QString& fitsFile, const QString& target)
{
    const QByteArray j = QFile::encodeName(jpeg), f = QFile::encodeName(fitsFile),
                     t = QFile::encodeName(target);
    // The child re-executes this program with six arguments, matching the argc == 6 "--case"
    // branch in main. That way each case's peak memory is measured without the other cases'
    // allocations.
    const pid_t child = fork();
    if (child == 0) {
        execl(self, self, "--case", name, j.constData(), f.constData(), t.constData(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit avoids running the parent's exit handlers and
        // destructors in the forked copy.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // A fork failure, a wait error, a signal or a nonzero exit (a failed case, or 127) all give
    // -1.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    // ru_maxrss is taken as kilobytes, so dividing by 1024 gives megabytes.
    return usage.ru_maxrss / 1024.0;
}

void printRuns(const char* label, const std::vector<double>& runs)
{
    std::printf("  %-44s %9.1f ms   (runs:", label, median(runs));
    for (double r : runs)
        std::printf(" %.0f", r);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    // Child mode started by peakMegabytes: run the one named case and report success through the
    // exit code.
    if (argc == 6 && QByteArray(argv[1]) == "--case")
        return runCase(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]),
                       QFile::decodeName(argv[4]), QFile::decodeName(argv[5]))
            ? 0
            : 1;

    // atoi gives 0 for non-numeric text; max then keeps at least one repetition.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The directory and the generated images are removed when dir is destroyed at the end of main.
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("starfield.jpg");
    const QString fitsFile = dir.filePath("starfield.fits");
    const QString target = dir.filePath("stars.fit");

    std::printf("Preparing a %d x %d JPEG (quality 90) and a %d x %d 16-bit FITS in %s\n",
                Width, Height, Width, Height, qPrintable(dir.path()));
    if (!makeJpeg(jpeg) || !makeFits(fitsFile)) {
        std::fprintf(stderr, "could not write the test images\n");
        return 1;
    }
    std::printf("  JPEG %.1f MB, FITS %.1f MB; %d repetitions, medians\n\n",
                QFileInfo(jpeg).size() / 1048576.0, QFileInfo(fitsFile).size() / 1048576.0,
                repetitions);

    bool ok = true;
    // One untimed run of each warms the page cache and the image plugin.
    ok = decodeAlone(jpeg) && convertJpeg(jpeg, target) && plainRead(fitsFile)
        && displayRead(fitsFile);

    std::vector<double> decode, convert, plain, display;
    // The four cases take turns within each repetition, so drift in cache or clock speed affects
    // both sides of each pair alike.
    for (int i = 0; i < repetitions; ++i) {
        decode.push_back(timeMs([&] { return decodeAlone(jpeg); }, ok));
        convert.push_back(timeMs([&] { return convertJpeg(jpeg, target); }, ok));
        plain.push_back(timeMs([&] { return plainRead(fitsFile); }, ok));
        display.push_back(timeMs([&] { return displayRead(fitsFile); }, ok));
    }
    if (!ok) {
        std::fprintf(stderr, "a measured case failed\n");
        return 1;
    }

    std::printf("(a) JPEG staging\n");
    printRuns("QImageReader decode alone", decode);
    printRuns("TFits::ConvertJpeg (decode, reduce, write)", convert);
    // The pair's ratio of medians is compared against the 1.5 goal.
    const double ratioA = median(convert) / median(decode);
    std::printf("  ratio ConvertJpeg / decode alone = %.2f   (goal <= 1.5: %s)\n\n", ratioA,
                ratioA <= 1.5 ? "met" : "MISSED");

    std::printf("(b) FITS display reading\n");
    printRuns("plain fits_read_img (TUSHORT) into a buffer", plain);
    printRuns("TFits::OpenImage + ReadImageWords", display);
    const double ratioB = median(display) / median(plain);
    std::printf("  ratio ReadImageWords / plain read = %.2f   (goal <= 2: %s)\n\n", ratioB,
                ratioB <= 2.0 ? "met" : "MISSED");

    std::printf("Peak resident memory, each case once in a fresh process (ru_maxrss)\n");
    const QByteArray selfPath = QFile::encodeName(QCoreApplication::applicationFilePath());
    // Each entry pairs the case name passed to the child with the label printed for it.
    const char* cases[][2] = {{"idle", "process start only"},
                              {"decode", "QImageReader decode alone"},
                              {"convert", "TFits::ConvertJpeg"},
                              {"plainread", "plain fits_read_img"},
                              {"displayread", "TFits::OpenImage + ReadImageWords"}};
    for (const auto& c : cases) {
        const double mb = peakMegabytes(selfPath.constData(), c[0], jpeg, fitsFile, target);
        std::printf("  %-44s %9.1f MB\n", c[1], mb);
    }
    // Exit code 2 marks a missed timing goal, as opposed to 1 for a case that failed or images
    // that could not be written.
    return (ratioA <= 1.5 && ratioB <= 2.0) ? 0 : 2;
}
