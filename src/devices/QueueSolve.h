#pragma once
// The solve function of the device flows (capture-solve-sync, the pointing check) made from
// the program's solve queue, so that the camera's images are solved by the same jobs as
// every other image: one job per call, the hint taken from the settings' NearRA, NearDec
// and NearRadius when asked for, stopped when the settings' AbortRequested is set while it
// runs. A solved field's size becomes the settings' LastFov, as after any solve.
#include "devices/CaptureSolveJob.h"

class TSolveQueue;
class TProgramSettings;

struct TQueueSolveOptions {
    // Solve in the folder the windows show (<SolverRoot>temp) when it is free.
    bool Interactive = true;
    // The answer to the focal-length question of a FITS header when nobody should be
    // asked (MsgResult::Yes, No, Cancel); 0 asks through the application's message box.
    int FocalLengthAnswer = 0;
    // How often a running job looks at AbortRequested.
    int AbortPollMs = 100;
};

// The queue and the settings must outlive every solve started through the function.
TSolveFunction SolveThroughQueue(TSolveQueue& queue, TProgramSettings& settings,
                                 TQueueSolveOptions options = {});
