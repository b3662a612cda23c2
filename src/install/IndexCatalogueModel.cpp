/*
 * Shows its own copy of the catalogue rows as a six-column table, taking its texts from the
 * IndexCatalogue helpers. SetRows resets the whole model. SetRange only stores the highlighted
 * range and repaints, because the range changes the background and the Size text of any row.
 * Column titles can be replaced, while the FieldName role gives each column's fixed translation
 * key.
 */
#include "install/IndexCatalogueModel.h"

#include "controls/FieldRoles.h"

#include <QColor>

TIndexCatalogueModel::TIndexCatalogueModel(QObject* parent) : QAbstractTableModel(parent) {}

void TIndexCatalogueModel::SetRows(const QList<TIndexSeries>& rows)
{
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void TIndexCatalogueModel::SetRange(const TIndexRange& range)
{
    range_ = range;
    // Guarded because index(-1, ...) on an empty model would be invalid.
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

const TIndexSeries* TIndexCatalogueModel::Series(int row) const
{
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

int TIndexCatalogueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TIndexCatalogueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TIndexCatalogueModel::data(const QModelIndex& index, int role) const
{
    const TIndexSeries* s = Series(index.row());
    if (!s)
        return {};
    const bool inRange = range_.Contains(s->OrderId);
    if (role == Qt::BackgroundRole)
        return inRange ? QVariant(QColor(Qt::yellow)) : QVariant();
    if (role == Qt::TextAlignmentRole && (index.column() == FromFov || index.column() == ToFov || index.column() == Files || index.column() == Size))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case FromFov: return DesScale(s->ShownFromArcMin(), s->ShownFromArcMin(), locale_);
    case ToFov: return DesScale(s->ShownToArcMin(), s->ShownFromArcMin(), locale_);
    case IndexName: return s->IndexName();
    case Files: return s->NumFiles;
    case Size: {
        const QString state = StateText(*s);
        // A row with no file present that lies outside the range shows no size, so sizes appear
        // only for what is installed or about to be.
        return (!state.isEmpty() || inRange) ? DesSize(s->Size()) : QString();
    }
    case LocalFiles: return StateText(*s);
    default: return {};
    }
}

QVariant TIndexCatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount
        || (role != Qt::DisplayRole && role != FieldRoles::FieldName))
        return QAbstractTableModel::headerData(section, orientation, role);
    // The field names are the columns' keys in the translation table.
    static const char* const fields[] = {"FromFOV", "ToFOV", "IndexName", "Files", "Size", "LocalFiles"};
    if (role == FieldRoles::FieldName)
        return QString::fromLatin1(fields[section]);
    return titles_[section];
}

bool TIndexCatalogueModel::setHeaderData(int section, Qt::Orientation orientation,
                                         const QVariant& value, int role)
{
    // Only Qt::DisplayRole is accepted, so a call that relies on the default EditRole returns
    // false and changes nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount)
        return false;
    titles_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
