#pragma once
// One OpenNGC record turned into one line of Orvane's deep-sky catalogue file.
#include <QString>
#include <QStringList>

// The fields of one line of OpenNGC's NGC.csv, split at ";" outside double quotes, the
// quotes removed. The header line names the columns; records are looked up by name.
QStringList SplitOpenNgcRecord(const QString& line);

class TOpenNgcColumns {
public:
    // false when a column the conversion needs is missing from the header.
    bool Read(const QStringList& header, QString& missing);
    int Name = -1, Type = -1, Ra = -1, Dec = -1, Const = -1, MajAx = -1, MinAx = -1,
        PosAng = -1, BMag = -1, VMag = -1, Redshift = -1, Messier = -1, Ngc = -1, Ic = -1,
        Identifiers = -1, CommonNames = -1;
};

// Why a record did not become a line: empty when it did.
struct TConversion {
    QString Line;    // the catalogue line, every field ended by ";"
    QString Skipped; // reason a record was left out ("duplicate", "nonexistent", ...)
};

TConversion ConvertOpenNgcRecord(const QStringList& fields, const TOpenNgcColumns& columns);

// The first line of the catalogue file (the reader skips it).
QString CatalogueHeaderLine();

// Longest part of a line after its first field that the program's reader takes in.
constexpr int ReaderReach = 255;
