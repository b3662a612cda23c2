#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct CatalogueStar
{
    double ra = 0;    // degrees (J2000)
    double dec = 0;   // degrees
    double mag = 0;   // Tycho VT magnitude; NaN when the index file holds none
};

// The stars of Astrometry.net's Tycho-2 index files, read through the query-starkd tool of the
// astrometry.net package. Each index file holds a different, spatially uniform selection of
// Tycho-2 stars; the union of all of them is what the solver can match against.
class StarCatalogue
{
public:
    explicit StarCatalogue(QString indexDir);

    // The Tycho-2 index files present, finest quad scale first. Debian's names
    // (index-tycho2-NN.littleendian.fits) are preferred; index-41NN.fits links count too.
    QStringList indexFiles() const;

    // All stars within radiusDeg of (ra, dec) from every index file, duplicates removed.
    bool query(double raDeg, double decDeg, double radiusDeg, QList<CatalogueStar> &stars, QString &error) const;

    // Keeps one star of every group closer together than toleranceArcsec.
    static void removeDuplicates(QList<CatalogueStar> &stars, double toleranceArcsec);

private:
    bool queryFile(const QString &program, const QString &indexFile, const QString &tablePath, double raDeg,
                   double decDeg, double radiusDeg, QList<CatalogueStar> &stars, QString &error) const;
    static bool readTable(const QString &path, QList<CatalogueStar> &stars, QString &error);

    QString m_indexDir;
};
