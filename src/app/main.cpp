// Program entry. With a display Orvane is a desktop program with its main window; the
// command-line modes that need no window also run without one, so another program (or a
// script over SSH) can use Orvane on a machine without a display.
#include "app/IndexCommand.h"
#include "app/ProgramRun.h"
#include "app/SolveFileMode.h"
#include "app/widgets/DesktopProgram.h"
#include "settings/SettingsCommand.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Printed to standard error when a run needs a display that is missing, and also when the chosen
// run reaches no mode in the switch; the exit status is 0 in both cases.
const char* const Usage =
    "Usage:\n"
    "  orvane [/solve | /sfsettings | /sfindex | /solvefile IMAGE RESULT ...]\n"
    "      the desktop program (needs a display)\n"
    "  orvane /solvefile IMAGE RESULT [FOCAL_MM [PIXEL_UM [RA_DEG [DEC_DEG [RADIUS_DEG]]]]]\n"
    "      solve IMAGE (FITS or JPEG) and write the result into RESULT; with a display the\n"
    "      window shows the solve; while another Orvane runs, it solves the request and\n"
    "      this one waits for the answer\n"
    "  orvane /stop\n"
    "      stop the solve of the running Orvane, or close it when it is idle\n"
    "  orvane /sfset [Name=Value ...]\n"
    "      set persisted settings (FocalLength=135 PixelSize=3.8 FirstSettingsDone=True);\n"
    "      without assignments, print them\n"
    "  orvane /sfindex [FOCAL_MM PIXEL_UM WIDTH_PX HEIGHT_PX [install]]\n"
    "      list the index series and the range these optics need; install its missing files\n"
    "      (with a display and no arguments: the index wizard)\n"
    "ORVANE_HOME=DIR keeps settings in DIR/config and data in DIR/data.\n";

// Skips argv[0] and decodes each argument from the local 8-bit encoding, so args holds only what
// follows the program name.
QStringList arguments(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

}  // namespace

int main(int argc, char* argv[])
{
    const QStringList args = arguments(argc, argv);
    // The mode is chosen before any application object exists; the desktop program builds its own,
    // and the other modes share the QCoreApplication below.
    const TProgramRun run = ChooseProgramRun(args, HasDisplay());
    if (run == TProgramRun::Desktop)
        return RunDesktopProgram(argc, argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    switch (run) {
    case TProgramRun::SettingsCommand: {
        QTextStream out(stdout), err(stderr);
        // args.mid(1) drops the mode word, so the settings command sees only its assignments.
        return RunSettingsCommand(args.mid(1), out, err);
    }
    case TProgramRun::SolveFileHeadless:
        // Only the solve-file and index modes set up stop-signal handling; the settings command
        // and /stop run without it.
        CatchStopSignals();
        return RunSolveFileMode(args);
    case TProgramRun::Stop:
        return RunStopMode();
    case TProgramRun::IndexHeadless:
        CatchStopSignals();
        return RunIndexCommand(args.mid(1));
    // The display-needing mode is named on standard error, and the usage text follows.
    case TProgramRun::NeedsDisplay:
        if (!args.isEmpty())
            QTextStream(stderr) << "Orvane: " << args.first() << " needs a display." << Qt::endl;
        break;
    // Desktop has already returned above; this case only completes the switch over every run.
    case TProgramRun::Desktop:
        break;
    }
    QTextStream(stderr) << Usage;
    return 0;
}
