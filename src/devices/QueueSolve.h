#pragma once
// The solve function of the device flows (capture-solve-sync, the pointing check, the
// polar alignment) made from the program's solve queue, so that the camera's images are
// solved by the same jobs as every other image: one job per call, with the hint it is
// given, stopped through the stop function it returns. A solved field's size becomes the
// settings' LastFov, as after any solve.
#include "devices/CaptureSolveJob.h"

class TSolveQueue;
class TProgramSettings;

struct TQueueSolveOptions {
    // Solve in the folder the windows show (<SolverRoot>temp) when it is free.
    bool Interactive = true;
    // The answer to the focal-length question of a FITS header when nobody should be
    // asked (MsgResult::Yes, No, Cancel); 0 lets the job take the header's value.
    int FocalLengthAnswer = 0;
};

// The queue and the settings must outlive every solve started through the function.
TSolveFunction SolveThroughQueue(TSolveQueue& queue, TProgramSettings& settings,
                                 TQueueSolveOptions options = {});
