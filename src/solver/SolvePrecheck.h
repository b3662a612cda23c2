#pragma once
// The refusals a solve meets before any solver runs. They need nothing but the file and
// the request, so whoever queues a solve answers them at once instead of letting the
// caller wait for a free solver first.
#include "solver/SolverOutput.h"

#include <QString>

struct TSolveRequest;

struct TPrecheck {
    SolveStatus Status = SolveStatus::Started;  // Started when the request may go on
    QString Message;  // as the solver reports the same failure
    bool Refused() const { return Status != SolveStatus::Started; }
};

// Extension, presence of the file, and for a FITS file a header that ends and whose
// values convert and whose image fits in the file; for a JPEG, an image the decoder can
// read within its memory limit.
TPrecheck CheckImageBeforeSolving(const QString& file);

// Only the extension and the presence of the file (what the solver checks on its start).
TPrecheck CheckImageFile(const QString& file);

// Focal length and pixel size asked for by a caller: 0 (not given) or within what any
// telescope or camera has. Empty when they are; the reason otherwise.
QString OpticsArgumentProblem(double focalMm, double pixelUm);
constexpr double MaxFocalMm = 100000;
constexpr double MinPixelUm = 0.1, MaxPixelUm = 100;

