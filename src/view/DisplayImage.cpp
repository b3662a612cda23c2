/*
 * Loads a FITS or JPEG file into 8-bit samples, counts their grey histogram and keeps a pyramid of
 * halved copies for drawing at small zooms. A grey image stays in Indexed8 form, and a stretch
 * only replaces the colour table of every level. A colour image keeps its RGB32 source, and each
 * stretch change rebuilds the stretched full-size level and its halvings. Load starts with Clear,
 * so a failed load leaves an empty image. version_ changes on every clear, load and stretch
 * change.
 */
#include "view/DisplayImage.h"

#include "fits/Fits.h"

#include <QFileInfo>
#include <QImageReader>

#include <cstring>

#include <vector>

namespace {

// Halving stops once the larger side of the last level is at most this many pixels.
constexpr int SmallestLevel = 256;

QVector<QRgb> greyTable(const TStretch& stretch)
{
    const std::array<quint8, 256> lut = StretchTable(stretch);
    QVector<QRgb> table(256);
    for (int v = 0; v < 256; ++v)
        table[v] = qRgb(lut[v], lut[v], lut[v]);
    return table;
}

// Half the size, each pixel the mean of the 2 x 2 it covers.
QImage halveGrey(const QImage& in)
{
    // Odd sizes drop the last row or column, and a side of 1 stays 1. For example, 5 x 3 becomes 2
    // x 1.
    const int w = std::max(1, in.width() / 2), h = std::max(1, in.height() / 2);
    QImage out(w, h, QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    // The colour table is copied, so a halved level shows with the same stretch as its source.
    out.setColorTable(in.colorTable());
    // When a side is 1, the two sample positions on that axis coincide and the same pixel is read
    // twice.
    const bool twoX = in.width() > 1, twoY = in.height() > 1;
    for (int y = 0; y < h; ++y) {
        const uchar* a = in.constScanLine(2 * y * twoY);
        const uchar* b = in.constScanLine(2 * y * twoY + twoY);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x * twoX, x1 = x0 + twoX;
            // Adding 2 rounds to the nearest value: samples 1, 2, 2, 2 give (7 + 2) / 4 = 2.
            o[x] = uchar((a[x0] + a[x1] + b[x0] + b[x1] + 2) / 4);
        }
    }
    return out;
}

QImage halveColour(const QImage& in)
{
    const int w = std::max(1, in.width() / 2), h = std::max(1, in.height() / 2);
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const bool twoX = in.width() > 1, twoY = in.height() > 1;
    for (int y = 0; y < h; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(in.constScanLine(2 * y * twoY));
        const QRgb* b = reinterpret_cast<const QRgb*>(in.constScanLine(2 * y * twoY + twoY));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x * twoX, x1 = x0 + twoX;
            const QRgb p[4] = {a[x0], a[x1], b[x0], b[x1]};
            int r = 2, g = 2, bl = 2;
            for (QRgb c : p) {
                r += qRed(c);
                g += qGreen(c);
                bl += qBlue(c);
            }
            o[x] = qRgb(r / 4, g / 4, bl / 4);
        }
    }
    return out;
}

}  // namespace

void TDisplayImage::Clear()
{
    // The version moves on clear as well, so drawn copies notice that the image went away.
    ++version_;
    source_ = QImage();
    levels_.clear();
    counts_ = {};
    stretch_ = TStretch();
    grey_ = true;
}

TResult TDisplayImage::Load(const QString& path)
{
    Clear();
    const QFileInfo info(path);
    if (!info.isFile())
        return TResult::Failure(QStringLiteral("The file %1 does not exist.").arg(path));
    const QString ext = info.suffix().toLower();
    QImage grey;
    if (ext == QLatin1String("fit") || ext == QLatin1String("fits") || ext == QLatin1String("fts")) {
        TFits fits;
        if (!fits.OpenImage(path))
            return TResult::Failure(
                QStringLiteral("%1 is not a FITS image that can be read (CFITSIO status %2).")
                    .arg(path)
                    .arg(fits.Status));
        const long width = fits.ImageWidth, height = fits.ImageHeight;
        // Sizes are checked before the casts to int and the allocation below.
        if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
            return TResult::Failure(QStringLiteral("%1 has an image size that cannot be shown.").arg(path));
        grey = QImage(int(width), int(height), QImage::Format_Indexed8);
        if (grey.isNull())
            return TResult::Failure(QStringLiteral("Not enough memory to show %1.").arg(path));
        {
            std::vector<quint16> words;
            if (!fits.ReadImageWords(words))
                return TResult::Failure(
                    QStringLiteral("The pixels of %1 cannot be read (CFITSIO status %2).")
                        .arg(path)
                        .arg(fits.Status));
            // The grey levels span the values the image holds, so a faint frame shows.
            const TWordRange range = WordDisplayRange(words);
            // Each of the 65536 possible values is mapped once, so every pixel costs only a table
            // lookup.
            std::vector<uchar> levels(65536);
            for (int v = 0; v < 65536; ++v)
                levels[size_t(v)] = WordGrey(range, quint16(v));
            for (int y = 0; y < grey.height(); ++y) {
                // The row offset is computed in size_t because width times height can exceed the
                // range of int (65535 x 65535).
                const quint16* row = words.data() + size_t(y) * size_t(width);
                uchar* line = grey.scanLine(y);
                for (int x = 0; x < grey.width(); ++x)
                    line[x] = levels[row[x]];
            }
        }
    } else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        QImageReader reader(path);
        reader.setAllocationLimit(TFits::JpegAllocationLimitMB);
        QImage picture = reader.read();
        if (picture.isNull())
            return TResult::Failure(QStringLiteral("%1 cannot be read: %2").arg(path, reader.errorString()));
        // A grey JPEG is stored as Indexed8, like a FITS frame, so its stretch can also be applied
        // through the colour table.
        if (picture.isGrayscale()) {
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
            grey = QImage(picture.width(), picture.height(), QImage::Format_Indexed8);
            if (grey.isNull())
                return TResult::Failure(QStringLiteral("Not enough memory to show %1.").arg(path));
            for (int y = 0; y < grey.height(); ++y)
                std::memcpy(grey.scanLine(y), picture.constScanLine(y), size_t(grey.width()));
        } else {
            grey_ = false;
            source_ = picture.convertToFormat(QImage::Format_RGB32);
            if (source_.isNull())
                return TResult::Failure(QStringLiteral("Not enough memory to show %1.").arg(path));
        }
    } else {
        return TResult::Failure(QStringLiteral("%1 is neither a FITS nor a JPEG file.").arg(path));
    }

    ++version_;
    if (grey_) {
        for (int y = 0; y < grey.height(); ++y) {
            const uchar* line = grey.constScanLine(y);
            for (int x = 0; x < grey.width(); ++x)
                ++counts_[line[x]];
        }
        // stretch_ is the default 0..255 after Clear, and StretchTable maps that range to an
        // identity table.
        grey.setColorTable(greyTable(stretch_));
        levels_.append(grey);
        BuildLevels();
    } else {
        for (int y = 0; y < source_.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(source_.constScanLine(y));
            for (int x = 0; x < source_.width(); ++x)
                ++counts_[qGray(line[x])];
        }
        ApplyStretch();
    }
    return {};
}

void TDisplayImage::BuildLevels()
{
    // All levels but level 0 are dropped, then halving repeats. For example, 1000 x 600 gives 500
    // x 300 and then 250 x 150: three levels.
    while (levels_.size() > 1)
        levels_.removeLast();
    while (std::max(levels_.last().width(), levels_.last().height()) > SmallestLevel) {
        const QImage next = grey_ ? halveGrey(levels_.last()) : halveColour(levels_.last());
        // If a halving cannot be allocated, the pyramid stops at the levels it has.
        if (next.isNull())
            break;
        levels_.append(next);
    }
}

void TDisplayImage::ApplyStretch()
{
    // A grey image needs only the new colour table on each level; no sample changes.
    if (grey_) {
        const QVector<QRgb> table = greyTable(stretch_);
        for (QImage& level : levels_)
            level.setColorTable(table);
        return;
    }
    if (source_.isNull())
        return;
    const std::array<quint8, 256> lut = StretchTable(stretch_);
    QImage shown(source_.size(), QImage::Format_RGB32);
    // If the stretched copy cannot be allocated, the previous levels stay in place.
    if (shown.isNull())
        return;
    for (int y = 0; y < source_.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source_.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < source_.width(); ++x)
            out[x] = qRgb(lut[qRed(in[x])], lut[qGreen(in[x])], lut[qBlue(in[x])]);
    }
    levels_.clear();
    levels_.append(shown);
    BuildLevels();
}

void TDisplayImage::SetStretch(const TStretch& stretch)
{
    ++version_;
    stretch_ = stretch;
    // On an empty image the stretch is only stored; it is applied by the next Load.
    if (!IsNull())
        ApplyStretch();
}

qsizetype TDisplayImage::LevelFor(double magnification) const
{
    qsizetype level = 0;
    double size = 1.0;
    // Each step halves the size while the half is still at least the magnification. At 0.3, level
    // 1 (0.5) qualifies and level 2 (0.25) does not, so level 1 is chosen; the result never goes
    // past the last level.
    while (level + 1 < levels_.size() && size / 2.0 >= magnification) {
        size /= 2.0;
        ++level;
    }
    return level;
}

QImage TDisplayImage::ShownImage() const
{
    if (levels_.isEmpty())
        return QImage();
    // For a grey image the conversion applies the colour table, so the result holds stretched RGB
    // pixels.
    return levels_.first().convertToFormat(QImage::Format_RGB32);
}
