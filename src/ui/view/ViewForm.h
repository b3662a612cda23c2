#pragma once
// TViewForm ("Image browser"): a solved image in an image view, with a control column
// beside it: the histogram, the zoom, the overlay switches and their opacity, what a click
// does, and the list of copied coordinates.
#include "solver/SolverOutput.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;
class THistogramFrame;
class TImgViewFrame;
class TProgramSettings;
class TSettingsStore;

// Opens the image browser for a solved image and waits until the user closes it.
// imagePath is the image to show (it becomes the result's file name); result is its solve
// result; wcsRecords, when given, are the solver's WCS records of that solve (the settings'
// WcsLines after a solve), which tell whether the image shows the sky mirrored. Records of
// another solve are recognised and ignored. Returns the dialog's result code.
int ShowImageBrowser(QWidget* parent, TSettingsStore& store, const QString& imagePath,
                     const TSolverOutput& result, const QStringList& wcsRecords = {});

class TViewForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TViewForm(QWidget* owner, const QString& imagePath, const TSolverOutput& result,
              TSettingsStore& store, const QStringList& wcsRecords = {});
    // A view that remembers nothing: the overlays chosen are not kept (a tool's picture).
    TViewForm(QWidget* owner, const QString& imagePath, const TSolverOutput& result,
              const TProgramSettings& settings, const QStringList& wcsRecords = {});
    ~TViewForm() override;

    TImgViewFrame* Frame() const { return frame_; }
    THistogramFrame* Histogram() const { return histogram_; }
    // False when the image could not be loaded (the window then closes by itself).
    bool Loaded() const { return loaded_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void ZoomSliderChange();
    void CBZoomChange(const QString& text);
    void CBFitClick(bool checked);
    void ClickModeChange();
    void OverlayBarChange(QSlider* bar, QCheckBox* box, int position);
    void ImageClicked(const QString& copied);
    void StoreOverlaySettings();
    QString Text(const QString& control) const;

    TSettingsStore* store_;  // nullptr: the overlays chosen are not kept
    const TProgramSettings& settings_;
    TSolverOutput result_;
    QStringList wcsRecords_;
    TImgViewFrame* frame_ = nullptr;
    THistogramFrame* histogram_ = nullptr;
    QSlider* trbZoom_ = nullptr;
    QComboBox* cbZoom_ = nullptr;
    QCheckBox* cbFit_ = nullptr;
    QPushButton* centerButton_ = nullptr;
    QCheckBox* cbCrosshair_ = nullptr;
    QCheckBox* cbEqGrid_ = nullptr;
    QCheckBox* cbAltAzGrid_ = nullptr;
    QCheckBox* cbDeepSky_ = nullptr;
    QCheckBox* cbDeepSkyLabels_ = nullptr;
    QSlider* trbCrosshair_ = nullptr;
    QSlider* trbEqGrid_ = nullptr;
    QSlider* trbAltAzGrid_ = nullptr;
    QSlider* trbDeepSky_ = nullptr;
    QGroupBox* rgClick_ = nullptr;
    QRadioButton* clickButtons_[3] = {};
    QPlainTextEdit* memoCoords_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    bool shown_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    // Which control is changing the zoom, so the controls do not drive each other round.
    enum class ZoomSource { None, Bar, Box, View } zoomSource_ = ZoomSource::None;
};
