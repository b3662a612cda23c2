/*
 * Holds the translatable texts of a window as a flat Qt table model, plus a proxy that filters
 * them by kind. Rows enter through Append, which numbers them and names their kind, and leave
 * through Rebuild or RemoveEmptyDefaults. Each of these is wrapped in the model's reset, insert or
 * remove notifications so attached views stay in step. Only the language text can be edited, and
 * every change goes through SetLanguageText, which signals both the raw and the display column.
 * The proxy reads a row's kind straight from the table by its source row number.
 */
#include "i18n/TranslationTable.h"

#include "controls/FieldRoles.h"
#include "i18n/TextKind.h"

#include <QRegularExpression>

namespace {

// Messages break lines with bare carriage returns; a display shows any break form.
QString DisplayCopy(const QString& text)
{
    // The "\r\n" alternative comes before the lone "\r", so "a\r\nb" becomes "a\nb" with one
    // break, not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r"));
    QString copy = text;
    copy.replace(breaks, QStringLiteral("\n"));
    // Truncation happens after the breaks are replaced, so each CRLF counts as one character of
    // the 1024.
    return copy.left(TTranslationRow::DisplayLength);
}

}  // namespace

QString TTranslationRow::DesDefaultText() const
{
    return DisplayCopy(DefaultText);
}

QString TTranslationRow::DesLanguageText() const
{
    return DisplayCopy(LanguageText);
}

// ---- TKindFilterModel ---------------------------------------------------------------

TKindFilterModel::TKindFilterModel(TTranslationTable& table)
    : table_(table)
{
}

void TKindFilterModel::SetKinds(const QSet<int>& kinds)
{
    kinds_ = kinds;
    // Setting kinds always turns filtering on; with an empty set, no row passes.
    filtering_ = true;
    invalidateFilter();
}

void TKindFilterModel::SetFiltering(bool on)
{
    // An unchanged setting does not refilter the rows.
    if (filtering_ == on)
        return;
    filtering_ = on;
    invalidateFilter();
}

bool TKindFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!filtering_)
        return true;
    // sourceRow is used directly as the table's row index, since this table is the proxy's source
    // model.
    return kinds_.contains(table_.Row(sourceRow).Type);
}

// ---- TTranslationTable --------------------------------------------------------------

TTranslationTable::TTranslationTable(QObject* parent)
    : QAbstractTableModel(parent)
    , filtered_(*this)
{
    for (int c = 0; c < ColumnCount; ++c)
        titles_[c] = FieldName(c);
    // The proxy gets a reference in the initializer, but it is attached as the source here, once
    // the model base is fully constructed.
    filtered_.setSourceModel(this);
    // Rows stay where they are while a translator types; a title click sorts again.
    filtered_.setDynamicSortFilter(false);
}

QString TTranslationTable::FieldName(int column)
{
    static const char* const names[ColumnCount] = {
        "Order", "Control", "Type", "DefaultText", "LanguageText",
        "DesType", "DesDefaultText", "DesLanguageText", "Width"};
    // Out-of-range columns give an empty name.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

void TTranslationTable::Rebuild()
{
    beginResetModel();
    rows_.clear();
    // The order count restarts, so the first Append after a rebuild gets Order 1.
    orderCounter_ = 0;
    endResetModel();
}

bool TTranslationTable::Append(int kind, const QString& key, const QString& defaultText, int width)
{
    // The counter is only increased after the key passes, so refused keys leave no gap in Order.
    if (!KeyFits(key))
        return false;
    TTranslationRow row;
    row.Order = ++orderCounter_;
    row.Control = key;
    row.Type = kind;
    row.DefaultText = defaultText;
    row.Width = width;
    row.DesType = TextKindName(kind);
    const int at = int(rows_.size());
    beginInsertRows(QModelIndex(), at, at);
    rows_.append(row);
    endInsertRows();
    return true;
}

void TTranslationTable::RemoveEmptyDefaults()
{
    // Walks backwards, so removing row i does not shift the rows still to be visited; for example,
    // adjacent empty rows 2 and 3 are both removed.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (!rows_.at(i).DefaultText.isEmpty())
            continue;
        beginRemoveRows(QModelIndex(), i, i);
        rows_.removeAt(i);
        endRemoveRows();
    }
}

int TTranslationTable::Find(const QString& key) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).Control == key)
            return i;
    return -1;
}

void TTranslationTable::SetLanguageText(int index, const QString& text)
{
    // An out-of-range index or an unchanged text emits nothing.
    if (index < 0 || index >= rows_.size() || rows_.at(index).LanguageText == text)
        return;
    rows_[index].LanguageText = text;
    // Both columns are signalled because the display column is derived from the language text.
    emit dataChanged(this->index(index, ColLanguageText), this->index(index, ColLanguageText));
    emit dataChanged(this->index(index, ColDesLanguageText),
                     this->index(index, ColDesLanguageText));
}

void TTranslationTable::ClearLanguageTexts()
{
    for (int i = 0; i < rows_.size(); ++i)
        SetLanguageText(i, QString());
}

int TTranslationTable::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TTranslationTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTranslationTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return QVariant();
    // Other roles, such as tooltips, give no data.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const TTranslationRow& row = rows_.at(index.row());
    switch (index.column()) {
    case ColOrder: return row.Order;
    case ColControl: return row.Control;
    case ColType: return row.Type;
    case ColDefaultText: return row.DefaultText;
    case ColLanguageText: return row.LanguageText;
    case ColDesType: return row.DesType;
    case ColDesDefaultText: return row.DesDefaultText();
    case ColDesLanguageText: return row.DesLanguageText();
    case ColWidth: return row.Width;
    default: return QVariant();
    }
}

bool TTranslationTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // An edit in the display column is stored as the language text without any change, so it keeps
    // the "\n" breaks of the display copy.
    if (index.column() != ColLanguageText && index.column() != ColDesLanguageText)
        return false;
    SetLanguageText(index.row(), value.toString());
    return true;
}

Qt::ItemFlags TTranslationTable::flags(const QModelIndex& index) const
{
    // The base flags are kept, and only the two language-text columns become editable.
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == ColLanguageText || index.column() == ColDesLanguageText)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TTranslationTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return titles_[section];
    // The FieldName role still gives the fixed name after a grid has renamed the title.
    if (role == FieldRoles::FieldName)
        return FieldName(section);
    return QVariant();
}

bool TTranslationTable::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // DisplayRole and EditRole both set the title shown.
    titles_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
