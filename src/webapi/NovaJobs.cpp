/*
 * Turns each upload into a queued solve and keeps its record until the process ends. Add stores
 * the converted bytes in the job's own folder, reads the solve hints, submits a request to the
 * solve queue and connects the solver's progress and finished signals. jobs_ holds every record by
 * number, while solvers_ holds only those not yet finished. OnFinished, driven by the solver,
 * fills in the outcome; for a solution, WriteSolution writes the header file and the new FITS file
 * before jobEnded is emitted.
 */
#include "webapi/NovaJobs.h"

#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Every stored upload carries this modification time: with the content-made name it makes
// the solve log's key (name, time, size) a key of the content.
const QDateTime StoredImageTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);

// QSaveFile writes to a temporary file and puts it under path only on commit, so a failed or short
// write leaves nothing under the final name.
bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

TNovaJobs::TNovaJobs(const TProgramSettings& settings, TSolveQueue& queue, const QString& root, QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue), root_(root)
{
}

TExpected<int> TNovaJobs::Add(const QByteArray& upload, const QString& originalName, const QJsonObject& options)
{
    const TStoredImage stored = ImageForSolver(upload);
    // An empty extension is how ImageForSolver reports bytes it cannot turn into a solvable image;
    // nothing is stored or numbered then.
    if (stored.Extension.isEmpty())
        return TExpected<int>::Failure(
            QStringLiteral("the file is no FITS or JPEG image, nor an image that can be converted to one"));
    // The number is taken before storing, so a job whose storing or options fail still uses it up.
    const int id = next_++;
    TNovaJob job;
    job.Id = id;
    job.Folder = root_ + "/" + QString::number(id);
    job.OriginalName = originalName;
    job.Submitted = QDateTime::currentDateTimeUtc();
    QDir(job.Folder).removeRecursively();  // a folder left by an earlier run of the service
    // The name is the SHA-1 of the bytes as uploaded, not of the converted bytes, so the same
    // upload always gets the same name.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(upload, QCryptographicHash::Sha1).toHex());
    job.Image = job.Folder + "/" + hash + stored.Extension;
    QFile written(job.Image);
    // The file is reopened only to set its modification time; any failed step removes the whole
    // folder, so no half-made job is left.
    if (!QDir().mkpath(job.Folder) || !writeFileAtomically(job.Image, stored.Bytes) ||
        !written.open(QIODevice::ReadWrite) ||
        !written.setFileTime(StoredImageTime, QFileDevice::FileModificationTime)) {
        QDir(job.Folder).removeRecursively();
        return TExpected<int>::Failure("cannot store the upload in " + job.Folder);
    }
    written.close();
    // Hints are read only after storing because the field-width units need the stored image's
    // width; a problem in the options discards the folder and queues nothing.
    const TNovaHints hints = NovaHintsOf(options, StoredImageWidth(job.Image));
    if (!hints.Problem.isEmpty()) {
        QDir(job.Folder).removeRecursively();
        return TExpected<int>::Failure(hints.Problem);
    }
    TSolveRequest request;
    request.File = job.Image;
    request.ScaleLow = hints.ScaleLow;
    request.ScaleHigh = hints.ScaleHigh;
    if (hints.Near)
        request.Near = TNearHint{hints.Ra, hints.Dec, hints.Radius};
    // The client's position limits the search, as on the public service.
    request.NearFallbackToBlind = false;
    // Nobody can be asked: a FITS header's focal length is kept.
    request.FocalLengthAnswer = MsgResult::Yes;
    jobs_.insert(id, job);
    TSolver* solver = queue_.Submit(request);
    solvers_.insert(id, solver);
    connect(solver, &TSolver::progress, this, [this, id] {
        auto it = jobs_.find(id);
        if (it != jobs_.end() && !it->Started.isValid())
            it->Started = QDateTime::currentDateTimeUtc();
    });
    connect(solver, &TSolver::finished, this,
            [this, id, solver](const TSolverOutput& output) { OnFinished(id, solver, output); });
    return id;
}

const TNovaJob* TNovaJobs::Find(int id) const
{
    const auto it = jobs_.constFind(id);
    return it == jobs_.constEnd() ? nullptr : &*it;
}

void TNovaJobs::StopAll()
{
    // A copy of the pointers is walked, so the loop does not depend on solvers_ staying unchanged
    // while each solver stops; a null QPointer is a solver already deleted.
    const QList<QPointer<TSolver>> solvers = solvers_.values();
    for (const QPointer<TSolver>& solver : solvers)
        if (solver)
            queue_.Stop(solver);
}

void TNovaJobs::OnFinished(int id, TSolver* solver, const TSolverOutput& output)
{
    solvers_.remove(id);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    TNovaJob& job = *it;
    job.Finished = QDateTime::currentDateTimeUtc();
    // A job that never reported progress gets Started equal to Finished, so both times are valid
    // once it has ended.
    if (!job.Started.isValid())
        job.Started = job.Finished;
    job.FromLog = output.FromLog();
    const std::optional<TTanWcs> tan = ReadTanWcs(solver->WcsLines);
    // Success needs both a Solved status and a TAN header readable from the solver's WCS lines; a
    // Solved status without one becomes a failure with its own message.
    if (output.Status == SolveStatus::Solved && tan) {
        WriteSolution(job, solver->WcsLines, output.Width, output.Height);
    } else {
        job.State = TNovaJob::TState::Failure;
        // Carriage returns become blanks and runs of white space collapse, so "a\r\nb" becomes "a
        // b".
        job.Message = output.Status == SolveStatus::Solved
                          ? QStringLiteral("solved before, but the solve log holds no header of that solution; "
                                           "solve it again with IgnoreSolverLog=True")
                          : QString(output.Message).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
    }
    emit jobEnded(id);
}

void TNovaJobs::WriteSolution(TNovaJob& job, const QStringList& records, int sourceW, int sourceH)
{
    // Dereferencing relies on OnFinished calling this only after ReadTanWcs succeeded on the same
    // records.
    const TTanWcs solved = *ReadTanWcs(records);
    QSize size;
    StoredImageWidth(job.Image, &size);
    // When the stored image's size cannot be read, the size from the solver's output stands.
    if (size.isValid()) {
        sourceW = size.width();
        sourceH = size.height();
    }
    const TTanWcs source = TanWcsForSource(solved, sourceW, sourceH);
    // A reduced image's header is brought back to the upload's pixels.
    const QStringList header = source.ImageW == solved.ImageW ? records : RecordsWithTan(records, source);
    job.Calibration = NovaCalibrationOf(source);
    job.WcsFile = job.Folder + "/wcs.fits";
    job.NewFitsFile = job.Folder + "/new-image.fits";
    if (!writeFileAtomically(job.WcsFile, FitsHeaderFile(header))) {
        job.State = TNovaJob::TState::Failure;
        job.Message = "cannot write " + job.WcsFile;
        job.Calibration.reset();
        return;
    }
    if (const TResult written = WriteFitsWithWcs(job.Image, header, job.NewFitsFile); written.Failed()) {
        job.State = TNovaJob::TState::Failure;
        job.Message = "cannot write the new FITS file: " + written.Error();
        job.Calibration.reset();
        return;
    }
    job.State = TNovaJob::TState::Success;
}
