/*
 * Turns pixel size, binning and plate scale into a focal length, formats and reads the assistant's
 * numbers, and runs one blind solve for the scale. TScaleFinder submits the request to the solve
 * queue and relays progress only while Solving. It ends a run with finished from OnJobEnded when
 * the job ends by itself, or from OnSolversGone once a stopped solver has gone.
 */
#include "app/SettingsAssistant.h"

#include "app/SolveOutcome.h"
#include "app/StoppedSolvers.h"
#include "fits/FitsHeaderScan.h"
#include "platform/MessageBox.h"
#include "solver/SolveQueue.h"
#include "solver/Solver.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace {
constexpr double ArcsecPerRadianPerThousand = 206.26480624709637;
}  // namespace

int AssistantFocalLength(double pixelSize, int binning, double scale)
{
    // The negated tests also reject NaN.
    if (!(scale > 0) || !(pixelSize > 0) || binning < 1)
        return 0;
    // Example: 3.76 um, binning 1 and 1.0 "/px give 775.56, which is returned as 776.
    const double focal = pixelSize * ArcsecPerRadianPerThousand * binning / scale;
    // Results too large for an int, or infinite ones, give 0 instead of overflowing the
    // conversion.
    if (!std::isfinite(focal) || focal >= 1e9)
        return 0;
    return int(std::lround(focal));
}

TFitsPixel ReadFitsPixel(const QString& path)
{
    TFitsPixel pixel;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pixel;
    const TFitsHeaderScan scan = ScanFitsHeader(file);
    // A missing or zero binning counts as 1, so the division below is never by zero.
    pixel.Binning = qMax(1, scan.Binning);
    pixel.PixelSize = scan.PixelSize / pixel.Binning;
    return pixel;
}

QString AssistantNumberText(double value, const QLocale& locale, int decimals)
{
    // The text is built with '.' and swapped for the locale's separator last. With 0 decimals
    // there is no point, so 100 keeps its zeros.
    QString text = QString::asprintf("%3.*f", decimals, value).trimmed();
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), locale.decimalPoint()).trimmed();
}

bool AssistantNumber(const QString& text, const QLocale& locale, double& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The locale's form is tried first, then the C form; on any failure value is left untouched.
    double v = locale.toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

TScaleFinder::TScaleFinder(TSolveQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue), stopped_(new TStoppedSolvers(this))
{
    connect(stopped_, &TStoppedSolvers::allEnded, this, &TScaleFinder::OnSolversGone);
}

TScaleFinder::~TScaleFinder()
{
    if (job_) {
        // Disconnected first so the ending job can no longer call back into this object while it
        // is destroyed.
        job_->disconnect(this);
        queue_.Stop(job_);
    }
}

void TScaleFinder::Start(const QString& image, double pixelSize, int seconds)
{
    if (state_ != State::Idle)
        return;
    TSolveRequest request;
    request.File = image;
    request.PixelOverride = pixelSize;
    request.ScaleLow = BlindScaleLow;
    request.ScaleHigh = BlindScaleHigh;
    request.SolveTimeout = seconds;
    // The optics are what is being found: nobody is asked about the header's.
    request.FocalLengthAnswer = MsgResult::Yes;
    state_ = State::Solving;
    job_ = queue_.Submit(request);
    connect(job_, &TSolver::progress, this, [this](const QString& text) {
        if (state_ == State::Solving)
            emit progress(text);
    });
    connect(job_, &TSolver::finished, this, &TScaleFinder::OnJobEnded);
}

void TScaleFinder::Stop()
{
    switch (state_) {
    case State::Idle:
    case State::Stopping:
        return;
    case State::Solving:
        // A job still waiting for a solver ends at once; a running one once its solver
        // has gone.
        state_ = State::Stopping;
        // Only a running job has a solver to wait for; its work folder is what stopped_ follows.
        if (job_->IsRunning())
            stopped_->Add(job_->WorkFolder);
        queue_.Stop(job_);
        return;
    }
}

void TScaleFinder::OnJobEnded(const TSolverOutput& output)
{
    // Cleared first so the destructor does not stop a job that has already ended.
    job_ = nullptr;
    switch (state_) {
    case State::Idle:
        return;
    case State::Stopping:
        // For a stopped run, finished comes later from OnSolversGone, through the allEnded
        // connection made in the constructor.
        stopped_->WhenAllEnded();
        return;
    case State::Solving: {
        state_ = State::Idle;
        // A solved result without a positive scale still counts as not found.
        if (output.IsSolved() && output.Scale > 0) {
            emit finished(true, output.Scale, QString());
            return;
        }
        // The solver's own words (a time-out, no stars): the optics are what is sought.
        QString why = output.Message.isEmpty() ? BatchRowReason(output) : output.Message;
        // Carriage returns become spaces.
        emit finished(false, 0, why.replace(QLatin1Char('\r'), QLatin1Char(' ')));
        return;
    }
    }
}

void TScaleFinder::OnSolversGone()
{
    // An allEnded that arrives outside Stopping emits nothing.
    if (state_ != State::Stopping)
        return;
    state_ = State::Idle;
    emit finished(false, 0, QStringLiteral("Process stopped by the user"));
}
