/*
 * A read-only text window with no line wrapping and both scrollbars always shown. With no lines
 * given, it keeps the built-in usage text and the fixed title set by the constructor. With lines,
 * each programmatic show replaces both: the caller's title, the system fixed-width font, and the
 * lines joined with newlines. The caller's lines are tagged as data.
 */
#include "ui/view/ViewTextForm.h"

#include "ui/i18n/WidgetTexts.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// std::nullopt means "show the usage text". An empty list still has a value, so it replaces the
// usage text with an empty memo under the caller's title.
TViewTextForm::TViewTextForm(QWidget* owner, std::optional<QStringList> lines,
                             const QString& title, const TProgramSettings& settings)
    : TFormBase(settings, owner)
    , lines_(std::move(lines))
    , title_(title)
{
    setObjectName(QStringLiteral("ViewTextForm"));
    setWindowTitle(QStringLiteral("Using Orvane"));
    resize(760, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setPlainText(UsageText());
    layout->addWidget(memo_);
    // Lines given by the caller are data: they are never collected or translated.
    if (lines_)
        WidgetTexts::SetTag(memo_, 1);
}

void TViewTextForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // There is no once-only flag: every programmatic show reloads the caller's lines, which
    // replaces the memo's contents.
    if (event->spontaneous() || !lines_)
        return;
    setWindowTitle(title_);
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo_->clear();
    memo_->setPlainText(lines_->join(QLatin1Char('\n')));
}

// The help text shown when no lines are given. It carries its own hard line breaks, which suits
// the memo's NoWrap mode: each line of the string is shown as one line.
QString TViewTextForm::UsageText()
{
    return QStringLiteral(
        "USING ORVANE\n"
        "\n"
        "Orvane finds where in the sky an image points. It runs the Astrometry.net solver on\n"
        "a FITS or JPEG image and reports the right ascension and declination of the image\n"
        "centre, the field rotation, the image scale, the field of view and the focal length\n"
        "that follows from them. Every solve is remembered: an image solved once is answered\n"
        "again at once.\n"
        "\n"
        "Before the first solve, open \"Plate solver settings...\" and enter the focal length\n"
        "of the telescope or lens and the pixel size of the camera. They tell the solver the\n"
        "scale to look for; with wrong values a solve takes long or fails. The \"Index\n"
        "installation wizard...\" installs the index files that match your field of view.\n"
        "\n"
        "DESKTOP MODE\n"
        "Choose an image file and press \"Plate solve\". The progress panel shows the\n"
        "elapsed time; \"Abort plate solving\" stops the solver. The results panel shows the\n"
        "centre, rotation, scale, field and focal length. \"View log file\" shows what the\n"
        "solver wrote, \"View wcs file\" the solution header. \"Clear astrometry results\"\n"
        "makes the next solve of the same image run the solver again.\n"
        "\n"
        "CAMERA MODE\n"
        "With a camera configured in the settings, \"Click & Plate solve\" takes an exposure\n"
        "and solves it. With a mount configured as well, \"Click, Solve & Sync\" then\n"
        "synchronises the mount to the solved position, after asking or at once when\n"
        "automatic synchronisation is set.\n"
        "\n"
        "FULL AUTOMATION\n"
        "  orvane /solve\n"
        "takes an image with the configured camera, solves it, synchronises the configured\n"
        "mount and closes. The first settings must have been made.\n"
        "\n"
        "COMMAND LINE\n"
        "Capture programs use Orvane without its window:\n"
        "\n"
        "  orvane /solvefile IMAGE RESULT [FOCAL [PIXEL [RA [DEC [RADIUS]]]]]\n"
        "\n"
        "solves IMAGE and writes RESULT, a text file of one value per line:\n"
        "  OK, then the right ascension and declination of the centre in degrees, the\n"
        "  field width and height in arc minutes, the scale in arc seconds per pixel, the\n"
        "  rotation in degrees and the focal length in millimetres;\n"
        "  or ERROR, then the reason.\n"
        "FOCAL is the focal length in millimetres and PIXEL the pixel size in micrometres\n"
        "(0 or left out: the settings). RA, DEC and RADIUS, in degrees, ask for a solve near\n"
        "that position. A missing result file means the solve did not end normally.\n"
        "\n"
        "  orvane /sfsettings     shows only the settings, then closes\n"
        "  orvane /sfindex        shows only the index installation wizard, then closes\n"
        "  orvane /stop           stops the running solve, or closes Orvane when it is idle\n"
        "\n"
        "Only one Orvane runs at a time. A second /solvefile while Orvane is open is solved\n"
        "by the open one.");
}
