// Program entry. With a display Orvane is a desktop program with its main window; the
// command-line modes that need no window also run without one, so another program (or a
// script over SSH) can use Orvane on a machine without a display.
#include "app/IndexCommand.h"
#include "app/InstanceHandover.h"
#include "app/MainTexts.h"
#include "app/ProgramRun.h"
#include "app/SolveFileMode.h"
#include "app/SolveFolderMode.h"
#include "platform/InstanceChannel.h"
#include "settings/SettingsCommand.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"
#include "ui/app/DebugCmdLineForm.h"
#include "ui/app/MainWindow.h"
#include "ui/platform/WidgetMessageBox.h"
#include "webapi/ServeApiMode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QJsonObject>
#include <QLockFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Message boxes over the windows; the solver's command in the debug command window.
class TDesktopMessageBox : public TWidgetMessageBox {
public:
    void ShowCommand(const QString& command) override
    {
        if (!window) {
            TWidgetMessageBox::ShowCommand(command);
            return;
        }
        TDebugCmdLineForm form(window, command, window->Settings());
        form.exec();
    }
    QPointer<TMainWindow> window;
};

// Another Orvane holds the lock and this start is no request for it. A window of it shows
// itself; the running instance without a window is waited for (TInstanceHandover), with a
// small window and a line on standard error that say why. The exit code when this start
// ends here; nothing when the lock is this process's now.
std::optional<int> waitForTheRunningOrvane(QLockFile& lock)
{
    TInstanceHandover handover(lock, TInstanceHandover::LimitMs());
    std::unique_ptr<QProgressDialog> wait;
    int shownJobs = -1;
    QObject::connect(&handover, &TInstanceHandover::waiting, &handover, [&](int jobs) {
        if (jobs == shownJobs)
            return;
        shownJobs = jobs;
        const QString text = MainText(MainWindowTexts::WaitingForCallers)
                                 .replace(QStringLiteral("<Jobs>"), QString::number(jobs), Qt::CaseInsensitive);
        QTextStream(stderr) << "Orvane: " << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))
                            << Qt::endl;
        if (!wait) {
            wait = std::make_unique<QProgressDialog>();
            wait->setWindowTitle(MainCaption(MainWindowTexts::WaitingForCallers));
            wait->setRange(0, 0);
            wait->setAutoClose(false);
            wait->setAutoReset(false);
            QObject::connect(wait.get(), &QProgressDialog::canceled, &handover, &TInstanceHandover::Cancel);
        }
        wait->setLabelText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        wait->show();
    });
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &handover, [&handover] {
        if (StopSignalled())
            handover.Cancel();
    });
    signalPoll.start(100);
    QObject::connect(&handover, &TInstanceHandover::finished, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    handover.Start();
    QApplication::exec();
    wait.reset();
    switch (handover.End()) {
    case TInstanceHandover::TEnd::Claimed:
        return std::nullopt;
    case TInstanceHandover::TEnd::GaveUp: {
        const QString text = MainText(MainWindowTexts::InstanceBusy)
                                 .replace(QStringLiteral("<Seconds>"),
                                          QString::number(TInstanceHandover::LimitMs() / 1000), Qt::CaseInsensitive);
        QTextStream(stderr) << "Orvane: " << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))
                            << Qt::endl;
        AppMessageBox(text, MainCaption(MainWindowTexts::InstanceBusy), MsgFlags::IconWarning);
        return 1;
    }
    case TInstanceHandover::TEnd::Cancelled:
        return 1;
    case TInstanceHandover::TEnd::NoAnswer:
        QTextStream(stderr) << "Orvane is already running." << Qt::endl;
        break;
    case TInstanceHandover::TEnd::WindowShown:
    case TInstanceHandover::TEnd::Waiting:
        break;
    }
    return 0;
}

}  // namespace

// The windowed program: one per user and home. It holds the single-instance lock for its
// whole run and opens the main window, which serves the requests of other Orvane processes.
// A second start while it runs shows that window; a second "/solvefile" is handed over to
// it. A start while the instance without a window serves command-line solves waits for
// them, then opens its window.
int RunDesktopProgram(int& argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvane")));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const QString mode = args.isEmpty() ? QString() : args.first().toLower();

    TDesktopMessageBox messages;
    SetMessageBoxHandler(&messages);
    // SIGTERM, SIGINT, SIGHUP (a session that ends, a capture program giving up): every
    // solve stops and the window closes, as after "orvane /stop".
    CatchStopSignals();
    QApplication::setQuitOnLastWindowClosed(false);
    QLockFile lock(Instance::LockFilePath());
    if (!Instance::ClaimLock(lock)) {
        // Another Orvane runs: a file to solve is handed over to it and waited for.
        if (mode == QLatin1String("/solvefile") && args.size() > 2) {
            SetMessageBoxHandler(nullptr);
            return RunSolveFileMode(args);
        }
        // Anything else shows its window instead of a second one, or waits for the running
        // instance without a window to hand over.
        if (const std::optional<int> code = waitForTheRunningOrvane(lock)) {
            SetMessageBoxHandler(nullptr);
            return *code;
        }
    }

    int code = 0;
    {
        TMainWindow window(args);
        messages.window = &window;
        // The program ends when the window has closed and answered every request it had.
        QObject::connect(&window, &TMainWindow::finished, &app, &QCoreApplication::quit);
        QTimer signalPoll;
        QObject::connect(&signalPoll, &QTimer::timeout, &window, [&window, &signalPoll] {
            if (!StopSignalled())
                return;
            signalPoll.stop();
            window.Queue().StopAll();
            window.close();
        });
        signalPoll.start(100);
        window.show();
        code = QApplication::exec();
        messages.window = nullptr;
    }
    SetMessageBoxHandler(nullptr);
    SolverProcesses::WaitForLingering();
    lock.unlock();
    Q_UNUSED(code);
    return 0;
}

namespace {

const char* const Usage =
    "Usage:\n"
    "  orvane [/solve | /sfsettings | /sfindex | /solvefile IMAGE RESULT ...]\n"
    "      the desktop program (needs a display)\n"
    "  orvane /solvefile IMAGE RESULT [FOCAL_MM [PIXEL_UM [RA_DEG [DEC_DEG [RADIUS_DEG]]]]]\n"
    "      solve IMAGE (FITS or JPEG) and write the result into RESULT; with a display the\n"
    "      window shows the solve; while another Orvane runs, it solves the request and\n"
    "      this one waits for the answer\n"
    "  orvane /solvefolder FOLDER [RESULT.csv]\n"
    "      solve every image of FOLDER; one line per file (name,OK,RA,Dec,rotation,scale,\n"
    "      field width,field height,focal; or name,ERROR,reason) into RESULT.csv or to\n"
    "      standard output, progress on standard error\n"
    "  orvane /serveapi [--listen ADDRESS] [--port N]\n"
    "      serve Astrometry.net's web API (login, upload, submissions, jobs, calibration,\n"
    "      WCS and new FITS files) for capture programs; 127.0.0.1 and port 8090 (the\n"
    "      ApiPort setting) by default; another address only with ApiKeys set\n"
    "  orvane /stop\n"
    "      stop the solve of the running Orvane, or close it when it is idle\n"
    "  orvane /sfset [Name=Value ...]\n"
    "      set persisted settings (FocalLength=135 PixelSize=3.8 FirstSettingsDone=True);\n"
    "      without assignments, print them\n"
    "  orvane /sfindex [FOCAL_MM PIXEL_UM WIDTH_PX HEIGHT_PX [install]]\n"
    "      list the index series and the range these optics need; install its missing files\n"
    "      (with a display and no arguments: the index wizard)\n"
    "ORVANE_HOME=DIR keeps settings in DIR/config and data in DIR/data.\n";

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
    const TProgramRun run = ChooseProgramRun(args, HasDisplay());
    if (run == TProgramRun::Desktop)
        return RunDesktopProgram(argc, argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    switch (run) {
    case TProgramRun::SettingsCommand: {
        QTextStream out(stdout), err(stderr);
        return RunSettingsCommand(args.mid(1), out, err);
    }
    case TProgramRun::SolveFileHeadless:
        CatchStopSignals();
        return RunSolveFileMode(args);
    case TProgramRun::Stop:
        return RunStopMode();
    case TProgramRun::SolveFileInstance:
        return RunSolveFileInstance();
    case TProgramRun::SolveFolder:
        CatchStopSignals();
        return RunSolveFolderMode(args);
    case TProgramRun::ServeApi:
        return RunServeApiMode(args);
    case TProgramRun::IndexHeadless:
        CatchStopSignals();
        return RunIndexCommand(args.mid(1));
    case TProgramRun::NeedsDisplay:
        if (!args.isEmpty())
            QTextStream(stderr) << "Orvane: " << args.first() << " needs a display." << Qt::endl;
        QTextStream(stderr) << Usage;
        return 2;
    case TProgramRun::Desktop:
        break;
    }
    QTextStream(stderr) << Usage;
    return 0;
}
