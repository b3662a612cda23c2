/*
 * Answers questions about Debian packages and the index catalogue. It tells whether a package is
 * installed, which Tycho-2 data packages would supply the missing series of a range, and gives a
 * short list of those series. SystemIndexAdvice joins these into the label shown when no download
 * server is set. It picks the complete, none or missing text and fills its Packages, Names and
 * Series placeholders.
 */
#include "install/SystemPackages.h"

#include "install/IndexTexts.h"

#include <QProcess>
#include <QSet>

bool IsProgramInstalled(const QString& name)
{
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty())
        return false;
    QProcess query;
    // The format prints the status abbreviation, a tab and the package name, one line per known
    // package, so the whole list is read once and searched here.
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Abbrev}\\t${Package}\\n")});
    // A query that has not ended within 10 seconds or that crashed counts as not installed; the
    // process is killed and given a second to end so it is not left running.
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    const QList<QByteArray> lines = query.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype tab = line.indexOf('\t');
        // "ii ": wanted and installed.
        if (tab < 2 || line.at(1) != 'i')
            continue;
        // The match is a case-insensitive prefix match, so the wanted name matches any package
        // name that starts with it.
        if (QString::fromUtf8(line.mid(tab + 1)).trimmed().toLower().startsWith(wanted))
            return true;
    }
    return false;
}

QStringList DebianIndexPackages(const QList<TIndexSeries>& rows, const TIndexRange& range)
{
    // Debian packs the Tycho-2 scales 07, 08 and 09 one by one and 10 to 19 together; they
    // match the scales of 4207..4219.
    const auto package = [](int scale) {
        return scale >= 10 ? QStringLiteral("astrometry-data-tycho2-10-19")
                           : QStringLiteral("astrometry-data-tycho2-%1").arg(scale, 2, 10, QLatin1Char('0'));
    };
    QStringList packages;
    const auto add = [&packages](const QString& p) {
        if (!packages.contains(p))
            packages.append(p);
    };
    // Only what is missing: a scale whose 4100 file is present needs no package.
    QSet<int> missingScales;
    // First pass: collects the Tycho scale of every row, in or out of the range, that has a scale
    // and is not CoveredByTycho.
    for (const TIndexSeries& row : rows)
        if (TychoScaleOf(row) != 0 && !row.CoveredByTycho)
            missingScales.insert(TychoScaleOf(row));
    for (const TIndexSeries& row : rows) {
        if (!range.Contains(row.OrderId))
            continue;
        // A Tycho row in the range asks for the packages of every missing scale at once, while
        // another row adds only its own scale's package; scale 8 gives astrometry-data-tycho2-08
        // and scale 12 gives astrometry-data-tycho2-10-19.
        if (row.IsTycho()) {
            for (int scale : missingScales)
                add(package(scale));
        } else if (TychoScaleOf(row) != 0 && !row.CoveredByTycho) {
            add(package(TychoScaleOf(row)));
        }
    }
    packages.sort();
    return packages;
}

QString MissingSeriesText(const QList<TIndexSeries>& rows, const TIndexRange& range)
{
    QStringList parts;
    QString first, last;
    int files = 0;
    for (const TIndexSeries& row : rows) {
        if (!range.Contains(row.OrderId) || row.Missing() == 0)
            continue;
        parts.append(QStringLiteral("%1 (%2 files)").arg(row.IndexName()).arg(row.Missing()));
        if (first.isEmpty())
            first = row.IndexName();
        last = row.IndexName();
        files += row.Missing();
    }
    // Up to three series are listed in full; more collapse to a span, e.g. five series with 40
    // missing files read "<first> .. <last>: 40 files in 5 series".
    if (parts.size() <= 3)
        return parts.join(QStringLiteral(", "));
    return QStringLiteral("%1 .. %2: %3 files in %4 series").arg(first, last).arg(files).arg(parts.size());
}

const TIndexSeries* TIndexCatalogue::Find(int orderId) const
{
    // A linear search returns the first row with that order id, or null; the pointer stays valid
    // only while rows_ is unchanged.
    for (const TIndexSeries& row : rows_)
        if (row.OrderId == orderId)
            return &row;
    return nullptr;
}

QString SystemIndexAdvice(const QList<TIndexSeries>& rows, const TIndexRange& range)
{
    // An unset range gives no advice, and a range with nothing missing gives the complete text
    // without looking at packages.
    if (!range.IsSet())
        return {};
    if (range.Missing == 0)
        return IndexText(IndexWizardTexts::SystemIndexesComplete);
    const QStringList packages = DebianIndexPackages(rows, range);
    // The none text holds only <Series>, so when no package applies the Packages and Names fills
    // below find no placeholder in it.
    QString text = IndexText(packages.isEmpty() ? IndexWizardTexts::SystemIndexesNone : IndexWizardTexts::SystemIndexesMissing);
    text = FillPlaceholder(text, QStringLiteral("Packages"), packages.join(QStringLiteral(", ")));
    // Names is joined with spaces to fit the apt-get command line, while Packages above is joined
    // with commas for reading.
    text = FillPlaceholder(text, QStringLiteral("Names"), packages.join(u' '));
    return FillPlaceholder(text, QStringLiteral("Series"), MissingSeriesText(rows, range));
}
