#pragma once
// The result of one solve: filled by the solver, or from the solve log for a file solved
// before. A plain value: callers copy it, nobody shares it.
#include <QString>

// How a solve ended. The numbers are those the program has always reported and stored
// (the "<ErrCode>" of a failure text, the solve statistics), so they never change.
enum class SolveStatus : int {
    Started = 0,            // not ended yet
    Solved = 1,
    WrongExtension = 2,
    FileNotFound = 4,
    NoWorkFolder = 5,
    StagingFailed = 6,
    Cancelled = 7,          // stopped by the user (or a caller, or a signal)
    SolverError = 8,
    NotSolved = 9,
    NoCoordinates = 10,
    ConversionFailed = 11,
    CommandShown = 12,
    TimedOut = 13,
    InvalidHeader = 15,
    InvalidHeaderValue = 16,
    NoIndexFiles = 21,
    SolverMissing = 22,
};

// Where an answer came from: a run of the solver now, the solve log (a file solved
// before), or nowhere (a failure, a stop, a refusal before any solver).
enum class TSolveOrigin { Nothing, Solver, Log };

struct TSolverOutput {
    SolveStatus Status = SolveStatus::Started;
    // The answer's source; Nothing for every outcome but a solution.
    TSolveOrigin Origin = TSolveOrigin::Nothing;
    QString Message;           // outcome text
    QString FileName;          // full path of the image the result belongs to
    int CoordType = 0;         // 1 = J2000, 2 = JNow
    double RightAscension = 0; // degrees, image reference point (the centre)
    double Declination = 0;    // degrees
    double Rotation = 0;       // degrees, -180..180 ("Camera angle")
    double PositionAngle = 0;  // degrees, 0..360
    int Width = 0;             // pixels of the source image
    int Height = 0;
    double PixelSize = 0;      // micrometres
    double Scale = 0;          // arc seconds per source pixel
    int FOVWidth = 0;          // arc minutes
    int FOVHeight = 0;
    int FocalLength = 0;       // millimetres, 0 when unknown
    int SolvedTime = 0;        // milliseconds
    bool TimedOut = false;
    bool NearFailed = false;
    bool FromLog() const { return Origin == TSolveOrigin::Log; }
    bool IsSolved() const { return Status == SolveStatus::Solved; }
    // A solution that gives a place on the sky (a solution without one is no answer).
    bool HasPosition() const { return IsSolved() && RightAscension != 0 && Declination != 0; }

    // Every number 0, both flags false, Message empty; FileName is kept.
    void Reset();
};

// Field of view in arc minutes of a sensor dimension (mm) behind a focal length (mm).
int FovArcmin(int focalLength, double dimension);
// Focal length in mm that gives this scale ("/px) with this pixel size (um), rounded to
// the millimetre; 0 when unknown.
int FocalFromScale(double scale, double pixelSize);
