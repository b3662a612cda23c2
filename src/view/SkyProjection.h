#pragma once
// How the image view relates the shown image to the sky: a gnomonic projection about the
// image centre, scaled by the solution's pixels per degree and turned by its rotation.
//
// Positions on the image are scene coordinates: the bitmap pixel (i, j) covers the square
// [i, i + 1) x [j, j + 1), so the centre of the image is (width / 2, height / 2) exactly,
// which is the solver's reference point (it solves with the reference pixel at the centre).
#include "astro/CoordConverter.h"

#include <QPointF>
#include <QStringList>

struct TSolverOutput;
struct TWcsValues;

struct TSkyFrame {
    double CentreRa = 0;         // degrees, in the frame's epoch
    double CentreDec = 0;
    double PixelsPerDegree = 0;  // 3600 / scale, not rounded; 0 = no solution
    double CentreX = 0;          // scene coordinates of the reference point
    double CentreY = 0;
    double Rotation = 0;         // the solution's rotation, degrees
    // Degrees the projected offsets are turned (north up, east left before turning).
    double Turn = 0;
    // The image shows the sky mirrored (east right of north when north is up).
    bool Mirrored = false;
    // Epoch of the frame's coordinates in years: 2000, or the date of a JNow solution.
    double Epoch = 2000.0;
    double FieldWidth = 0;       // degrees
    double FieldHeight = 0;

    bool IsSolved() const { return PixelsPerDegree > 0; }
};

// The frame of a solve result shown on an image of the given size. A result without a
// scale gives an unsolved frame. The result's rotation of exactly 0 means that the solution
// had no rotation terms: the offsets stay as projected (north up); any other rotation r
// turns them by r + 180 degrees. A JNow result (CoordType 2) has the current epoch.
TSkyFrame SkyFrameFromResult(const TSolverOutput& result, int imageWidth, int imageHeight);

// Completes a frame from the solver's WCS records of the same image: the mirror sense
// (from the sign of the CD matrix's determinant) and the exact turn and scale. The frame
// keeps its own centre (and epoch). False when the records do not describe this solution
// (no CD matrix, or a centre more than a pixel away from the frame's J2000 centre).
bool ApplyWcsToFrame(const QStringList& wcsRecords, TSkyFrame& frame);

// True for an answer from the solve log without the solution's header records (a row
// logged before the log kept them): the image's mirror sense and half turns are unknown.
bool OrientationUnknown(const TSolverOutput& result, const QStringList& wcsRecords);

// A solve result as the solver would report it from its WCS records: centre, rotation,
// position angle, size, scale (from the CD matrix), field of view; J2000, status 1.
// Status 10 when the records hold no centre.
TSolverOutput SolveResultFromWcs(const QStringList& wcsRecords);

// Sky (degrees, frame epoch) to scene coordinates. False for a point 90 degrees or more
// from the centre, which has no place on the image plane.
bool SkyToScene(const TSkyFrame& frame, double ra, double dec, double& x, double& y);
// Scene coordinates to the sky; ra in [0, 360). Exact inverse of SkyToScene.
void SceneToSky(const TSkyFrame& frame, double x, double y, double& ra, double& dec);

// Precession of a position between two epochs (years); unchanged when they are equal.
void PrecessPosition(double fromEpoch, double toEpoch, double& ra, double& dec);
