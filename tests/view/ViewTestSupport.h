/*
 * Helpers for the image view's tests. TWcsTruth runs the external wcs-xy2rd and wcs-rd2xy tools on
 * a WCS file and parses the pair of numbers they print, giving a reference for the view's own
 * conversions. WcsRecords and Card build 80-character FITS cards for a TAN solution, and
 * WriteWcsFile writes them as a header-only FITS file padded to 2880-byte blocks. FlipFitsRows
 * copies an image with its rows reversed through cfitsio. The rest write text files and send
 * synthetic mouse events straight to a widget.
 */
#pragma once
// Pieces shared by the image view's tests: the truth of a rendered field asked of
// Astrometry.net's own WCS tools, WCS records, a FITS image turned upside down, a
// catalogue file, mouse events on the view.
#include "TestSupport.h"
#include "solver/WcsReader.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <fitsio.h>

#include <cmath>
#include <vector>

namespace ViewTest {

// Sky and FITS pixel positions (1-based) of a WCS file, from wcs-xy2rd and wcs-rd2xy.
class TWcsTruth {
public:
    explicit TWcsTruth(QString path) : path_(std::move(path)) {}

    bool Sky(double x, double y, double& ra, double& dec) const
    {
        // Coordinates are passed with ten decimals, and the pattern captures the two numbers
        // printed in parentheses after "RA,Dec".
        return run("wcs-xy2rd", {"-x", num(x), "-y", num(y)}, "RA,Dec \\(([-0-9.e+]+), ([-0-9.e+]+)\\)", ra, dec);
    }
    bool Pixel(double ra, double dec, double& x, double& y) const
    {
        return run("wcs-rd2xy", {"-r", num(ra), "-d", num(dec)}, "pixel \\(([-0-9.e+]+), ([-0-9.e+]+)\\)", x, y);
    }
    QStringList Records() const
    {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? ReadWcsRecords(f) : QStringList();
    }

private:
    static QString num(double v) { return QString::number(v, 'f', 10); }
    // Returns false when the tool does not finish within 30 s, exits non-zero or prints no
    // matching pair. In those cases a and b are left unchanged.
    bool run(const QString& tool, QStringList args, const QString& pattern, double& a, double& b) const
    {
        QProcess p;
        // The WCS file is passed with -w, ahead of the coordinate arguments.
        p.start(tool, QStringList{"-w", path_} + args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return false;
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromLatin1(p.readAllStandardOutput()));
        if (!m.hasMatch())
            return false;
        a = m.captured(1).toDouble();
        b = m.captured(2).toDouble();
        return true;
    }
    QString path_;
};

inline QString Card(const QString& key, const QString& value)
{
    // Pads the key to 8 characters, adds "= ", right-aligns the value in 20 characters and pads
    // the card to 80. Card("NAXIS", "0") puts "0" in column 30. Longer values are not cut.
    return (key.leftJustified(8, ' ') + "= " + value.rightJustified(20, ' ')).leftJustified(80, ' ');
}

// WCS records of a TAN solution with the reference point at the image centre.
inline QStringList WcsRecords(double ra, double dec, const double cd[4], int w, int h)
{
    auto num = [](double v) { return QString::number(v, 'g', 15); };
    // CRPIX puts the reference point at the image centre in 1-based pixels: w = 100 gives 50.5.
    return {Card("CTYPE1", "'RA---TAN'"), Card("CTYPE2", "'DEC--TAN'"), Card("CRVAL1", num(ra)),
            Card("CRVAL2", num(dec)), Card("CRPIX1", num((w + 1) / 2.0)), Card("CRPIX2", num((h + 1) / 2.0)),
            Card("CD1_1", num(cd[0])), Card("CD1_2", num(cd[1])), Card("CD2_1", num(cd[2])),
            Card("CD2_2", num(cd[3])), Card("IMAGEW", QString::number(w)), Card("IMAGEH", QString::number(h)),
            QString("END").leftJustified(80, ' ')};
}

// Writes records as a header-only FITS file that the WCS tools read.
inline bool WriteWcsFile(const QString& path, const QStringList& records)
{
    // The header opens with SIMPLE, BITPIX and NAXIS; NAXIS 0 means no data follows the header.
    QByteArray data = Card("SIMPLE", "T").toLatin1() + Card("BITPIX", "8").toLatin1() + Card("NAXIS", "0").toLatin1();
    for (const QString& r : records)
        data += r.toLatin1().leftJustified(80, ' ', true);
    // Pads to whole 2880-byte blocks. Three opening cards plus 13 records make 1280 bytes, and
    // (1280 + 2879) / 2880 × 2880 = 2880.
    data = data.leftJustified(int((data.size() + 2879) / 2880 * 2880), ' ');
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A copy of a FITS image with its rows in the opposite order (last row first).
inline bool FlipFitsRows(const QString& in, const QString& out)
{
    QFile::remove(out);
    fitsfile* f = nullptr;
    int status = 0;
    // Every call shares one status, and the first failure is only checked after the file is
    // closed.
    fits_open_diskfile(&f, in.toLocal8Bit().constData(), READONLY, &status);
    long axes[2] = {0, 0};
    int naxis = 0, bitpix = 0;
    // Reads at most two axes, and the pixels are read as floats whatever the file's BITPIX is.
    fits_get_img_param(f, 2, &bitpix, &naxis, axes, &status);
    std::vector<float> pixels(size_t(axes[0]) * size_t(axes[1]));
    long first[2] = {1, 1};
    fits_read_pix(f, TFLOAT, first, long(pixels.size()), nullptr, pixels.data(), nullptr, &status);
    fits_close_file(f, &status);
    if (status)
        return false;
    std::vector<float> flipped(pixels.size());
    // Row y goes to row height − 1 − y: with 3 rows, row 0 becomes row 2 and row 1 stays where it
    // is.
    for (long y = 0; y < axes[1]; ++y)
        std::copy_n(pixels.data() + size_t(y) * size_t(axes[0]), axes[0],
                    flipped.data() + size_t(axes[1] - 1 - y) * size_t(axes[0]));
    fits_create_diskfile(&f, out.toLocal8Bit().constData(), &status);
    // The copy is written as unsigned 16-bit, and cfitsio converts the floats as it writes.
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    fits_write_img(f, TFLOAT, 1, long(flipped.size()), flipped.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

inline bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

inline QByteArray CatalogueText(const QByteArray& lines)
{
    return "RA;Dec;Cat;Number;Const;Mag;SizeA;SizeB;PosAng;Type;DistMpc;PGC;Name1;Name2;Name3;Name4;Name5;Name6;\n"
           + lines;
}

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The global position is mapped from the widget, so both positions agree. sendEvent delivers
    // the event at once, outside the event loop.
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(target, &e);
}

inline void MoveMouse(QWidget* target, QPoint pos)
{
    SendMouse(target, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}

// The move comes first so the widget sees the pointer at that spot before the press. The release
// reports no buttons held.
inline void Click(QWidget* target, QPoint pos)
{
    MoveMouse(target, pos);
    SendMouse(target, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

}  // namespace ViewTest
