#pragma once
// Reads back the first sheet of an .xlsx workbook, to check what an export wrote: cell
// values, their horizontal alignment and borders, and the column widths.
#include <QMap>
#include <QString>

struct TXlsxCell {
    QString Value;        // the shared or inline string, the number or boolean as written
    QString Type;         // "s" string, "n" number, "b" boolean
    QString Alignment;    // horizontal alignment of the cell's style, empty when none
    bool Boxed = false;   // all four borders drawn
};

struct TXlsxSheet {
    QString Error;                     // empty when the workbook was read
    QMap<QString, TXlsxCell> Cells;    // by reference, "A1"
    QMap<int, double> ColumnWidths;    // by 1-based column
    int Rows = 0;                      // highest row number with a cell
    TXlsxCell Cell(int row, int column) const;  // 1-based
};

TXlsxSheet ReadXlsxSheet(const QString& path);
