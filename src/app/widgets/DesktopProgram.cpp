#include "app/widgets/DesktopProgram.h"

#include "app/DebugCmdLineForm.h"
#include "app/MainORVSForm.h"
#include "app/SolveFileMode.h"
#include "platform/InstanceChannel.h"
#include "platform/widgets/WidgetMessageBox.h"
#include "solver/SolveQueue.h"
#include "solver/SolverProcess.h"

#include <QApplication>
#include <QIcon>
#include <QLockFile>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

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
    QPointer<TMainORVSForm> window;
};

}  // namespace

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

    QLockFile lock(Instance::LockFilePath());
    if (!Instance::ClaimLock(lock)) {
        // Another Orvane runs: a file to solve is handed over to it and waited for;
        // anything else does nothing.
        if (mode == QLatin1String("/solvefile") && args.size() > 2) {
            CatchStopSignals();
            return RunSolveFileMode(args);
        }
        QTextStream(stderr) << "Orvane is already running." << Qt::endl;
        return 0;
    }

    TDesktopMessageBox messages;
    SetMessageBoxHandler(&messages);
    // SIGTERM, SIGINT, SIGHUP (a session that ends, a capture program giving up): every
    // solve stops and the window closes, as after "orvane /stop".
    CatchStopSignals();
    int code = 0;
    {
        TMainORVSForm window(args);
        messages.window = &window;
        // The program ends when the window has closed and answered every request it had.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&window, &TMainORVSForm::Finished, &app, &QCoreApplication::quit);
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
