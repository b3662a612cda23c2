#include "webapi/NovaJobs.h"

#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <fitsio.h>

namespace {

// Every stored upload carries this modification time: with the content-made name it makes
// the solve log's key (name, time, size) a key of the content.
const QDateTime StoredImageTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);

QString record80(const QString& record)
{
    return record.left(80).leftJustified(80, QLatin1Char(' '));
}

QString keyOf(const QString& record)
{
    return record.left(8).trimmed().toUpper();
}

QString numberCard(const QString& key, double value)
{
    return record80(QStringLiteral("%1= %2").arg(key, -8).arg(QString::number(value, 'G', 15), 20));
}

QString textCard(const QString& key, const QString& value)
{
    return record80(QStringLiteral("%1= %2").arg(key, -8).arg("'" + value.leftJustified(8) + "'", -20));
}

// Keywords a header copied onto an image must not bring: they describe the image's own
// structure, which the target already has.
bool structural(const QString& key)
{
    static const QRegularExpression naxis(QStringLiteral("^NAXIS\\d*$"));
    return key.isEmpty() || key == QLatin1String("SIMPLE") || key == QLatin1String("BITPIX") ||
           key == QLatin1String("EXTEND") || key == QLatin1String("END") || key == QLatin1String("BZERO") ||
           key == QLatin1String("BSCALE") || naxis.match(key).hasMatch();
}

QString fitsError(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return QString::fromLatin1(text);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

TStoredImage ImageForSolver(const QByteArray& upload)
{
    if (upload.startsWith("SIMPLE  ="))
        return {QStringLiteral(".fits"), upload};
    if (upload.startsWith("\xFF\xD8\xFF"))
        return {QStringLiteral(".jpg"), upload};
    const QImage image = QImage::fromData(upload);
    if (image.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG", 95))
        return {};
    return {QStringLiteral(".jpg"), jpeg};
}

int StoredImageWidth(const QString& path, QSize* size)
{
    QSize found;
    if (path.endsWith(QLatin1String(".fits"))) {
        fitsfile* fits = nullptr;
        int status = 0;
        long axes[2] = {0, 0};
        int naxis = 0;
        const QByteArray name = QFile::encodeName(path);
        if (fits_open_diskfile(&fits, name.constData(), READONLY, &status) == 0) {
            if (fits_get_img_dim(fits, &naxis, &status) == 0 && naxis >= 2 &&
                fits_get_img_size(fits, 2, axes, &status) == 0)
                found = QSize(int(axes[0]), int(axes[1]));
            int closeStatus = 0;
            fits_close_file(fits, &closeStatus);
        }
    } else {
        found = QImageReader(path).size();
    }
    if (size)
        *size = found;
    return found.isValid() ? found.width() : 0;
}

QByteArray FitsHeaderFile(const QStringList& records)
{
    QByteArray bytes;
    bool ended = false;
    for (const QString& record : records) {
        bytes += record80(record).toLatin1();
        if (keyOf(record) == QLatin1String("END")) {
            ended = true;
            break;
        }
    }
    if (!ended)
        bytes += record80(QStringLiteral("END")).toLatin1();
    if (const qsizetype rest = bytes.size() % 2880)
        bytes += QByteArray(2880 - rest, ' ');
    return bytes;
}

QStringList RecordsWithTan(const QStringList& records, const TTanWcs& wcs)
{
    static const QRegularExpression sip(QStringLiteral("^(A|B|AP|BP)_(\\d+_\\d+|ORDER|DMAX)$"));
    const QList<QPair<QString, double>> values = {
        {"CRVAL1", wcs.Crval1}, {"CRVAL2", wcs.Crval2}, {"CRPIX1", wcs.Crpix1}, {"CRPIX2", wcs.Crpix2},
        {"CD1_1", wcs.Cd11},    {"CD1_2", wcs.Cd12},    {"CD2_1", wcs.Cd21},    {"CD2_2", wcs.Cd22},
        {"IMAGEW", wcs.ImageW}, {"IMAGEH", wcs.ImageH}};
    QStringList out;
    for (const QString& record : records) {
        const QString key = keyOf(record);
        if (sip.match(key).hasMatch())
            continue;
        if (key == QLatin1String("CTYPE1")) {
            out.append(textCard(key, QStringLiteral("RA---TAN")));
            continue;
        }
        if (key == QLatin1String("CTYPE2")) {
            out.append(textCard(key, QStringLiteral("DEC--TAN")));
            continue;
        }
        bool replaced = false;
        for (const auto& [name, value] : values)
            if (key == name) {
                out.append(numberCard(name, value));
                replaced = true;
            }
        if (!replaced)
            out.append(record);
    }
    return out;
}

bool WriteFitsWithWcs(const QString& image, const QStringList& records, const QString& target, QString& error)
{
    QFile::remove(target);
    fitsfile* fits = nullptr;
    int status = 0;
    const QByteArray targetName = QFile::encodeName(target);
    if (image.endsWith(QLatin1String(".fits"))) {
        if (!QFile::copy(image, target)) {
            error = "cannot copy the image to " + target;
            return false;
        }
        fits_open_diskfile(&fits, targetName.constData(), READWRITE, &status);
    } else {
        const QImage gray = QImage(image).convertToFormat(QImage::Format_Grayscale8);
        if (gray.isNull()) {
            error = "cannot read " + image;
            return false;
        }
        long axes[2] = {gray.width(), gray.height()};
        fits_create_diskfile(&fits, targetName.constData(), &status);
        fits_create_img(fits, BYTE_IMG, 2, axes, &status);
        // FITS row 1 is the image's top scan line, as the solver saw it.
        for (int y = 0; y < gray.height() && status == 0; ++y)
            fits_write_img(fits, TBYTE, LONGLONG(y) * gray.width() + 1, gray.width(),
                           const_cast<uchar*>(gray.constScanLine(y)), &status);
    }
    for (const QString& record : records) {
        if (status != 0)
            break;
        const QString key = keyOf(record);
        if (structural(key))
            continue;
        QByteArray card = record80(record).toLatin1();
        if (key == QLatin1String("COMMENT") || key == QLatin1String("HISTORY") || record.mid(8, 2) != QLatin1String("= "))
            fits_write_record(fits, card.constData(), &status);
        else
            fits_update_card(fits, key.toLatin1().constData(), card.constData(), &status);
    }
    int closeStatus = 0;
    if (fits)
        fits_close_file(fits, &closeStatus);
    if (status != 0 || closeStatus != 0) {
        error = "CFITSIO: " + fitsError(status != 0 ? status : closeStatus);
        QFile::remove(target);
        return false;
    }
    return true;
}

TNovaJobs::TNovaJobs(const TProgramSettings& settings, TSolveQueue& queue, const QString& root, QObject* parent)
    : QObject(parent), settings_(settings), queue_(queue), root_(root)
{
}

int TNovaJobs::Add(const QByteArray& upload, const QString& originalName, const QJsonObject& options, QString& error)
{
    const TStoredImage stored = ImageForSolver(upload);
    if (stored.Extension.isEmpty()) {
        error = QStringLiteral("the file is no FITS or JPEG image, nor an image that can be converted to one");
        return 0;
    }
    const int id = next_++;
    TNovaJob job;
    job.Id = id;
    job.Folder = root_ + "/" + QString::number(id);
    job.OriginalName = originalName;
    job.Submitted = QDateTime::currentDateTimeUtc();
    QDir(job.Folder).removeRecursively();  // a folder left by an earlier run of the service
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(upload, QCryptographicHash::Sha1).toHex());
    job.Image = job.Folder + "/" + hash + stored.Extension;
    QFile written(job.Image);
    if (!QDir().mkpath(job.Folder) || !writeFileAtomically(job.Image, stored.Bytes) ||
        !written.open(QIODevice::ReadWrite) ||
        !written.setFileTime(StoredImageTime, QFileDevice::FileModificationTime)) {
        error = "cannot store the upload in " + job.Folder;
        QDir(job.Folder).removeRecursively();
        return 0;
    }
    written.close();
    const TNovaHints hints = NovaHintsOf(options, StoredImageWidth(job.Image));
    if (!hints.Problem.isEmpty()) {
        error = hints.Problem;
        QDir(job.Folder).removeRecursively();
        return 0;
    }
    TSolveRequest request;
    request.File = job.Image;
    request.ScaleLow = hints.ScaleLow;
    request.ScaleHigh = hints.ScaleHigh;
    request.Near = hints.Near;
    request.NearRA = hints.Ra;
    request.NearDec = hints.Dec;
    request.NearRadius = hints.Radius;
    // The client's position limits the search, as on the public service.
    request.NearFallbackToBlind = false;
    // Nobody can be asked: a FITS header's focal length is kept.
    request.FocalLengthAnswer = MsgResult::Yes;
    jobs_.insert(id, job);
    TSolver* solver = queue_.Submit(request);
    solvers_.insert(id, solver);
    connect(solver, &TSolver::Progress, this, [this, id] {
        auto it = jobs_.find(id);
        if (it != jobs_.end() && !it->Started.isValid())
            it->Started = QDateTime::currentDateTimeUtc();
    });
    connect(solver, &TSolver::Finished, this,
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
    if (!job.Started.isValid())
        job.Started = job.Finished;
    job.FromLog = output.FromLog;
    const std::optional<TTanWcs> tan = ReadTanWcs(solver->WcsLines);
    if (output.Status == SolveStatus::Solved && tan) {
        WriteSolution(job, solver->WcsLines, output.Width, output.Height);
    } else {
        job.State = TNovaJob::TState::Failure;
        job.Message = output.Status == SolveStatus::Solved
                          ? QStringLiteral("solved before, but the solve log holds no header of that solution; "
                                           "solve it again with IgnoreSolverLog=True")
                          : QString(output.Message).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
    }
    emit JobEnded(id);
}

void TNovaJobs::WriteSolution(TNovaJob& job, const QStringList& records, int sourceW, int sourceH)
{
    const TTanWcs solved = *ReadTanWcs(records);
    QSize size;
    StoredImageWidth(job.Image, &size);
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
    QString error;
    if (!writeFileAtomically(job.WcsFile, FitsHeaderFile(header))) {
        job.State = TNovaJob::TState::Failure;
        job.Message = "cannot write " + job.WcsFile;
        job.Calibration.reset();
        return;
    }
    if (!WriteFitsWithWcs(job.Image, header, job.NewFitsFile, error)) {
        job.State = TNovaJob::TState::Failure;
        job.Message = "cannot write the new FITS file: " + error;
        job.Calibration.reset();
        return;
    }
    job.State = TNovaJob::TState::Success;
}
