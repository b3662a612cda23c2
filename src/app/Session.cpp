/*
 * Builds the session's objects in the order they depend on each other and connects the instance
 * server's calls, the devices' errors and the queue's idle signal to the session. The user's flows
 * run one at a time and are tracked through QPointer fields, which each flow's finished handler
 * clears. Calls from other processes either stop or raise, or are served as solve-file jobs
 * counted in openCalls_. Closing cannot be undone: BeginClosing stops the user's flow, and
 * EndWhenDone, run again whenever the queue goes idle or a call ends, closes the server and emits
 * ended once nothing is running, waiting or open.
 */
#include "app/Session.h"

#include "app/SolveFileMode.h"
#include "app/SolveHistory.h"
#include "app/StartUp.h"
#include "db/SolveLog.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/MountPointer.h"
#include "devices/QueueSolve.h"
#include "platform/InstanceChannel.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"

// Members are initialised in the order they are declared, so settings_ exists before store_
// receives a reference to it.
TSession::TSession(QObject* parent)
    : QObject(parent), settings_(std::make_unique<TProgramSettings>()),
      store_(std::make_unique<TSettingsStore>(*settings_))
{
    TProgramSettings& settings = *settings_;
    // The database is brought to the current schema before the solve log opens it; a failure is
    // only recorded, and the session is built anyway.
    databaseUpgrade_ = UpgradeDatabase(settings);
    log_ = std::make_unique<TDatabaseSolveLog>(settings.DatabasePath());
    history_ = std::make_unique<TSolveHistory>(settings);
    queue_ = std::make_unique<TSolveQueue>(settings, log_.get());
    camera_ = std::make_unique<TCamera>(settings);
    mount_ = std::make_unique<TMount>(settings);
    // The mount pointer solves through the shared queue, so its solves are counted along with all
    // the others when the session waits to end.
    pointer_ = std::make_unique<TMountPointer>(settings, *camera_, *mount_,
                                               SolveThroughQueue(*queue_, settings));
    // Shown later, from the event loop: the device's step has ended by then.
    connect(camera_.get(), &TCamera::errorReported, this, &TSession::deviceError, Qt::QueuedConnection);
    connect(mount_.get(), &TMount::errorReported, this, &TSession::deviceError, Qt::QueuedConnection);
    server_ = new TInstanceServer(this);
    connect(server_, &TInstanceServer::callReceived, this, &TSession::OnCall);
    // Each time the queue goes idle, a closing session checks again whether it can end.
    connect(queue_.get(), &TSolveQueue::idle, this, &TSession::EndWhenDone);
}

TSession::~TSession()
{
    // The flows hold references to the queue, mount and camera; they are deleted here, before
    // those members are destroyed, because the deletion of child QObjects in ~QObject would only
    // come after them.
    delete solve_.data();
    delete capture_.data();
    queue_->StopAll();
}

TProgramSettings& TSession::Settings() const
{
    return *settings_;
}

void TSession::KeepSettings()
{
    store_->Save();
}

TResult TSession::Listen()
{
    return server_->Listen();
}

TSolveFlow* TSession::StartSolve(const TSolveFlowRequest& request)
{
    // Returns nullptr while either flow runs or the program is closing, so callers must check the
    // result.
    if (FlowRunning() || closing_)
        return nullptr;
    auto* flow = new TSolveFlow(Settings(), *queue_, *mount_, request, this);
    solve_ = flow;
    // Connected first: whoever reacts to the end finds the session free already.
    connect(flow, &TSolveFlow::finished, this, [this, flow] {
        // The field is cleared only if it still points to this flow.
        if (solve_ == flow)
            solve_ = nullptr;
        // deleteLater, because finished is emitted from inside the flow itself.
        flow->deleteLater();
    });
    return flow;
}

TCaptureFlow* TSession::StartCapture(const TCaptureFlowRequest& request)
{
    if (FlowRunning() || closing_)
        return nullptr;
    auto* flow = new TCaptureFlow(Settings(), *queue_, *camera_, *mount_, request, this);
    capture_ = flow;
    connect(flow, &TCaptureFlow::finished, this, [this, flow] {
        if (capture_ == flow)
            capture_ = nullptr;
        flow->deleteLater();
    });
    return flow;
}

bool TSession::StopFlow()
{
    // Start* refuses while either flow runs, so at most one of the two fields is set.
    if (capture_) {
        capture_->Stop();
        return true;
    }
    if (solve_) {
        solve_->Stop();
        return true;
    }
    return false;
}

void TSession::OnCall(TInstanceCall* call)
{
    // Any call kind other than "stop" or "raise" is served as a solve-file request.
    const QString kind = call->Request.value(QStringLiteral("call")).toString();
    if (kind == QLatin1String("stop")) {
        // As the Abort button while the user's flow runs; otherwise the end. A program
        // that is ending stops the solves of the requests it still answers.
        if (closing_)
            queue_->StopAll();
        else if (!StopFlow())
            emit closeRequested();
        call->Done();
        return;
    }
    if (kind == QLatin1String("raise")) {
        if (!closing_)
            emit raiseRequested();
        call->Done();
        return;
    }
    // The count goes up before the call is served, so EndWhenDone cannot end the session while it
    // is open; the callback lowers the count and checks again.
    ++openCalls_;
    ServeSolveFileCall(call, Settings(), *queue_, this, [this] {
        --openCalls_;
        EndWhenDone();
    });
}

void TSession::BeginClosing()
{
    if (closing_)
        return;
    closing_ = true;
    StopFlow();
    // Queued so that the check runs after the caller's current step; if nothing is open then,
    // ended is emitted from the event loop.
    QMetaObject::invokeMethod(this, &TSession::EndWhenDone, Qt::QueuedConnection);
}

void TSession::EndWhenDone()
{
    // For example, while closing with one solve running, the check returns here; the queue's idle
    // signal brings it back later.
    if (!closing_ || ended_ || openCalls_ > 0 || queue_->RunningCount() + queue_->WaitingCount() > 0)
        return;
    // Both the idle signal and the end of a call run this check, and ended_ makes sure the server
    // closes and ended is emitted only once.
    ended_ = true;
    server_->Close();
    emit ended();
}
