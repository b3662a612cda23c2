#pragma once
// TSession: the running program's shared objects and its link to other programs, without
// any window. It owns, for the whole run, the settings, the solve log, the solve queue, the
// camera, the mount, the mount pointer and the instance server; every window and flow
// receives them from here and never copies them. The windows read and clear the solve log
// through its history (TSolveHistory), never through the database object.
//
// It starts the flows that use them (a solve, a capture) and keeps track of the one the user
// started, so that Abort and "orvane /stop" reach it. Requests of other programs arrive
// here: "/stop" stops the user's flow, or asks the program to close when none runs;
// "raise" (a second start) asks to show the window; a "/solvefile" is solved as a job of
// its own beside the user's. Device errors arrive as DeviceError, after the device's own
// step has ended, so whoever shows them never does so inside the device's work.
//
// What one run of the program remembers between the windows' work, and no setting keeps,
// lives here too: the position hint of the user's next solve.
#include "app/CaptureFlow.h"
#include "app/SolveFlow.h"
#include "platform/Result.h"
#include "solver/NearHint.h"

#include <QObject>
#include <QPointer>

#include <memory>

class TCamera;
class TDatabaseSolveLog;
class TInstanceCall;
class TInstanceServer;
class TMount;
class TMountPointer;
class TProgramSettings;
class TSettingsStore;
class TSolveHistory;
class TSolveQueue;

class TSession : public QObject {
    Q_OBJECT
public:
    explicit TSession(QObject* parent = nullptr);
    ~TSession() override;  // every solve of the queue is told to stop

    TProgramSettings& Settings() const;
    // Loads, writes and watches the settings; says which changed.
    TSettingsStore& SettingsStore() const { return *store_; }
    // Writes what the flows changed in place (the last field of view), as the program
    // ends; a window hands its own changes to the store when the user makes them.
    void KeepSettings();
    TSolveQueue& Queue() const { return *queue_; }
    // The solve log as the windows read and clear it.
    TSolveHistory& History() const { return *history_; }
    TCamera& Camera() const { return *camera_; }
    TMount& Mount() const { return *mount_; }
    TMountPointer& MountPointer() const { return *pointer_; }
    // The hint of the user's next solve: set by the near-solve question (a radius of 0
    // asks for a blind solve) and by the mount pad after a sync or a slew (the position).
    TNearHint& NextSolveHint() { return nextHint_; }
    // How bringing the database to the current schema went as the session began: a
    // failure is not fatal, and whoever opened the session tells it.
    const TResult& DatabaseUpgrade() const { return databaseUpgrade_; }

    // Other Orvane processes reach this one from now on.
    TResult Listen();

    // The flows of the user (one at a time); owned by the session, deleted after Finished.
    TSolveFlow* StartSolve(const TSolveFlowRequest& request);
    TCaptureFlow* StartCapture(const TCaptureFlowRequest& request);
    TSolveFlow* CurrentSolve() const { return solve_; }
    TCaptureFlow* CurrentCapture() const { return capture_; }
    bool FlowRunning() const { return solve_ || capture_; }
    // Stops the user's flow; false when none runs.
    bool StopFlow();

    // The program is ending: the user's flow stops, requests already here are still
    // answered, a "/stop" now stops every solve. Ended follows once all are answered.
    void BeginClosing();
    bool Closing() const { return closing_; }
    int OpenCalls() const { return openCalls_; }

signals:
    // "orvane /stop" while no flow of the user runs: the program should close.
    void closeRequested();
    // A second start of the program: show the window.
    void raiseRequested();
    void deviceError(const QString& text, const QString& caption, int flags);
    // After BeginClosing, once every request of another program has been answered.
    void ended();

private:
    void OnCall(TInstanceCall* call);
    void EndWhenDone();

    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TSettingsStore> store_;
    TResult databaseUpgrade_;
    std::unique_ptr<TDatabaseSolveLog> log_;
    std::unique_ptr<TSolveHistory> history_;
    std::unique_ptr<TSolveQueue> queue_;
    std::unique_ptr<TCamera> camera_;
    std::unique_ptr<TMount> mount_;
    std::unique_ptr<TMountPointer> pointer_;
    TInstanceServer* server_ = nullptr;
    TNearHint nextHint_;
    QPointer<TSolveFlow> solve_;
    QPointer<TCaptureFlow> capture_;
    int openCalls_ = 0;
    bool closing_ = false;
    bool ended_ = false;
};
