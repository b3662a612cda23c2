#pragma once
// The image an image view shows: read once from a FITS or JPEG file, kept as 8-bit samples
// (grey, or colour for a colour JPEG), with its grey-level histogram, a display stretch and
// a few halved copies for drawing at small zooms. Changing the stretch of a grey image
// changes only its colour table; no sample is touched, and the file never is.
#include "platform/Result.h"
#include "view/Histogram.h"

#include <QImage>
#include <QList>
#include <QString>

class TDisplayImage {
public:
    // FITS (".fit", ".fits", ".fts") through TFits, its 16-bit values shown over the range
    // they use (WordDisplayRange);
    // JPEG (".jpg", ".jpeg") through Qt's reader. The extension's letter case does not
    // matter. Fails, with the reason, when the file is missing, has another extension or
    // cannot be read; the image is then empty.
    TResult Load(const QString& path);
    void Clear();

    bool IsNull() const { return levels_.isEmpty(); }
    int Width() const { return levels_.isEmpty() ? 0 : levels_.first().width(); }
    int Height() const { return levels_.isEmpty() ? 0 : levels_.first().height(); }
    bool IsGrey() const { return grey_; }

    const THistogramCounts& Counts() const { return counts_; }

    void SetStretch(const TStretch& stretch);
    const TStretch& Stretch() const { return stretch_; }

    // Level 0 is the image at full size, each further level half the size of the one
    // before, down to about 256 pixels.
    qsizetype LevelCount() const { return levels_.size(); }
    const QImage& Level(qsizetype index) const { return levels_[index]; }
    // The smallest level that is still at least as large as the image drawn at this
    // magnification (screen pixels per image pixel).
    qsizetype LevelFor(double magnification) const;

    // The shown pixels at full size (stretched), for a test or a picture of the view.
    QImage ShownImage() const;

    // Changes whenever what is shown changes (another image, another stretch), so a copy
    // made for drawing knows when it is out of date.
    quint64 Version() const { return version_; }

private:
    void BuildLevels();
    void ApplyStretch();

    bool grey_ = true;
    QImage source_;          // colour images: the samples as read (RGB32)
    QList<QImage> levels_;   // grey: Indexed8 sample values; colour: stretched RGB32
    THistogramCounts counts_{};
    TStretch stretch_;
    quint64 version_ = 0;
};
