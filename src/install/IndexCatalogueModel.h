#pragma once
// The wizard's grid over the index catalogue: "From FOV", "To FOV", "Index name", "Files",
// "Size", "Local files"; the rows of the highlighted range on a yellow background. The
// size shows only for rows with files present or inside the range.
#include "install/FovCalculator.h"
#include "install/IndexCatalogue.h"

#include <QAbstractTableModel>
#include <QLocale>

class TIndexCatalogueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FromFov, ToFov, IndexName, Files, Size, LocalFiles, ColumnCount };

    explicit TIndexCatalogueModel(QObject* parent = nullptr);

    void SetRows(const QList<TIndexSeries>& rows);
    void SetRange(const TIndexRange& range);
    const TIndexSeries* Series(int row) const;
    const TIndexRange& Range() const { return range_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column titles in the user's language.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QStringList titles_{"From FOV", "To FOV", "Index name", "Files", "Size", "Local files"};
    QList<TIndexSeries> rows_;
    TIndexRange range_;
    QLocale locale_;
};
