#pragma once
// The translation editor: the texts of one window in a grid, the chosen text's design
// form beside the translator's own, filters by kind, and guide lines that show how much
// room the window gives a text. It edits the window's translation table in place; the
// window's translator stores the table on OK and rebuilds it on Cancel.
//
// A plain dialog, not a TFormBase window, and not translated itself.
#include <QDialog>
#include <QMap>

class QCheckBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class TDataGrid;
class TProgramSettings;
class TTranslationTable;

class TTranslateForm : public QDialog {
    Q_OBJECT
public:
    TTranslateForm(QWidget* owner, TTranslationTable& table, const TProgramSettings& settings);

    // The check box of a text kind.
    QCheckBox* KindBox(int kind) const { return kindBoxes_.value(kind); }
    TDataGrid* Grid() const { return grid_; }

    // Room for guide lines beyond a memo's left edge.
    static constexpr int GuideOffset = 6;

private:
    void ApplyKindFilter();
    void CheckAll(bool check);
    void ShowRow(const QModelIndex& current);
    void MoveRow(int step);
    void PlaceGuide(QFrame* line, int width);
    void LanguageTextEdited();
    void Accept();
    int CurrentSourceRow() const;

    TTranslationTable& table_;
    const TProgramSettings& settings_;
    TDataGrid* grid_ = nullptr;
    QPlainTextEdit* defaultText_ = nullptr;
    QPlainTextEdit* languageText_ = nullptr;
    QFrame* defaultLine_ = nullptr;
    QFrame* languageLine_ = nullptr;
    QMap<int, QCheckBox*> kindBoxes_;
    bool bulk_ = false;     // the bulk buttons are at work: one filter at the end
    bool loading_ = false;  // a row is being shown, not edited
};
