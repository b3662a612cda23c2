#pragma once
// Whether a file can stand as an index file of the solver: it must at least be a FITS
// file (a primary header that says SIMPLE = T and ends). A download that is a web page, an
// empty file or a damaged archive entry never takes the place of an index file.
#include <QString>

// Empty when the file passes; the reason otherwise.
QString IndexFileProblem(const QString& path);
