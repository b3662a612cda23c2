#pragma once
// "Sequence analysis": the batch of one folder in a window. It lists the folder's images
// with the solutions stored in the solve log, solves them on "Start astrometric analysis"
// (the batch flow does the work) and shows each row as its job ends. The grid sorts by a
// click on a column title (files without solution last) and exports with its Export button
// or a click in its top-left corner.
#include "ui/i18n/FormBase.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class TBatchFilesModel;
class TBatchFlow;
class TDataGrid;
class TSettingsStore;
class TSolveQueue;

class TBatchForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TBatchForm(QWidget* owner, TSettingsStore& store, TSolveQueue& queue);
    ~TBatchForm() override;

    // The folder dialog; a caller (a test) may answer it itself. Empty: cancelled.
    std::function<QString(const QString& title, const QString& start)> FolderChooser;

    void OpenFileButtonClick();
    void StartButtonClick();
    void AbortButtonClick();

    TBatchFlow& Flow() const { return *flow_; }
    TDataGrid* Grid() const { return grid_; }
    QLineEdit* DirEdit() const { return dirEdit_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* AbortButton() const { return abort_; }
    QPushButton* OpenFileButton() const { return open_; }
    QPushButton* ExportButton() const { return export_; }
    QRadioButton* SexagesimalButton() const { return sexagesimal_; }
    QRadioButton* DecimalButton() const { return decimal_; }
    QString StatusText() const;

    void reject() override;

signals:
    void batchEnded();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TSender { None, Browse, Start };
    void RunBatch(TSender sender);
    void ShowColumns();
    void SetRunning(bool running);
    void OnFinished();
    void OnProgress(int index, const QString& text);
    QString Text(const QString& key) const { return GetDynText(key); }

    TSettingsStore& store_;
    TSolveQueue& queue_;
    TBatchFlow* flow_ = nullptr;
    TBatchFilesModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QLineEdit* dirEdit_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* export_ = nullptr;
    QRadioButton* sexagesimal_ = nullptr;
    QRadioButton* decimal_ = nullptr;
    TDataGrid* grid_ = nullptr;
    QLabel* panSBar_ = nullptr;
    bool listed_ = false;
    bool closeAfterStop_ = false;
};
