#pragma once
// A grid over a data model that sorts by the column whose title is clicked (ascending,
// then descending, then ascending again; another title starts ascending) and that copies
// its content into a spreadsheet file on a click in its top-left corner.
//
// Sorting needs a model that sorts: a QSortFilterProxyModel, a QSqlTableModel or a
// QStandardItemModel. A column sorts by its field (FieldRoles); a computed column by its
// sort alias, else by the grid's DefaultSortField; with neither, a click returns the rows
// to their natural order.
#include <QTableView>

#include <functional>

class TDataGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDataGrid(QWidget* parent = nullptr);

    bool CanSort = true;
    bool CanExport = false;
    QString DefaultSortField;

    // The export asks for a file with a save dialog and opens the written workbook with
    // the desktop's spreadsheet program; a caller may choose both itself.
    std::function<QString()> ExportFileChooser;
    std::function<void(const QString& path)> ExportOpener;

    // What a title click does (false when the grid does not sort).
    bool TitleClick(int column);
    // Writes the grid into a workbook: the shown columns in their order, with titles,
    // widths (in "0" characters of the grid's font) and alignments, then every row.
    // False with the reason in error.
    bool ExportTo(const QString& path, QString& error);
    // The export of a click in the corner: asks for the file, writes, opens it.
    void Export();

    // A new model starts in its own order.
    void setModel(QAbstractItemModel* model) override;

    QString SortField() const { return sortField_; }
    bool SortDescending() const { return descending_; }

signals:
    void exported(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Sortable() const;
    void NaturalOrder();
    QString sortField_;
    bool descending_ = false;
};
