// Program entry. The command-line modes run without any window, so another program (or a
// script over SSH) can use Orvane on a machine without a display.
#include "app/IndexCommand.h"
#include "app/SolveFileMode.h"
#include "settings/SettingsCommand.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

const char* const Usage =
    "Usage:\n"
    "  orvane /solvefile IMAGE RESULT [FOCAL_MM [PIXEL_UM [RA_DEG [DEC_DEG [RADIUS_DEG]]]]]\n"
    "      solve IMAGE (FITS or JPEG) and write the result into RESULT; while another\n"
    "      Orvane runs, it solves the request and this one waits for the answer\n"
    "  orvane /stop\n"
    "      stop the solves of the running Orvane\n"
    "  orvane /sfset [Name=Value ...]\n"
    "      set persisted settings (FocalLength=135 PixelSize=3.8 FirstSettingsDone=True);\n"
    "      without assignments, print them\n"
    "  orvane /sfindex [FOCAL_MM PIXEL_UM WIDTH_PX HEIGHT_PX [install]]\n"
    "      list the index series and the range these optics need; install its missing files\n"
    "ORVANE_HOME=DIR keeps settings in DIR/config and data in DIR/data.\n";

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const QString mode = args.isEmpty() ? QString() : args.first().toLower();

    if (mode == QLatin1String("/sfset")) {
        QTextStream out(stdout), err(stderr);
        return RunSettingsCommand(args.mid(1), out, err);
    }
    if (mode == QLatin1String("/solvefile") && args.size() > 2) {
        CatchStopSignals();
        return RunSolveFileMode(args);
    }
    if (mode == QLatin1String("/stop"))
        return RunStopMode();
    if (mode == QLatin1String("/sfindex")) {
        CatchStopSignals();
        return RunIndexCommand(args.mid(1));
    }

    QTextStream(stderr) << Usage;
    return 0;
}
