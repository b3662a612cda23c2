#pragma once
// The deep-sky catalogue: the NGC and IC objects of the file "NGCRevised.txt" in the data
// folder, chosen for the field of a solved image.
//
// The file is read once (TCatalogFile, shared while it is unchanged) and each field picks
// its objects from it; the result is the same as reading the file for every field: the
// objects inside the field, in file order.
#include "platform/Result.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TProgramSettings;

// File name of the catalogue in the data folder.
inline const QString CatalogueFileName = QStringLiteral("NGCRevised.txt");
QString CatalogueFilePath(const TProgramSettings& settings);

// Puts the catalogue that comes with the program into the data folder when it is not there
// yet (an existing file is the user's and is never replaced). Fails, with the reason, when
// it could not be written.
TResult InstallDeepSkyCatalogue(const TProgramSettings& settings);

struct TObjectType {
    int Id = 0;
    QString Name;  // shown
    QString Code;  // as in the file, upper case
};

// The object types met so far: four known ones, then every new code in the order met.
class TObjectTypes {
public:
    TObjectTypes();
    // The id of a code (trimmed, upper case); a code not met before becomes a new type named
    // by the code, with id = number of types + 1. An empty code is no type (0).
    int IdOf(const QString& code);
    // The type with that id; none for 0 or an unknown id.
    const TObjectType* Find(int id) const;
    const QList<TObjectType>& Items() const { return items_; }

private:
    QList<TObjectType> items_;
};

// One line of the catalogue file as read (fields 1 to 18).
struct TCatalogEntry {
    float Ra = 0;   // J2000 degrees
    float Dec = 0;
    QChar Letter;   // 'N' NGC, 'I' IC
    QString Number;
    float Magnitude = 0;      // 0 = unknown
    float SizeA = 0;          // arc minutes, 0 = unknown
    float SizeB = 0;
    float PositionAngle = 0;  // degrees
    QString TypeCode;         // as written
    float Distance = 0;       // megaparsecs, 0 = unknown
    int Pgc = 0;
    QStringList Designations;  // six, empty where the line has none
};

// Longest stretch of a line after its first field that is read; text beyond it is ignored.
constexpr int CatalogueLineReach = 255;

// One line; none when it is malformed: a position that is not a number, or any of the
// fields 1 to 12 without its ";".
std::optional<TCatalogEntry> ParseCatalogueLine(QStringView line);

class TCatalogFile {
public:
    // The parsed file, shared with every other reader while the file is unchanged (same
    // size and modification time), or why it cannot be read.
    static TExpected<std::shared_ptr<const TCatalogFile>> Load(const QString& path);
    // Parses the text of a whole file (the first line is a header and is skipped).
    static std::shared_ptr<const TCatalogFile> FromText(const QByteArray& text);

    QList<TCatalogEntry> Entries;
    int SkippedLines = 0;  // malformed lines
};

class TCatalog;

struct TCatalogObject {
    QString Number;
    QString Name;  // "NGC 224", or the Messier designation ("M 31")
    float Ra = 0;
    float Dec = 0;
    float SizeA = 0;
    float SizeB = 0;
    const TCatalog* Catalog = nullptr;
    int Pgc = 0;
    int Type = 0;  // id in the frame's types, 0 = none
    float PositionAngle = 0;
    float Magnitude = 0;
    float Distance = 0;
    QString OtherNames;  // further designations joined by ", "
};

// Point-in-polygon test of a sky position against four field corners (ra, dec), on raw
// degrees in single precision: a point on a corner or on a horizontal edge between its ends
// is inside.
bool IsInFieldPolygon(const QList<QPointF>& corners, double ra, double dec);

// Whether a position lies in the field given by its corners, also for a field across right
// ascension 0 and one around a celestial pole (the polygon test alone loses the objects on
// the far side of 0/360 and cannot hold a pole).
class TFieldTest {
public:
    explicit TFieldTest(const QList<QPointF>& corners);
    bool Contains(double ra, double dec) const;

private:
    QList<QPointF> continuous_;  // corners with right ascensions made continuous
    bool valid_ = false;
    int pole_ = 0;               // +1 / -1: the field holds the north / south pole
    double lowest_ = 0;          // lowest and highest corner declination
    double highest_ = 0;
};
bool IsInField(const QList<QPointF>& corners, double ra, double dec);

class TCatalog {
public:
    enum Kind { Ngc = 1, Ic = 2 };

    // The objects of the catalogue kind (1 NGC, 2 IC; any other kind holds nothing) inside
    // the field corners (J2000), in file order; their types are taken from types.
    TCatalog(int kind, const TCatalogFile& file, const QList<QPointF>& fieldCorners,
             TObjectTypes& types);

    int CatalogKind() const { return kind_; }
    const QString& Name() const { return name_; }
    const QList<TCatalogObject>& Objects() const { return objects_; }
    // The first object whose name equals the text; none when there is no such object.
    const TCatalogObject* FindObjectByName(const QString& name) const;
    bool IsInFieldPolygon(double ra, double dec) const;

    TCatalog(const TCatalog&) = delete;
    TCatalog& operator=(const TCatalog&) = delete;

private:
    int kind_;
    QString name_;
    QList<QPointF> corners_;
    QList<TCatalogObject> objects_;
};
