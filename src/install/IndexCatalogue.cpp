/*
 * Derives what the wizard shows or acts on for each catalogue row: names and file patterns from
 * the series Id, texts for scale, state and size, and whether files are present in the index
 * folder. Load reads TabIndex into rows_, then Recount fills LocalNumFiles and MarkTychoCover
 * flags the 4200 rows that a present 41xx file covers, so Missing and Installed depend on both
 * passes. The install job uses FilesToFetch, CountLocalFiles and IndexFilePresent to choose
 * downloads and to check them.
 */
#include "install/IndexCatalogue.h"

#include "db/Database.h"
#include "install/IndexTexts.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFile>

#include <cmath>

QString TIndexSeries::IndexName() const
{
    // Pads the Id to four digits; the 4100 row is stored as OrderId 9999 but named by its Id,
    // giving index-4100.
    return QStringLiteral("index-%1").arg(Id(), 4, 10, QLatin1Char('0'));
}

QString DesScale(double arcMin, double rowFromArcMin, const QLocale& locale)
{
    // One decimal with the locale's group separator; degrees are first cut to four decimals.
    if (rowFromArcMin < 42)
        return locale.toString(arcMin, 'f', 1) + QStringLiteral(" '   ");
    // Example: 125 arc minutes on a row starting at 60 gives 2.08333, cut to 2.0833 and shown as
    // 2.1; the model passes the row's From bound for both columns, so a row's two bounds always
    // share one unit.
    const double degrees = std::trunc(arcMin / 60.0 * 10000.0) / 10000.0;
    return locale.toString(degrees, 'f', 1) + QStringLiteral(" \u00B0   ");
}

QString StateText(const TIndexSeries& series)
{
    // A scale whose 4100 file is there counts as present even without files of its own.
    if (series.LocalNumFiles <= 0 && !series.CoveredByTycho)
        return {};
    if (series.Installed())
        return IndexText(IndexWizardTexts::Installed);
    return FillPlaceholder(IndexText(IndexWizardTexts::FilesMissing), QStringLiteral("NumFiles"),
                           QString::number(series.Missing()));
}

QString DesSize(qint64 bytes)
{
    constexpr double KiB = 1024.0, MiB = KiB * 1024.0, GiB = MiB * 1024.0;
    double value = 0;
    QString unit;
    // The comparisons are strict: exactly 1 GiB takes the MB branch and shows as 1024 MB.
    if (bytes > GiB) {
        value = bytes / GiB;
        unit = QStringLiteral("GB");
    } else if (bytes > MiB) {
        value = bytes / MiB;
        unit = QStringLiteral("MB");
    } else {
        value = bytes / KiB;
        unit = QStringLiteral("KB");
    }
    // Below 100 the value gets one decimal, otherwise none: 1.5 GiB gives 1.5 and 282 MiB gives
    // 282; zero bytes gives 0.0, which is chopped to 0 KB.
    QString number = QString::asprintf(std::trunc(value) < 100 ? "%3.1lf" : "%3.0lf", value).trimmed();
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + ' ' + unit;
}

bool IndexFilePresent(const QString& path)
{
    QFile file(path);
    // A missing file, or a link whose target is gone, fails the open; an empty file fails the size
    // test.
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

QStringList SeriesFileNames(const TIndexSeries& series)
{
    if (series.IsTycho())
        return {};
    // Zero or one file gets the name without a suffix; from two files on, a two-digit suffix
    // counts from 00, so 12 files of 4205 run from index-4205-00.fits to index-4205-11.fits.
    if (series.NumFiles < 2)
        return {QStringLiteral("index-%1.fits").arg(series.Id(), 4, 10, QLatin1Char('0'))};
    QStringList names;
    for (int n = 0; n < series.NumFiles; ++n)
        names.append(QStringLiteral("index-%1-%2.fits")
                         .arg(series.Id(), 4, 10, QLatin1Char('0'))
                         .arg(n, 2, 10, QLatin1Char('0')));
    return names;
}

QString SeriesPattern(const TIndexSeries& series)
{
    if (series.IsTycho())
        return QStringLiteral("index-%1*.fits").arg(series.Id() / 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("index-%1*.fits").arg(series.Id(), 4, 10, QLatin1Char('0'));
}

QString ArchiveName(const QString& indexFileName)
{
    QString name = indexFileName;
    if (name.endsWith(QLatin1String(".fits"), Qt::CaseInsensitive))
        name.chop(5);
    return name + QStringLiteral(".zip");
}

QStringList FilesToFetch(const TIndexSeries& series, const QString& indexFolder)
{
    if (series.CoveredByTycho)
        return {};
    if (series.IsTycho()) {
        // The whole 4100 series comes in one archive, fetched under the name index-4100.fits until
        // the pattern count reaches NumFiles.
        if (CountLocalFiles(series, indexFolder) >= series.NumFiles)
            return {};
        return {QStringLiteral("index-%1.fits").arg(TychoSeriesId)};
    }
    QStringList missing;
    for (const QString& name : SeriesFileNames(series))
        if (!IndexFilePresent(indexFolder + '/' + name))
            missing.append(name);
    return missing;
}

int CountLocalFiles(const TIndexSeries& series, const QString& indexFolder)
{
    if (series.IsTycho()) {
        // Every index-41*.fits counts, whatever its size and whether or not it is one the
        // catalogue lists.
        return int(QDir(indexFolder).entryList({SeriesPattern(series)}, QDir::Files | QDir::Hidden | QDir::System).size());
    }
    int present = 0;
    for (const QString& name : SeriesFileNames(series))
        if (IndexFilePresent(indexFolder + '/' + name))
            ++present;
    return present;
}

int RemoveSeriesFiles(const TIndexSeries& series, const QString& indexFolder)
{
    const QDir dir(indexFolder);
    // Broken links match too (QDir::System), so a link whose target is gone can be removed.
    const QStringList names = dir.entryList({SeriesPattern(series)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));  // a link goes, its target stays
    // Counts the names that matched, not the files actually deleted.
    return int(names.size());
}

TResult TIndexCatalogue::Load(const TProgramSettings& settings)
{
    QList<TTabIndexRow> stored;
    try {
        TDatabase db(settings.DatabasePath());
        stored = db.ReadTabIndex();
    } catch (const TDatabaseError& e) {
        rows_.clear();
        return TResult::Failure(e.Text);
    }
    rows_.clear();
    for (const TTabIndexRow& r : stored)
        rows_.append({r.Id, r.Files, r.FromArcMin, r.ToArcMin, r.FileSize, 0});
    Recount(settings.IndexFolder);
    return {};
}

void TIndexCatalogue::Recount(const QString& indexFolder)
{
    for (TIndexSeries& row : rows_)
        row.LocalNumFiles = CountLocalFiles(row, indexFolder);
    // Runs after the counts and assigns CoveredByTycho afresh on every row, so a removed 41xx file
    // clears its cover at the next Recount.
    MarkTychoCover(rows_, indexFolder);
}

int TychoScaleOf(const TIndexSeries& series)
{
    // The 4100 series holds the scales 07 to 19 of the 4200 series, built from Tycho-2.
    const int scale = series.Id() - 4200;
    // 4207 gives 7 and 4220 gives 0; the 4100 row is excluded explicitly.
    return !series.IsTycho() && scale >= 7 && scale <= 19 ? scale : 0;
}

void MarkTychoCover(QList<TIndexSeries>& rows, const QString& indexFolder)
{
    TIndexSeries* tycho = nullptr;
    double from = 0, to = 0;
    for (TIndexSeries& row : rows) {
        if (row.IsTycho())
            tycho = &row;
        const int scale = TychoScaleOf(row);
        row.CoveredByTycho = scale != 0
            && IndexFilePresent(QStringLiteral("%1/index-41%2.fits").arg(indexFolder).arg(scale, 2, 10, QLatin1Char('0')));
        if (!row.CoveredByTycho)
            continue;
        // 0 means no covered row yet. Example: covered rows spanning 22-30 and 60-85 arc minutes
        // give the 4100 row a present range of 22-85; with none covered both stay 0 and the row
        // shows the catalogue's range.
        from = from == 0 ? row.FromArcMin : qMin(from, row.FromArcMin);
        to = qMax(to, row.ToArcMin);
    }
    if (tycho) {
        tycho->PresentFromArcMin = from;
        tycho->PresentToArcMin = to;
    }
}

QStringList SummedFileList(const QStringList& names, int maxLines)
{
    if (names.size() <= maxLines)
        return names;
    // At the default limit of eight, nine names collapse to one line such as "9 files: <first> ..
    // <last>".
    return {QStringLiteral("%1 files: %2 .. %3").arg(names.size()).arg(names.first(), names.last())};
}
