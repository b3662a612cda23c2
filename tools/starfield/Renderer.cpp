/*
 * Renders a synthetic star field and writes it as FITS or JPEG. render() gives each star, which
 * arrives in 1-based FITS pixel coordinates, a flux scaled from its magnitude against
 * referenceMagnitude(), plus a pixel box beyond which its Gaussian is negligible. It sorts the
 * boxes by top row and then builds the image in horizontal bands. Each band is filled with the
 * background, gets every overlapping star's pixel-integrated Gaussian, per-pixel noise and a soft
 * clip, and is handed to an ImageSink. Sinks are driven as open(), then writeRows() for the bands
 * from top to bottom, then finish(), with full scale as 1.0.
 */
#include "Renderer.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

QString fitsErrorText(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return QStringLiteral("CFITSIO error %1 (%2)").arg(status).arg(QString::fromLatin1(text));
}

// Counter-based random numbers: every pixel's noise depends only on the seed and its position,
// so the image does not depend on the band size.
std::uint64_t splitmix64(std::uint64_t x)
{
    // A fixed mixing of one 64-bit value; no state is kept between calls.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double gaussianNoise(std::uint64_t seed, std::uint64_t index)
{
    // Hashing the seed first and then mixing in the pixel index gives each (seed, index) pair its
    // own 64 bits; the top 24 bits and bits 8 to 31 become the two uniforms of the Box-Muller
    // transform.
    const std::uint64_t h = splitmix64(splitmix64(seed) ^ index);
    // Adding 0.5 before dividing by 2^24 keeps u1 strictly above 0, so the logarithm stays finite.
    const double u1 = (static_cast<double>(h >> 40) + 0.5) / 16777216.0;                 // (0, 1)
    const double u2 = static_cast<double>((h >> 8) & 0xFFFFFFull) / 16777216.0;          // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// Linear up to the knee, then a smooth roll-off toward full scale: bright stars saturate into
// wider discs without the flat plateau of a hard clip.
float softClip(double v)
{
    // The curve meets the line at the knee with slope 1, so there is no kink, and it rises toward
    // 1.0; for example v = 1.0 gives 0.85 + 0.15 * (1 - e^-1) ≈ 0.945. Negative values become 0,
    // so results stay within [0, 1].
    constexpr double knee = 0.85;
    if (v <= knee)
        return static_cast<float>(std::max(0.0, v));
    return static_cast<float>(knee + (1.0 - knee) * (1.0 - std::exp(-(v - knee) / (1.0 - knee))));
}

struct DrawnStar
{
    double cx = 0;     // 0-based pixel coordinates of the centre
    double cy = 0;
    double flux = 0;   // total flux, fraction of full scale times pixels
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;   // inclusive pixel box, clipped to the image
};

// Receives the image band by band, rows in stored order (FITS row 1 first).
class ImageSink
{
public:
    virtual ~ImageSink() = default;
    virtual bool open(QString &error) = 0;
    virtual bool writeRows(int firstRow, int rows, const float *values, QString &error) = 0;
    virtual bool finish(QString &error) = 0;
};

class FitsSink : public ImageSink
{
public:
    FitsSink(QString path, const RenderSettings &settings)
        : m_path(std::move(path))
        , m_settings(settings)
    {
    }

    // m_fptr is still set only when open() succeeded and finish() was never reached, as when
    // render() stops midway; the partial file is then closed and deleted.
    ~FitsSink() override
    {
        if (m_fptr) {
            int status = 0;
            fits_close_file(m_fptr, &status);
            QFile::remove(m_path);
        }
    }

    bool open(QString &error) override
    {
        // CFITSIO refuses to create over an existing file, so any previous output is removed
        // first.
        QFile::remove(m_path);
        int status = 0;
        if (fits_create_diskfile(&m_fptr, QFile::encodeName(m_path).constData(), &status)) {
            m_fptr = nullptr;
            error = QStringLiteral("Cannot create %1: %2").arg(m_path, fitsErrorText(status));
            return false;
        }
        // NAXIS1 is the width and NAXIS2 the height.
        long axes[2] = {m_settings.width, m_settings.height};
        const int bitpix = m_settings.format == OutputFormat::Fits8 ? BYTE_IMG
            : m_settings.format == OutputFormat::Fits16            ? USHORT_IMG   // BITPIX 16, BZERO 32768
                                                                   : FLOAT_IMG;
        fits_create_img(m_fptr, bitpix, 2, axes, &status);
        // Bool, LongLong and Double values become typed keys, while every other QVariant type, int
        // included, is written in its string form; the names COMMENT and HISTORY produce comment
        // cards instead of keys.
        for (const FitsKey &key : m_settings.keys) {
            QByteArray name = key.name.toLatin1();
            QByteArray comment = key.comment.toLatin1();
            char *c = comment.isEmpty() ? nullptr : comment.data();
            switch (key.value.typeId()) {
            case QMetaType::Bool: {
                int b = key.value.toBool() ? 1 : 0;
                fits_update_key(m_fptr, TLOGICAL, name.data(), &b, c, &status);
                break;
            }
            case QMetaType::LongLong: {
                LONGLONG v = key.value.toLongLong();
                fits_update_key(m_fptr, TLONGLONG, name.data(), &v, c, &status);
                break;
            }
            case QMetaType::Double: {
                double v = key.value.toDouble();
                fits_update_key(m_fptr, TDOUBLE, name.data(), &v, c, &status);
                break;
            }
            default: {
                if (name == "COMMENT" || name == "HISTORY") {
                    QByteArray text = key.value.toString().toLatin1();
                    if (name == "COMMENT")
                        fits_write_comment(m_fptr, text.constData(), &status);
                    else
                        fits_write_history(m_fptr, text.constData(), &status);
                } else {
                    QByteArray text = key.value.toString().toLatin1();
                    fits_update_key(m_fptr, TSTRING, name.data(), text.data(), c, &status);
                }
                break;
            }
            }
            if (status) {
                error = QStringLiteral("Cannot write the header key %1: %2").arg(key.name, fitsErrorText(status));
                return false;
            }
        }
        // Reached with a non-zero status only when creating the image failed and there were no
        // keys whose check would have reported it.
        if (status) {
            error = QStringLiteral("Cannot create the image in %1: %2").arg(m_path, fitsErrorText(status));
            return false;
        }
        return true;
    }

    bool writeRows(int firstRow, int rows, const float *values, QString &error) override
    {
        const size_t count = static_cast<size_t>(m_settings.width) * static_cast<size_t>(rows);
        // FITS pixel coordinates are 1-based: writing starts at column 1 of row firstRow + 1, and
        // one call covers the whole band because its rows are contiguous in the file.
        long first[2] = {1, firstRow + 1};
        int status = 0;
        switch (m_settings.format) {
        case OutputFormat::Fits8: {
            m_bytes.resize(count);
            // Renderer values in [0, 1] map to 0..255 here and to 0..65535 for 16-bit data.
            for (size_t i = 0; i < count; ++i)
                m_bytes[i] = static_cast<unsigned char>(std::lround(values[i] * 255.0));
            fits_write_pix(m_fptr, TBYTE, first, static_cast<LONGLONG>(count), m_bytes.data(), &status);
            break;
        }
        case OutputFormat::Fits16: {
            m_words.resize(count);
            for (size_t i = 0; i < count; ++i)
                m_words[i] = static_cast<unsigned short>(std::lround(values[i] * 65535.0));
            fits_write_pix(m_fptr, TUSHORT, first, static_cast<LONGLONG>(count), m_words.data(), &status);
            break;
        }
        default: {
            m_floats.resize(count);
            for (size_t i = 0; i < count; ++i)
                m_floats[i] = values[i] * 65535.0f;
            fits_write_pix(m_fptr, TFLOAT, first, static_cast<LONGLONG>(count), m_floats.data(), &status);
            break;
        }
        }
        if (status) {
            error = QStringLiteral("Cannot write the pixels of %1: %2").arg(m_path, fitsErrorText(status));
            return false;
        }
        return true;
    }

    bool finish(QString &error) override
    {
        int status = 0;
        // Closing flushes the remaining data; clearing m_fptr tells the destructor the file is
        // complete.
        fits_close_file(m_fptr, &status);
        m_fptr = nullptr;
        if (status) {
            QFile::remove(m_path);
            error = QStringLiteral("Cannot close %1: %2").arg(m_path, fitsErrorText(status));
            return false;
        }
        return true;
    }

private:
    QString m_path;
    const RenderSettings &m_settings;
    fitsfile *m_fptr = nullptr;
    std::vector<unsigned char> m_bytes;
    std::vector<unsigned short> m_words;
    std::vector<float> m_floats;
};

class JpegSink : public ImageSink
{
public:
    JpegSink(QString path, const RenderSettings &settings)
        : m_path(std::move(path))
        , m_settings(settings)
    {
    }

    bool open(QString &error) override
    {
        // The whole image stays in memory and is encoded only in finish(), since the bands arrive
        // one at a time.
        m_image = QImage(m_settings.width, m_settings.height, QImage::Format_Grayscale8);
        if (m_image.isNull()) {
            error = QStringLiteral("Cannot allocate a %1 x %2 image.").arg(m_settings.width).arg(m_settings.height);
            return false;
        }
        return true;
    }

    bool writeRows(int firstRow, int rows, const float *values, QString &) override
    {
        // Scan line 0 is the top of the JPEG and holds FITS row 1.
        for (int r = 0; r < rows; ++r) {
            uchar *line = m_image.scanLine(firstRow + r);
            const float *src = values + static_cast<size_t>(r) * m_settings.width;
            for (int x = 0; x < m_settings.width; ++x)
                line[x] = static_cast<uchar>(std::lround(src[x] * 255.0));
        }
        return true;
    }

    bool finish(QString &error) override
    {
        QImageWriter writer(m_path, "jpeg");
        writer.setQuality(m_settings.quality);
        if (!writer.write(m_image)) {
            error = QStringLiteral("Cannot write %1: %2").arg(m_path, writer.errorString());
            QFile::remove(m_path);
            return false;
        }
        return true;
    }

private:
    QString m_path;
    const RenderSettings &m_settings;
    QImage m_image;
};

} // namespace

StarRenderer::StarRenderer(RenderSettings settings)
    : m_settings(std::move(settings))
{
}

double StarRenderer::referenceMagnitude(const QList<ImageStar> &stars, int width, int height)
{
    std::vector<double> mags;
    for (const ImageStar &s : stars) {
        // Only stars with a magnitude whose centre lies on the image count; FITS pixel n covers n
        // - 0.5 to n + 0.5, so the image spans 0.5 to W + 0.5.
        if (std::isfinite(s.mag) && s.x >= 0.5 && s.x <= width + 0.5 && s.y >= 0.5 && s.y <= height + 0.5)
            mags.push_back(s.mag);
    }
    if (mags.empty())
        return 10.0;
    std::sort(mags.begin(), mags.end());
    // The 90th percentile of the sorted magnitudes: with 11 magnitudes, k = floor(0.9 * 10) = 9,
    // the second faintest. With none, 10 is used.
    const size_t k = static_cast<size_t>(std::floor(0.9 * static_cast<double>(mags.size() - 1)));
    return mags[k];
}

bool StarRenderer::render(const QList<ImageStar> &stars, const QString &outPath, QString &error) const
{
    const RenderSettings &s = m_settings;
    const int W = s.width;
    const int H = s.height;
    // FWHM = 2 sqrt(2 ln 2) sigma ≈ 2.355 sigma.
    const double sigma = s.fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    const double refMag = referenceMagnitude(stars, W, H);
    // The sky level sits on a whole output step: a median-based background estimate of integer
    // pixels (as source extractors use) then equals the true level instead of being biased by up
    // to half a step, which on 8-bit data is a good part of the noise and would raise swarms of
    // false detections.
    const double steps = s.format == OutputFormat::Fits8 || s.format == OutputFormat::Jpeg ? 255.0 : 65535.0;
    // Example: background 0.1 on 8-bit output is 25.5 steps, which rounds to 26, so the level
    // becomes 26 / 255 ≈ 0.102.
    const float background = static_cast<float>(std::round(s.background * steps) / steps);
    // The brightest pixel of a star receives about flux / (2 pi sigma^2) (less when pixels are
    // coarse against the PSF, which does not matter here).
    const double refFlux = s.refPeak * 2.0 * M_PI * sigma * sigma;
    // Contributions below this level are left out of the PSF box.
    const double floorLevel = std::max(1e-5, 0.05 * s.noise);

    std::vector<DrawnStar> drawn;
    drawn.reserve(static_cast<size_t>(stars.size()));
    for (const ImageStar &star : stars) {
        // Stars without a magnitude are drawn as bright as the reference star.
        const double mag = std::isfinite(star.mag) ? star.mag : refMag;
        DrawnStar d;
        // FITS 1-based coordinates become 0-based array indices.
        d.cx = star.x - 1.0;
        d.cy = star.y - 1.0;
        // Five magnitudes brighter gives 100 times the flux, 2.5 magnitudes gives 10 times.
        d.flux = refFlux * std::pow(10.0, -0.4 * (mag - refMag));
        const double peak = d.flux / (2.0 * M_PI * sigma * sigma);
        // Solves peak * exp(-r^2 / (2 sigma^2)) = floorLevel for r and adds one pixel; for example
        // peak / floorLevel = 1000 and sigma = 2 give about 7.4 + 1 = 8.4 pixels. A peak below the
        // floor still gets radius 1.
        const double radius = peak > floorLevel ? sigma * std::sqrt(2.0 * std::log(peak / floorLevel)) + 1.0 : 1.0;
        d.x0 = std::max(0, static_cast<int>(std::floor(d.cx - radius)));
        d.x1 = std::min(W - 1, static_cast<int>(std::ceil(d.cx + radius)));
        d.y0 = std::max(0, static_cast<int>(std::floor(d.cy - radius)));
        d.y1 = std::min(H - 1, static_cast<int>(std::ceil(d.cy + radius)));
        // A box that is empty after clipping means the star lies wholly off the image.
        if (d.x0 > d.x1 || d.y0 > d.y1)
            continue;
        drawn.push_back(d);
    }
    // Sorting by top row lets each band stop at the first star that starts below it.
    std::sort(drawn.begin(), drawn.end(), [](const DrawnStar &a, const DrawnStar &b) { return a.y0 < b.y0; });

    std::unique_ptr<ImageSink> sink;
    if (s.format == OutputFormat::Jpeg)
        sink = std::make_unique<JpegSink>(outPath, s);
    else
        sink = std::make_unique<FitsSink>(outPath, s);
    if (!sink->open(error))
        return false;

    // About 2^20 pixels per band, kept between 1 and 256 rows: width 4000 gives 262, clamped to
    // 256, and width 8000 gives 131.
    const int bandRows = std::clamp(static_cast<int>((1 << 20) / std::max(1, W)), 1, 256);
    std::vector<float> band(static_cast<size_t>(W) * static_cast<size_t>(bandRows));
    std::vector<double> ex, ey;
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    size_t firstCandidate = 0;   // stars before this one end above the current band

    for (int top = 0; top < H; top += bandRows) {
        const int rows = std::min(bandRows, H - top);
        const int bottom = top + rows - 1;
        std::fill(band.begin(), band.begin() + static_cast<size_t>(W) * rows, background);

        // Leading stars that end above this band are done with for good.
        while (firstCandidate < drawn.size() && drawn[firstCandidate].y1 < top)
            ++firstCandidate;
        for (size_t i = firstCandidate; i < drawn.size() && drawn[i].y0 <= bottom; ++i) {
            const DrawnStar &d = drawn[i];
            // Stars are ordered by top row, not bottom row, so a later star can still end above
            // this band; such a star is passed over here.
            if (d.y1 < top)
                continue;
            const int ya = std::max(d.y0, top);
            const int yb = std::min(d.y1, bottom);
            // Gaussian integrated over each pixel (pixel i covers i - 0.5 .. i + 0.5).
            ex.resize(static_cast<size_t>(d.x1 - d.x0 + 1));
            for (int x = d.x0; x <= d.x1; ++x)
                ex[x - d.x0] = 0.5 * (std::erf((x + 0.5 - d.cx) * k) - std::erf((x - 0.5 - d.cx) * k));
            ey.resize(static_cast<size_t>(yb - ya + 1));
            for (int y = ya; y <= yb; ++y)
                ey[y - ya] = 0.5 * (std::erf((y + 0.5 - d.cy) * k) - std::erf((y - 0.5 - d.cy) * k));
            for (int y = ya; y <= yb; ++y) {
                float *row = band.data() + static_cast<size_t>(y - top) * W;
                const double fy = d.flux * ey[y - ya];
                for (int x = d.x0; x <= d.x1; ++x)
                    row[x] += static_cast<float>(fy * ex[x - d.x0]);
            }
        }
        for (int r = 0; r < rows; ++r) {
            float *row = band.data() + static_cast<size_t>(r) * W;
            // row * W + x numbers each pixel uniquely across the whole image.
            const std::uint64_t base = static_cast<std::uint64_t>(top + r) * static_cast<std::uint64_t>(W);
            for (int x = 0; x < W; ++x) {
                double v = row[x];
                if (s.noise > 0)
                    v += s.noise * gaussianNoise(s.seed, base + static_cast<std::uint64_t>(x));
                // Noise goes on after the stars and the clip comes last, so every value passed to
                // the sink lies in [0, 1].
                row[x] = softClip(v);
            }
        }
        // On failure the sink is destroyed on return, and a FITS sink then deletes its partial
        // file.
        if (!sink->writeRows(top, rows, band.data(), error))
            return false;
    }
    return sink->finish(error);
}
