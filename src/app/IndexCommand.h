#pragma once
// "orvane /sfindex [FOCAL PIXEL WIDTH HEIGHT [install]]": the index wizard without a
// window, for telescope computers without a screen and for scripts.
//
// Prints the catalogue as the wizard's grid shows it, one line per series, with the
// range of series the optics need marked; with "install", installs the missing files of
// that range from the download server (IndexServer), with the wizard's progress texts on
// standard error. Exit code 0 when every file of the range is installed, 1 otherwise
// (one line per file that failed).
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>

class QNetworkAccessManager;
class TIndexInstallJob;
class TProgramSettings;
class TIndexCatalogue;
class TFovCalculator;

class TIndexCommand : public QObject {
    Q_OBJECT
public:
    TIndexCommand(const QStringList& args, QTextStream& out, QTextStream& err, QObject* parent = nullptr);
    ~TIndexCommand() override;

    // Runs the command; finished() gives the exit code (possibly before Start returns).
    void Start();
    // Stops an installation the way the wizard's Abort does.
    void Abort();
    int ExitCode() const { return exitCode_; }

signals:
    void finished(int exitCode);

private:
    void finish(int code);
    void printGrid();
    void install();
    void installFromSystem();
    void installDone();
    QStringList missingFiles() const;

    QStringList args_;
    QTextStream& out_;
    QTextStream& err_;
    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TIndexCatalogue> catalogue_;
    std::unique_ptr<TFovCalculator> calc_;
    std::unique_ptr<QNetworkAccessManager> network_;
    TIndexInstallJob* job_ = nullptr;
    bool withOptics_ = false;
    bool done_ = false;
    int exitCode_ = 0;
};

// Runs the command on the program's event loop (standard output and error), stopping an
// installation when SIGTERM, SIGINT or SIGHUP arrives (CatchStopSignals). Returns the exit code.
int RunIndexCommand(const QStringList& args);
