#pragma once
// The catalogue of downloadable index series (TabIndex) with what the wizard computes for
// each row: its names, its field range as shown, how many of its files are in the index
// folder, its state and its size.
#include "platform/Result.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

class TProgramSettings;

// TabIndex stores the 4100 series under this Id so that it sorts last.
constexpr int TychoOrderId = 9999;
constexpr int TychoSeriesId = 4100;

struct TIndexSeries {
    int OrderId = 0;  // Id as stored
    int NumFiles = 0;
    double FromArcMin = 0;
    double ToArcMin = 0;
    qint64 FileSize = 0;    // bytes of one file
    int LocalNumFiles = 0;  // files present in the index folder
    // A 4200 row whose scale the 4100 file of the same number covers (index-4107.fits for
    // 4207, as the linked Debian Tycho-2 files are named): nothing of it is missing.
    bool CoveredByTycho = false;
    // The field range the 4100 row's present files really cover (0 = none present): the
    // ranges of the 4200 rows of their scales.
    double PresentFromArcMin = 0;
    double PresentToArcMin = 0;

    int Id() const { return OrderId == TychoOrderId ? TychoSeriesId : OrderId; }
    bool IsTycho() const { return Id() == TychoSeriesId; }
    QString IndexName() const;  // index-4210
    qint64 Size() const { return qint64(NumFiles) * FileSize; }
    // Files still to install. The 4100 row counts every index-41*.fits, which may be more
    // than the series has; that never makes a negative count.
    int Missing() const { return CoveredByTycho ? 0 : qMax(0, NumFiles - LocalNumFiles); }
    bool Installed() const { return NumFiles > 0 && (CoveredByTycho || LocalNumFiles >= NumFiles); }
    // The range the row shows: what its present files cover, else the catalogue's.
    double ShownFromArcMin() const { return PresentToArcMin > 0 ? PresentFromArcMin : FromArcMin; }
    double ShownToArcMin() const { return PresentToArcMin > 0 ? PresentToArcMin : ToArcMin; }
};

// The scale number of a 4200 row that a 4100 file can cover (7 for 4207), 0 for others.
int TychoScaleOf(const TIndexSeries& series);
// Marks the rows the present 4100 files cover and gives the 4100 row its present range.
void MarkTychoCover(QList<TIndexSeries>& rows, const QString& indexFolder);

// The index files of the highlighted range still missing, for a listing: every name when
// there are at most maxLines, otherwise the first and the last with the count between.
QStringList SummedFileList(const QStringList& names, int maxLines = 8);

// The "From FOV" / "To FOV" text of a bound: arc minutes while the row's FromArcMin is
// below 42, degrees from there on.
QString DesScale(double arcMin, double rowFromArcMin, const QLocale& locale = QLocale());
// "Installed", "<n> missing" or empty (no file present).
QString StateText(const TIndexSeries& series);
// 1.5 GB, 282 MB, 76.5 KB, 0 KB.
QString DesSize(qint64 bytes);

// A file counts as present when it can be read and is not empty (a link counts by its target).
bool IndexFilePresent(const QString& path);

// The file names of a series in the index folder. The 4100 series is not listed: its
// files are counted by pattern (SeriesPattern).
QStringList SeriesFileNames(const TIndexSeries& series);
// The name pattern of every file of a series: index-41*.fits for the 4100 series,
// index-4210*.fits for the others.
QString SeriesPattern(const TIndexSeries& series);
// index-4205-07.fits -> index-4205-07.zip
QString ArchiveName(const QString& indexFileName);
// The index files of a series whose archives an installation fetches, in order: the
// missing or empty files of a listed series; index-4100.fits for the 4100 series while
// the row has files missing.
QStringList FilesToFetch(const TIndexSeries& series, const QString& indexFolder);

int CountLocalFiles(const TIndexSeries& series, const QString& indexFolder);
// Deletes every file of the series (links are removed, never their targets); files that
// cannot be deleted are skipped. Returns how many matched.
int RemoveSeriesFiles(const TIndexSeries& series, const QString& indexFolder);

// The catalogue with its local counts.
class TIndexCatalogue {
public:
    // Reads TabIndex through a TDatabase of its own and counts local files; fails with the
    // database's words when the table cannot be read.
    TResult Load(const TProgramSettings& settings);
    // Recounts the local files of every row.
    void Recount(const QString& indexFolder);
    void SetRows(QList<TIndexSeries> rows) { rows_ = std::move(rows); }

    const QList<TIndexSeries>& Rows() const { return rows_; }
    const TIndexSeries* Find(int orderId) const;

private:
    QList<TIndexSeries> rows_;
};
