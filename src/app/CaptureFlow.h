#pragma once
// TCaptureFlow: "Click & Plate solve", "Click, Solve & Sync" and the "/solve" command line:
// an exposure into the settings' TempFitsFile, its solve as a TSolveFlow of its own, and the
// mount's synchronisation to the solved position (TCaptureSolveJob does the three steps).
//
// The solve flow is announced through SolveFlowStarted, so whoever shows solves binds to it
// as to any other; the capture flow ends once, with Finished, in every case: a failed or
// stopped exposure, a solve that failed, a synchronisation that failed. A "/solve" run that
// has synchronised the mount asks for the program's end (CloseProgram); the command-line
// state is the flow's own and ends with it.
#include "app/SolveFlow.h"
#include "devices/CaptureSolveJob.h"

#include <QObject>
#include <QPointer>

class TCamera;

struct TCaptureFlowRequest {
    bool Sync = false;            // synchronise the mount after a solve
    int CommandMode = 0;          // the command-line mode that started it (0: the user)
    QString ProgressText;
    // The near-solve hint, chosen before the exposure.
    std::optional<TNearHint> Near;
};

struct TCaptureFlowEnd {
    TCaptureSolveJob::Outcome Outcome = TCaptureSolveJob::Outcome::CameraFailed;
    TSolverOutput Result;
    bool CloseProgram = false;
    bool Stopped = false;
};

class TCaptureFlow : public QObject {
    Q_OBJECT
public:
    TCaptureFlow(TProgramSettings& settings, TSolveQueue& queue, TCamera& camera, TMount& mount,
                 const TCaptureFlowRequest& request, QObject* parent = nullptr);

    void Start();
    // Stops the exposure, the solve or the sync under way; Finished follows (Stopped).
    void Stop();
    TSolveFlow* SolveFlow() const { return solveFlow_; }
    TCaptureSolveJob::Stage CurrentStage() const { return stage_; }

signals:
    void stageChanged(TCaptureSolveJob::Stage stage);
    void solveFlowStarted(TSolveFlow* flow);
    // A failure to tell the user that no device or solve reported itself.
    void failureToShow(const QString& text);
    void notice(const QString& key);
    void finished(const TCaptureFlowEnd& end);

private:
    TProgramSettings& settings_;
    TSolveQueue& queue_;
    TMount& mount_;
    TCaptureFlowRequest request_;
    TCaptureSolveJob* job_ = nullptr;
    QPointer<TSolveFlow> solveFlow_;
    TCaptureSolveJob::Stage stage_ = TCaptureSolveJob::Stage::Exposing;
    bool stopped_ = false;
    bool finished_ = false;
};

Q_DECLARE_METATYPE(TCaptureFlowEnd)
