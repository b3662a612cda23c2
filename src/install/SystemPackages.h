#pragma once
// The system's package database, as far as the installation needs it: whether a program
// is installed, and which Debian packages hold the index series a field needs.
#include "install/FovCalculator.h"

#include <QStringList>

// True when an installed Debian package's name begins with name, letter case ignored
// (dpkg-query). False for an empty name or when dpkg-query cannot be run.
bool IsProgramInstalled(const QString& name);

// The Debian packages whose Tycho-2 files cover the series of the range (the 4100 series
// and the 4207..4219 scales); the 4200 series below 22' has no package.
QStringList DebianIndexPackages(const QList<TIndexSeries>& rows, const TIndexRange& range);
