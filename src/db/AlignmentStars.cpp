/*
 * Each call opens its own TDatabase; only All brings the schema up to date first.
 */
#include "db/AlignmentStars.h"

QList<TStarAlignRow> TAlignmentStars::All() const
{
    TDatabase db(path_);
    db.UpgradeSchema();
    return db.ReadStarAlign();
}

QList<TStarAlignRow> TAlignmentStars::OfConstellation(const QString& constellation) const
{
    return TDatabase(path_).ReadStarConst(constellation);
}
