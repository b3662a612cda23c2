#pragma once
// The batch's list as a table for a grid: every field of a row is a column (the field name
// in FieldRoles::FieldName, so a grid sorts and translates by it), the display texts
// included. A grid shows the few it needs and hides the rest.
//
// The display role gives the texts as the list shows them; the edit role gives numbers as
// numbers (what an export writes), and nothing for a row without solution.
#include "app/BatchFlow.h"

#include <QAbstractTableModel>

class TBatchFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        FileName, DesRA, DesDec, DesRADec, DesDecDec, DesRotation, FocalLength, DesPixel, Width,
        Height, Id, IdSolverLog, FileDateTime, PixelSize, Solved, Aborted, SolvedTime,
        RightAscension, Declination, Rotation, Scale, FOVWidth, FOVHeight, Near, NearFailed,
        IdGroup, DesFOVW, DesFOVH, ColumnCount
    };

    // angleMode, sexagesimal: how rotations are shown (AngleMode, AngleSexagesimal).
    TBatchFilesModel(const TBatchFlow& flow, int angleMode, bool sexagesimal,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The field name of a column ("FileName", "DesRA", ...).
    static QString FieldName(int column);
    // The text role of a failed row's file name: why the batch could not solve it.
    static constexpr int ReasonRole = Qt::UserRole + 1;

    // A column title in the user's language (the window's translation sets them).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QVariant Display(const TBatchRow& row, int column) const;
    QVariant Value(const TBatchRow& row, int column) const;

    const TBatchFlow& flow_;
    int angleMode_;
    bool sexagesimal_;
    QStringList titles_;
};
