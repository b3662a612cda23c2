/*
 * Reads the two FieldRoles header roles from a model. A column's field comes from FieldName, or
 * from the column name of a QSqlQueryModel result when that role is empty. ColumnOfField scans
 * columns through ColumnField and returns the first match, so duplicate field names resolve to the
 * lowest column.
 */
#include "controls/FieldRoles.h"

#include <QAbstractItemModel>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace FieldRoles {

QString ColumnField(const QAbstractItemModel* model, int column)
{
    if (!model)
        return QString();
    QString field = model->headerData(column, Qt::Horizontal, FieldName).toString();
    // The SQL fallback applies only when the role gives an empty text, so a model can override a
    // result's column name.
    if (field.isEmpty())
        if (auto* sql = qobject_cast<const QSqlQueryModel*>(model))
            field = sql->record().fieldName(column);
    return field;
}

QString ColumnSortAlias(const QAbstractItemModel* model, int column)
{
    return model ? model->headerData(column, Qt::Horizontal, SortAlias).toString() : QString();
}

int ColumnOfField(const QAbstractItemModel* model, const QString& field)
{
    // An empty field would match every computed column, so it is refused with -1.
    if (!model || field.isEmpty())
        return -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (ColumnField(model, c) == field)
            return c;
    return -1;
}

}  // namespace FieldRoles
