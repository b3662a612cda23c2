/*
 * Presents the batch flow's rows as a table with one column per field, reading the flow's list
 * live on every call rather than keeping a copy. The constructor sets each column's starting
 * title, then resets the model when the flow lists anew and signals a whole-row change when one
 * row's outcome arrives. data() picks the row and the role: the display role goes through Display,
 * which gives formatted texts, and the edit role goes through Value, which gives numbers where the
 * row is solved. Header roles give each column's title, field name and the field it sorts by.
 */
#include "app/BatchFilesModel.h"

#include "astro/AngleText.h"
#include "controls/FieldRoles.h"

#include <QColor>

namespace {

// Field names in the order of the Column enum; FieldName indexes this array by column, so the two
// must stay in step.
const char* const Fields[] = {
    "FileName", "DesRA", "DesDec", "DesRADec", "DesDecDec", "DesRotation", "FocalLength",
    "DesPixel", "Width", "Height", "Id", "IdSolverLog", "FileDateTime", "PixelSize", "Solved",
    "Aborted", "SolvedTime", "RightAscension", "Declination", "Rotation", "Scale", "FOVWidth",
    "FOVHeight", "Near", "NearFailed", "IdGroup", "DesFOVW", "DesFOVH"};
// Stops the build if a column is added to the enum without a name here, or the reverse.
static_assert(std::size(Fields) == TBatchFilesModel::ColumnCount);

// The titles of the shown columns; the others are named by their field.
QString designTitle(int column)
{
    // DesRA and DesRADec share the title "R.A.", and DesDec and DesDecDec share "Dec.".
    switch (column) {
    case TBatchFilesModel::FileName: return QStringLiteral("File name");
    case TBatchFilesModel::DesRA:
    case TBatchFilesModel::DesRADec: return QStringLiteral("R.A.");
    case TBatchFilesModel::DesDec:
    case TBatchFilesModel::DesDecDec: return QStringLiteral("Dec.");
    case TBatchFilesModel::DesRotation: return QStringLiteral("Rotation");
    case TBatchFilesModel::FocalLength: return QStringLiteral("Focal");
    case TBatchFilesModel::DesPixel: return QStringLiteral("Pixel");
    // Every other column is titled by its field name; for example, Width is titled "Width".
    default: return TBatchFilesModel::FieldName(column);
    }
}

// The field a computed column sorts by.
QString sortAlias(int column)
{
    // Columns that are formatted from a stored number map to that number's field, so they sort
    // numerically rather than by text. The empty default means the column has no alias.
    switch (column) {
    case TBatchFilesModel::DesRA:
    case TBatchFilesModel::DesRADec: return QStringLiteral("RightAscension");
    case TBatchFilesModel::DesDec:
    case TBatchFilesModel::DesDecDec: return QStringLiteral("Declination");
    case TBatchFilesModel::DesRotation: return QStringLiteral("Rotation");
    case TBatchFilesModel::DesPixel: return QStringLiteral("PixelSize");
    case TBatchFilesModel::DesFOVW: return QStringLiteral("FOVWidth");
    case TBatchFilesModel::DesFOVH: return QStringLiteral("FOVHeight");
    default: return QString();
    }
}

}  // namespace

TBatchFilesModel::TBatchFilesModel(const TBatchFlow& flow, int angleMode, bool sexagesimal,
                                   QObject* parent)
    : QAbstractTableModel(parent), flow_(flow), angleMode_(angleMode), sexagesimal_(sexagesimal)
{
    // These are only starting titles; setHeaderData may replace any of them later.
    for (int c = 0; c < ColumnCount; ++c)
        titles_.append(designTitle(c));
    // A new listing replaces the whole row list, so the model resets instead of signalling row
    // inserts.
    connect(&flow_, &TBatchFlow::listed, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&flow_, &TBatchFlow::rowChanged, this, [this](int row) {
        // A row at or past the current count is ignored, so dataChanged never names an index
        // outside the table.
        if (row < rowCount())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
}

QString TBatchFilesModel::FieldName(int column)
{
    // A negative column, or one at or past ColumnCount, gives an empty string.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(Fields[column]) : QString();
}

bool TBatchFilesModel::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role)
{
    // Only horizontal titles in the display or edit role can be set; anything else returns false
    // and changes nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    titles_[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

int TBatchFilesModel::rowCount(const QModelIndex& parent) const
{
    // Rows exist only under the invalid root index, and the count is read from the flow each time,
    // so it follows every new listing.
    return parent.isValid() ? 0 : int(flow_.Rows().size());
}

int TBatchFilesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TBatchFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole: return titles_.at(section);
    case FieldRoles::FieldName: return FieldName(section);
    case FieldRoles::SortAlias: return sortAlias(section);
    default: return QVariant();
    }
}

QVariant TBatchFilesModel::data(const QModelIndex& index, int role) const
{
    // An index past the flow's current list gives nothing rather than reading out of range.
    if (!index.isValid() || index.row() >= flow_.Rows().size())
        return QVariant();
    const TBatchRow& row = flow_.Rows().at(index.row());
    // A row counts as failed only when the batch tried it (its status has left Started) and it has
    // no solution; an untried row or a solved row shows no reason.
    const bool failed = row.Tried() && !row.Solved();
    switch (role) {
    case Qt::DisplayRole: return Display(row, index.column());
    case Qt::EditRole: return Value(row, index.column());
    case Qt::ToolTipRole:
    // The tooltip and ReasonRole give the same message.
    case ReasonRole: return failed ? row.Message : QVariant();
    case Qt::ForegroundRole:
        // A file the batch tried and could not solve stands out.
        return failed && index.column() == FileName ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == FileName ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                          : int(Qt::AlignRight | Qt::AlignVCenter);
    default: return QVariant();
    }
}

// The text columns give their formatted strings; every other column shows its Value unchanged, for
// example Solved as a bool.
QVariant TBatchFilesModel::Display(const TBatchRow& row, int column) const
{
    const TSolveLogRow& s = row.Log.Row;
    switch (column) {
    case DesRA: return BatchTexts::RaSexagesimal(s);
    case DesDec: return BatchTexts::DecSexagesimal(s);
    case DesRADec: return BatchTexts::RaDecimal(s);
    case DesDecDec: return BatchTexts::DecDecimal(s);
    case DesRotation: return BatchTexts::Rotation(s, angleMode_, sexagesimal_);
    case DesPixel: return BatchTexts::Pixel(s);
    case DesFOVW: return BatchTexts::FovWidth(s);
    case DesFOVH: return BatchTexts::FovHeight(s);
    case FocalLength:
    case Width:
    case Height:
        // Nothing to show for a file without solution.
        return s.Solved ? Value(row, column) : QVariant();
    default: return Value(row, column);
    }
}

QVariant TBatchFilesModel::Value(const TBatchRow& row, int column) const
{
    const TSolveLogRow& s = row.Log.Row;
    const bool solved = s.Solved;
    switch (column) {
    case FileName: return row.FileName;
    // The sexagesimal coordinates stay text even in the edit role.
    case DesRA: return BatchTexts::RaSexagesimal(s);
    case DesDec: return BatchTexts::DecSexagesimal(s);
    case DesRADec: return solved ? QVariant(s.RightAscension) : QVariant();
    case DesDecDec: return solved ? QVariant(s.Declination) : QVariant();
    case DesRotation:
        // A number when the list shows one; a sexagesimal text stays text.
        if (solved && !sexagesimal_ && s.Rotation != 0 && (angleMode_ == 1 || angleMode_ == 2))
            return angleMode_ == 2 ? ShiftHalfTurn(s.Rotation) : s.Rotation;
        return BatchTexts::Rotation(s, angleMode_, sexagesimal_);
    case FocalLength: return solved ? QVariant(s.FocalLength) : QVariant();
    // The pixel text is turned back into a number, so the edit value keeps the shown two-decimal
    // rounding: a PixelSize of 3.756 becomes "3.76" and then 3.76.
    case DesPixel: return solved ? QVariant(BatchTexts::Pixel(s).toDouble()) : QVariant();
    case Width: return solved ? QVariant(s.Width) : QVariant();
    case Height: return solved ? QVariant(s.Height) : QVariant();
    case Id: return row.Id;
    case IdSolverLog: return row.Log.Id;
    case FileDateTime: return row.Log.FileDateTime;
    // The raw fields from here on are returned whether or not the row is solved.
    case PixelSize: return s.PixelSize;
    case Solved: return s.Solved;
    case Aborted: return s.Aborted;
    case SolvedTime: return s.SolvedTime;
    case RightAscension: return s.RightAscension;
    case Declination: return s.Declination;
    case Rotation: return s.Rotation;
    case Scale: return s.Scale;
    case FOVWidth: return s.FOVWidth;
    case FOVHeight: return s.FOVHeight;
    case Near: return s.Near;
    case NearFailed: return s.NearFailed;
    case IdGroup: return row.Log.IdGroup;
    // The field-of-view columns stay text with their " '" suffix in the edit role as well.
    case DesFOVW: return BatchTexts::FovWidth(s);
    case DesFOVH: return BatchTexts::FovHeight(s);
    default: return QVariant();
    }
}
