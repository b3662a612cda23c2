/*
 * Implements a table view that sorts by field when a column title is clicked and exports its
 * visible columns to an .xlsx file on a left click in its top-left corner. A title click goes
 * through TitleClick, which resolves a field name and asks the model to sort. Clicking the same
 * field again toggles the direction, and setModel forgets the sort state. Export picks a path, and
 * ExportTo loads every row and writes the sheet. After a successful write, Export emits exported
 * and opens the file.
 */
#include "ui/controls/DataGrid.h"

#include "controls/FieldRoles.h"
#include "controls/SpreadsheetExport.h"
#include "ui/platform/WidgetMessageBox.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QSqlTableModel>
#include <QStandardItemModel>
#include <QUrl>

namespace {
// The corner a click must hit to export: both coordinates within these pixels.
constexpr int CornerFrom = 1;
// The bounds are inclusive grid coordinates, so a press at (0, 0) or at 6 px does not export.
constexpr int CornerTo = 5;
}  // namespace

TDataGrid::TDataGrid(QWidget* parent)
    : QTableView(parent)
{
    setSortingEnabled(false);  // the grid sorts by itself, by field
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { TitleClick(column); });
    // A press in the top-left corner lands on the corner button, or on a header when the
    // corner is hidden.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->installEventFilter(this);
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    viewport()->installEventFilter(this);
    installEventFilter(this);  // the frame around them
}

void TDataGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    // A new model starts unsorted as far as the grid knows, so the first title click on it sorts
    // ascending.
    sortField_.clear();
    descending_ = false;
    horizontalHeader()->setSortIndicatorShown(false);
}

bool TDataGrid::Sortable() const
{
    QAbstractItemModel* m = model();
    // Only these three model types count as sortable; for any other model, TitleClick does nothing
    // and returns false.
    return qobject_cast<QSortFilterProxyModel*>(m) || qobject_cast<QSqlTableModel*>(m)
           || qobject_cast<QStandardItemModel*>(m);
}

void TDataGrid::NaturalOrder()
{
    // Column -1 asks the model for its unsorted order; a proxy model returns to its source's
    // order.
    model()->sort(-1, Qt::AscendingOrder);
    sortField_.clear();
    descending_ = false;
    horizontalHeader()->setSortIndicatorShown(false);
}

bool TDataGrid::TitleClick(int column)
{
    if (!CanSort || !model() || !Sortable())
        return false;
    QAbstractItemModel* m = model();
    // The field is resolved by trying the column's sort alias, then its own field, then
    // DefaultSortField. With an alias, the model sorts on the alias's column, while the sort
    // indicator stays on the clicked column.
    QString field = FieldRoles::ColumnSortAlias(m, column);
    if (field.isEmpty())
        field = FieldRoles::ColumnField(m, column);
    if (field.isEmpty())
        field = DefaultSortField;
    const int sortColumn = FieldRoles::ColumnOfField(m, field);
    // With no field, or a field that has no column, the grid falls back to natural order and still
    // reports the click as handled.
    if (field.isEmpty() || sortColumn < 0) {
        NaturalOrder();
        return true;
    }
    // The same field sorted ascending turns descending, and the same field sorted descending turns
    // ascending. A different field always starts ascending.
    const bool descending = sortField_ == field && !descending_;
    const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m->sort(sortColumn, order);
    sortField_ = field;
    descending_ = descending;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, order);
    return true;
}

bool TDataGrid::ExportTo(const QString& path, QString& error)
{
    QAbstractItemModel* m = model();
    if (!m) {
        error = QStringLiteral("The grid shows no data");
        return false;
    }
    // Every pending row is fetched first, so a lazily loading model exports all its rows and not
    // only those already shown.
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());

    // The width of the character '0' is at least 1, which keeps the division below finite. Widths
    // become character units: an 80 px column in a font with an 8 px zero exports as 10.
    const double zero = qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    QList<int> columns;
    TSheet sheet;
    QHeaderView* header = horizontalHeader();
    // Columns are walked in visual order and hidden ones are skipped, so the sheet matches what is
    // on screen after sections are moved.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || isColumnHidden(logical))
            continue;
        columns.append(logical);
        TSheetColumn column;
        column.Title = m->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        column.Width = columnWidth(logical) / zero;
        // The alignment comes from the first row only; an empty model exports every column
        // left-aligned.
        const QVariant align = m->rowCount() > 0
                                   ? m->data(m->index(0, logical), Qt::TextAlignmentRole)
                                   : QVariant();
        column.Alignment = align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignLeft;
        sheet.Columns.append(column);
    }
    for (int r = 0; r < m->rowCount(); ++r) {
        QVariantList row;
        for (int c : columns)
            row.append(m->data(m->index(r, c), Qt::EditRole));
        sheet.Rows.append(row);
    }
    const TResult written = WriteSpreadsheet(path, sheet);
    // The error is copied whether or not the write succeeded.
    error = written.Error();
    return written.Ok();
}

void TDataGrid::Export()
{
    QString path;
    // A set ExportFileChooser replaces the save dialog.
    if (ExportFileChooser) {
        path = ExportFileChooser();
    } else {
        const QString suggested = QDir::home().filePath(
            (objectName().isEmpty() ? QStringLiteral("Grid") : objectName()) + QStringLiteral(".xlsx"));
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export to a spreadsheet"),
                                            suggested,
                                            QStringLiteral("Excel workbook (*.xlsx)"));
    }
    if (path.isEmpty())
        return;
    // The suffix is appended unless present in any case: "sheet" becomes "sheet.xlsx", while
    // "A.XLSX" stays as it is.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    QString error;
    if (!ExportTo(path, error)) {
        AppMessageBox(QStringLiteral("The grid could not be exported:\r") + error,
                      QStringLiteral("Error"), MsgFlags::IconError);
        return;
    }
    // The exported signal follows only a successful write, and it comes before the file is opened.
    emit exported(path);
    if (ExportOpener)
        ExportOpener(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && CanExport && model()) {
        auto* press = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && press->button() == Qt::LeftButton && press->modifiers() == Qt::NoModifier) {
            // The press arrives in the watched widget's own coordinates, so it is mapped into the
            // grid's coordinates before the corner test.
            const QPoint at = widget->mapTo(this, press->position().toPoint());
            if (at.x() >= CornerFrom && at.x() <= CornerTo && at.y() >= CornerFrom
                && at.y() <= CornerTo) {
                Export();
                // The press is consumed, so the corner button or header does not also act on it.
                return true;
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}
