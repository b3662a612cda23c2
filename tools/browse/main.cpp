// orvane-browse IMAGE WCS [options]: the image browser over IMAGE with the solution in the
// solver's WCS file WCS (a ".wcs" written by solve-field for this image).
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/WcsReader.h"
#include "view/Catalog.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/SkyProjection.h"
#include "ui/view/ViewForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>

namespace {

// Shows each message in a modal Qt box with a single Ok button, for a user sitting at the screen.
class TWindowMessageBox : public TMessageBox {
public:
    int Show(const QString& text, const QString& caption, int flags) override
    {
        // Carriage returns in the text become newlines, so text broken with '\r' shows as separate
        // lines; the copy leaves the caller's text untouched.
        const QString shown = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // The high nibble of flags picks the icon; error and warning map to their Qt icons, and
        // anything else shows as information.
        const int icon = flags & 0xF0;
        QMessageBox box(icon == MsgFlags::IconError ? QMessageBox::Critical
                        : icon == MsgFlags::IconWarning ? QMessageBox::Warning
                                                        : QMessageBox::Information,
                        caption, shown, QMessageBox::Ok);
        box.exec();
        // OK is returned whatever the flags ask for, since the box offers only Ok.
        return MsgResult::OK;
    }
    // Commands are printed to standard output instead of being shown in a window.
    void ShowCommand(const QString& command) override { QTextStream(stdout) << command << Qt::endl; }
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens the image browser on IMAGE with the solution in the solver's WCS file.\n"
        "Settings and data come from the usual place, or from ORVANE_HOME."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("FITS or JPEG image"));
    parser.addPositionalArgument(QStringLiteral("WCS"), QStringLiteral("the solver's .wcs file of IMAGE"));
    parser.addOption({QStringLiteral("show"),
                      QStringLiteral("Overlays to show for this run: any of eq, altaz, crosshair, "
                                     "deepsky, labels, comma-separated (default: as last left)."),
                      QStringLiteral("LIST")});
    parser.addOption({QStringLiteral("fit"), QStringLiteral("Fit the image to the window.")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size, WxH."), QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("point"),
                      QStringLiteral("Put the pointer over the image position X,Y (image pixels) once "
                                     "shown, as if the mouse had moved there."),
                      QStringLiteral("X,Y")});
    parser.addOption({QStringLiteral("print-geometry"),
                      QStringLiteral("Print the screen rectangles of the window and of the histogram "
                                     "once shown.")});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    QTextStream err(stderr);
    // Exactly two positional arguments are needed, IMAGE first and WCS second.
    if (args.size() != 2) {
        err << "orvane-browse: IMAGE and WCS are required (see --help)\n";
        return 1;
    }

    TWindowMessageBox messages;
    SetMessageBoxHandler(&messages);
    TProgramSettings settings;
    // If the deep-sky catalogue fails to install, the error is printed but the browser still
    // opens.
    if (const TResult catalogue = InstallDeepSkyCatalogue(settings); catalogue.Failed())
        err << "orvane-browse: " << catalogue.Error() << "\n";

    QFile wcsFile(args[1]);
    if (!wcsFile.open(QIODevice::ReadOnly)) {
        err << "orvane-browse: cannot read " << args[1] << "\n";
        return 1;
    }
    // The raw records are kept as well, because the view form receives them alongside the parsed
    // result.
    const QStringList records = ReadWcsRecords(wcsFile);
    const TSolverOutput result = SolveResultFromWcs(records);
    // Any status other than Solved ends the run with exit code 1 before a window is shown.
    if (result.Status != SolveStatus::Solved) {
        err << "orvane-browse: " << args[1] << " holds no solution\n";
        return 1;
    }
    // --show replaces all five overlay switches: any name not in the list is turned off, so
    // "eq,labels" shows only the equatorial grid and the labels.
    if (parser.isSet(QStringLiteral("show"))) {
        const QStringList show = parser.value(QStringLiteral("show")).split(QLatin1Char(','));
        settings.EqGrid = show.contains(QLatin1String("eq"));
        settings.AltAzGrid = show.contains(QLatin1String("altaz"));
        settings.Crosshair = show.contains(QLatin1String("crosshair"));
        settings.DeepSky = show.contains(QLatin1String("deepsky"));
        settings.DeepSkyLabels = show.contains(QLatin1String("labels"));
        // Transparency is raised to at least 160 and never lowered: 100 becomes 160, and 200 stays
        // 200.
        for (int* transp : {&settings.EqGridTransp, &settings.AltAzGridTransp, &settings.CrosshairTransp,
                            &settings.DeepSkyTransp})
            *transp = std::max(*transp, 160);
    }

    // The form gets a copy carrying the image path as its file name; result itself is not changed.
    TSolverOutput shown = result;
    shown.FileName = args[0];
    TViewForm form(nullptr, args[0], shown, settings, records);
    // "1100x760" splits into two parts. Without --size the value is empty and splits into one
    // part, so the window keeps its own size; non-numeric parts become 0 through toInt.
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    if (size.size() == 2)
        form.resize(size[0].toInt(), size[1].toInt());
    form.move(0, 0);
    if (parser.isSet(QStringLiteral("fit")))
        QTimer::singleShot(0, &form, [&form] {
            if (auto* fit = form.findChild<QCheckBox*>(QStringLiteral("CBFit")))
                fit->setChecked(true);
        });
    if (parser.isSet(QStringLiteral("point"))) {
        const QStringList xy = parser.value(QStringLiteral("point")).split(QLatin1Char(','));
        // A missing or non-numeric coordinate becomes 0.
        const QPointF scene(xy.value(0).toDouble(), xy.value(1).toDouble());
        // Fires after the zero-delay fit timer, so the mapping from image to viewport uses the
        // fitted view when --fit is also given.
        QTimer::singleShot(300, &form, [&form, scene] {
            QWidget* viewport = form.Frame()->View()->viewport();
            const QPoint at = form.Frame()->SceneToViewport(scene);
            // A move with no buttons pressed: the local position is in viewport coordinates, and
            // the global one comes from mapToGlobal.
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        });
    }
    if (parser.isSet(QStringLiteral("print-geometry")))
        QTimer::singleShot(500, &form, [&form] {
            QTextStream out(stdout);
            const QRect w = form.frameGeometry();
            const QWidget* h = form.Histogram();
            const QPoint hp = h->mapToGlobal(QPoint(0, 0));
            // Written as WxH+X+Y; frameGeometry includes the window frame, while the histogram is
            // measured by its own size at its global origin.
            out << "window " << w.width() << "x" << w.height() << "+" << w.x() << "+" << w.y() << "\n";
            out << "histogram " << h->width() << "x" << h->height() << "+" << hp.x() << "+" << hp.y() << "\n";
            out << "objects " << form.Frame()->DrawnObjects().size() << Qt::endl;
        });
    // The dialog's result becomes the exit code, and the timers above only fire inside this loop.
    return form.exec();
}
