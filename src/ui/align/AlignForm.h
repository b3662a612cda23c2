#pragma once
// "Fast Polar Alignment wizard": the user picks two visible constellations, the procedure
// (TAlignFlow, in the core) does phases 1 to 3 with the log on show, and the window then
// shows each image of the adjustment series with the crosshair, the alt-azimuth grid, the
// line from the field's centre to where the mount points, the hint and the error grid.
// Thin: the lists come from align/StarSelection, the work from TAlignFlow; questions the
// flow asks are answered here.
#include "align/AlignFlow.h"
#include "align/StarSelection.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class THistogramForm;
class TImgViewFrame;
class TCamera;
class TMount;
class TSettingsStore;

class TAlignForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // What the window needs from the program around it.
    struct TParts {
        TCamera* Camera = nullptr;
        TMount* Mount = nullptr;
        TSolveFunction Solve;
        // The settings dialog and the site dialog; true when accepted.
        std::function<bool(QWidget* owner)> OpenSettings;
        std::function<bool(QWidget* owner)> OpenSite;
        // Chooses a star of the second constellation (the star picker by default); false
        // when cancelled.
        std::function<bool(QWidget* owner, const QList<TStarAlignRow>& stars,
                           const QString& prompt, TStarAlignRow& chosen)> PickStar;
        // Confirms a slew (a question box by default).
        std::function<bool(const QString& text)> ConfirmSlew;
    };

    // The filter and the auto-solve switch the user sets are handed to store, which keeps them.
    TAlignForm(QWidget* owner, TSettingsStore& store, TParts parts);
    ~TAlignForm() override;

    TAlignFlow& Flow() { return *flow_; }
    TImgViewFrame& Frame() { return *frame_; }
    // The clock of the lists (tests fix it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // The constellation lists as shown (after the filter), list 1 or 2.
    QList<TConstellationRow> ShownConstellations(int list) const;
    TAlignFilter Filter() const;
    void SelectConstellation(int list, const QString& id);
    void StartButtonClick();
    void AbortClick();
    // The log page's button: Abort while the procedure runs, Start once it has ended.
    void StartAbortClick();
    void ImageButtonClick();
    // The error grid's cell text and alignment (column 1, rows 0 to 3).
    QString ErrorCell(int row) const;
    Qt::Alignment ErrorCellAlignment(int row) const;

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool CheckSetup();
    void BuildLists();
    void ApplyFilter();
    void FillList(QTableWidget* grid, const QList<TConstellationRow>& rows);
    // The slider and the zoom box show the view's zoom.
    void ShowZoom(double percent);
    // An error with the way to turn its knob (positiveKey's word for a positive error).
    QString ErrorWithTurn(double degrees, const QString& positiveKey, const QString& negativeKey) const;
    const TConstellationRow* Current(int list) const;
    void ShowLog();
    void ShowErrors(int status, const TAlignError& error);
    void SetErrorCell(int row, const QString& text);
    void FitErrorGrid();
    void EnterAdjustment();
    void AskStar(const QString& code, const QString& name, int list);
    void ImageSolved(const TSolverOutput& result);
    void LoadImage(const QString& path);
    void PlaceOverlays();
    void SetBusyButtons(bool busy);

    TParts parts_;
    TSettingsStore& store_;
    std::unique_ptr<TAlignFlow> flow_;
    QList<TConstellationRow> all_;
    TAlignFilter filter_;
    bool shownOnce_ = false;

    QStackedWidget* pages_;
    QTableWidget* const1_;
    QTableWidget* const2_;
    QSpinBox* minAlt_;
    QSpinBox* maxAlt_;
    QCheckBox* quadrant_[4];
    QPlainTextEdit* memoHelp_;
    QPushButton* startButton_;
    QPlainTextEdit* memoLog_;
    QPushButton* startAbortButton_;
    TImgViewFrame* frame_;
    QWidget* buttons_;
    QPushButton* imageButton_;
    QPushButton* abortButton_;
    QCheckBox* autoSolve_;
    QTableWidget* gridErr_;
    QCheckBox* histogram_;
    QCheckBox* hint_;
    QCheckBox* showLog_;
    QSlider* zoom_;
    QComboBox* zoomCombo_;
    QLabel* hintPanel_;
    QPlainTextEdit* memoLogImg_;
    QPointer<THistogramForm> histogramForm_;
};
