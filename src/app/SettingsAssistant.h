#pragma once
// The arithmetic and the local solve behind the settings assistant, which recovers the real
// focal length of the optics from one image: focal length = pixel size x binning x
// 206.2648 / scale. The scale comes from the online solving service (typed by the user) or
// from a blind solve of the image here, without scale bounds, for a telescope computer
// without internet.
#include <QObject>
#include <QString>

class QLocale;
class TSolveQueue;
class TSolver;
class TStoppedSolvers;
struct TSolverOutput;

// pixel x 206.26480624709637 x binning / scale, rounded to the millimetre as the results show it; 0 when it cannot be computed.
int AssistantFocalLength(double pixelSize, int binning, double scale);

// The pixel size of a FITS header as the assistant takes it: the header's pixel size
// divided by the binning (the unbinned pixel), and the binning.
struct TFitsPixel {
    double PixelSize = 0;  // um, 0 when the header has none
    int Binning = 1;
};
TFitsPixel ReadFitsPixel(const QString& path);

// "%3.2f" (or more decimals) with the trailing zeros of the fraction and a then trailing
// point removed, in the locale's decimal separator: 10.00 shows as 10, 7.40 as 7.4.
QString AssistantNumberText(double value, const QLocale& locale, int decimals = 2);
// A decimal number typed in the locale's form (or with "."); false when it is none.
bool AssistantNumber(const QString& text, const QLocale& locale, double& value);

// Scale bounds of the blind solve ("/px): every field the index series can match.
constexpr double BlindScaleLow = 0.1;
constexpr double BlindScaleHigh = 1000;
// The default time limit of the blind solve, seconds.
constexpr int BlindSolveSeconds = 180;

// One blind solve of an image through the solve queue, for its scale ("Find the scale
// here"). Idle -> Solving (the job waits or runs) -> Idle, or Solving -> Stopping (the job
// was told to stop; its solver is followed until it has gone) -> Idle. Each start ends
// exactly once with Finished; Stop is honoured in every state.
class TScaleFinder : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Solving, Stopping };

    explicit TScaleFinder(TSolveQueue& queue, QObject* parent = nullptr);
    ~TScaleFinder() override;

    // pixelSize: um, the image's pixel (0: the settings'); seconds: the time limit.
    // Ignored unless Idle.
    void Start(const QString& image, double pixelSize, int seconds = BlindSolveSeconds);
    void Stop();
    State CurrentState() const { return state_; }
    bool IsRunning() const { return state_ != State::Idle; }

signals:
    void progress(const QString& text);
    // found: scale in "/px of the image's pixels; otherwise message says why.
    void finished(bool found, double scale, const QString& message);

private:
    // The events, one handler each.
    void OnJobEnded(const TSolverOutput& output);
    void OnSolversGone();

    TSolveQueue& queue_;
    State state_ = State::Idle;
    TSolver* job_ = nullptr;
    TStoppedSolvers* stopped_ = nullptr;
};
