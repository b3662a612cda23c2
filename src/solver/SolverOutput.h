#pragma once
// The result of one solve: filled by the solver, or from the solve log for a file solved
// before. A plain value: callers copy it, nobody shares it.
#include <QString>

struct TSolverOutput {
    int Status = 0;            // outcome code of the solve run; 1 = solved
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
    bool FromLog = false;      // answered from the solve log, not by a run of the solver

    // Every number 0, both flags false, Message empty; FileName is kept.
    void Reset();
};

// Field of view in arc minutes of a sensor dimension (mm) behind a focal length (mm).
int FovArcmin(int focalLength, double dimension);
// Focal length in mm that gives this scale ("/px) with this pixel size (um), rounded to
// the millimetre; 0 when unknown.
int FocalFromScale(double scale, double pixelSize);
