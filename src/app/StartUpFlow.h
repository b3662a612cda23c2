#pragma once
// TStartUpFlow: the checks that run once the main window is up (and again after an accepted
// settings dialog): the folders, the deep-sky catalogue, the solver package (installed when
// missing), the index files (offered through the index wizard when none are there).
//
// The flow shows nothing itself. What it has to say comes as signals from the event loop:
// a notice that needs no answer ("Thanks"), a question ("InstIdx", answered through
// Answer), the wish for the installation or the index wizard (which the window runs, then
// reports through InstallDone or WizardDone). A run for a command-line mode asks nothing
// and offers no wizard: a caller's run never waits for a person. Finished comes once: ok, or
// the reason the program cannot go on.
#include <QObject>
#include <QString>

#include <functional>

class TProgramSettings;

class TStartUpFlow : public QObject {
    Q_OBJECT
public:
    // commandRun: started by a command-line mode that must not wait for a person.
    TStartUpFlow(TProgramSettings& settings, bool commandRun, QObject* parent = nullptr);

    void Start();
    void InstallDone(bool ok, const QString& reason);
    void Answer(int answer);
    void WizardDone();
    // Ends the flow as it stands (the window closes): Finished(false, "").
    void Stop();
    bool CommandRun() const { return commandRun_; }

signals:
    // key: "Thanks" (the solver package is installed now).
    void notice(const QString& key);
    void installWanted();
    // key: "InstIdx" (download index files now?); flags as for a message box.
    void question(const QString& key, int flags);
    void indexWizardWanted();
    void finished(bool ok, const QString& reason);

private:
    enum class Waiting { Nothing, Install, IndexQuestion, Wizard };
    void Installed();
    void End(bool ok, const QString& reason);
    void Later(std::function<void()> step);

    TProgramSettings& settings_;
    bool commandRun_;
    Waiting waiting_ = Waiting::Nothing;
    bool ended_ = false;
};
