#pragma once
// The system's package database, as far as the installation needs it: whether a program
// is installed, and which Debian packages hold the index series a field needs.
#include "install/FovCalculator.h"

#include <QStringList>

// True when an installed Debian package's name begins with name, letter case ignored
// (dpkg-query). False for an empty name or when dpkg-query cannot be run.
bool IsProgramInstalled(const QString& name);

// The Debian packages whose Tycho-2 files cover the series of the range that are still
// missing (the 4100 series and the 4207..4219 scales without their 4100 file); the 4200
// series below 22' has no package.
QStringList DebianIndexPackages(const QList<TIndexSeries>& rows, const TIndexRange& range);

// The series of the range still missing, as one line: "index-4205 (12 files), index-4206
// (12 files)"; more than three series are summed up: "index-4202 .. index-4205: 156 files
// in 4 series". Empty when nothing is missing.
QString MissingSeriesText(const QList<TIndexSeries>& rows, const TIndexRange& range);

// What the wizard says about the highlighted range when no download server is set: that
// the range is complete, or which series are still missing and which Debian packages (only
// those of missing scales) would bring them. Empty without a range.
QString SystemIndexAdvice(const QList<TIndexSeries>& rows, const TIndexRange& range);
