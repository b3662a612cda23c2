#pragma once
// Header roles through which a grid learns about the columns of the model it shows, as a
// data-aware grid knows the fields of its data set: the field name behind a column (the
// key of its title in the translation store, the field a title click sorts by) and, for a
// computed column, the field to sort by instead.
#include <QString>
#include <Qt>

class QAbstractItemModel;

namespace FieldRoles {
constexpr int FieldName = Qt::UserRole + 0x4F00;  // QString, empty for a computed column
constexpr int SortAlias = Qt::UserRole + 0x4F01;  // QString, empty when none

// The field behind a column: what the model says, else the column name of a SQL result.
QString ColumnField(const QAbstractItemModel* model, int column);
// The field a computed column sorts by; empty when none.
QString ColumnSortAlias(const QAbstractItemModel* model, int column);
// The column of a field, -1 when the model has none.
int ColumnOfField(const QAbstractItemModel* model, const QString& field);
}  // namespace FieldRoles
