#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

enum class OutputFormat { Fits8, Fits16, FitsFloat, Jpeg };

// A star placed on the image: FITS pixel coordinates (1-based; pixel (1, 1) is the first stored
// pixel and the top-left pixel of a JPEG) and its magnitude (NaN when unknown).
struct ImageStar
{
    double x = 0;
    double y = 0;
    double mag = 0;
};

// One extra FITS header key. The value is a bool, qint64, double or QString.
struct FitsKey
{
    QString name;
    QVariant value;
    QString comment;
};

struct RenderSettings
{
    int width = 0;
    int height = 0;
    double fwhm = 2.5;           // pixels
    double noise = 0.004;        // standard deviation, fraction of full scale
    double background = 0.08;    // sky level, fraction of full scale
    double refPeak = 0.15;       // peak of a star of the reference magnitude, fraction of full scale
    std::uint64_t seed = 1;
    OutputFormat format = OutputFormat::Fits16;
    int quality = 92;            // JPEG quality
    QList<FitsKey> keys;         // written into FITS output, in this order
};

// Renders the stars (Gaussian PSF integrated over each pixel, sky background, seeded Gaussian
// noise, soft saturation) and writes the image. Works in horizontal bands, so only the output
// image of a JPEG is ever held whole.
class StarRenderer
{
public:
    explicit StarRenderer(RenderSettings settings);

    // The magnitude drawn with refPeak: the 90th percentile of the known magnitudes of the stars
    // whose centre lies on the image (so that nearly all of them stand well above the noise).
    static double referenceMagnitude(const QList<ImageStar> &stars, int width, int height);

    bool render(const QList<ImageStar> &stars, const QString &outPath, QString &error) const;

private:
    RenderSettings m_settings;
};
