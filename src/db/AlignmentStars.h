#pragma once
// The alignment stars as the polar alignment reads them: the catalogue shipped inside the
// program and kept in its database. Each call opens a connection of its own, so a window
// holds this and never the database object.
#include "db/Database.h"

#include <QList>
#include <QString>

class TAlignmentStars {
public:
    // databasePath: the program's database (TProgramSettings::DatabasePath()).
    explicit TAlignmentStars(const QString& databasePath)
        : path_(databasePath)
    {
    }

    // Every alignment star with its constellation; a database without the star tables (or
    // of an older schema) is brought up to date first. Throws TDatabaseError.
    QList<TStarAlignRow> All() const;
    // The alignment stars of one constellation, faintest first. Throws TDatabaseError.
    QList<TStarAlignRow> OfConstellation(const QString& constellation) const;

private:
    QString path_;
};
