#pragma once
// Writes a grid's content as a spreadsheet workbook (.xlsx): one sheet, the column titles
// in the first row (centred, boxed), then one row per record; each column keeps its place,
// its width and its alignment. Numbers and booleans stay numbers and booleans.
#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>

#include "platform/Result.h"

struct TSheetColumn {
    QString Title;
    double Width = 0;  // in widths of the character "0" of the grid's font
    Qt::Alignment Alignment = Qt::AlignLeft;
};

struct TSheet {
    QList<TSheetColumn> Columns;
    QList<QVariantList> Rows;  // one value per column
};

// Writes the workbook under a temporary name beside path and renames it into place, so a
// failure never leaves a half-written file behind (an existing file is replaced only by a
// complete one).
TResult WriteSpreadsheet(const QString& path, const TSheet& sheet);
