#pragma once
// THistogramForm ("Histogram"): a small tool window holding one histogram frame, opened
// beside an image view by a window whose check box switches it on and off.
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class THistogramFrame;
class TImgViewFrame;
class TProgramSettings;

class THistogramForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // Shown where the user last left it; the first time, with its bottom-left corner at
    // (x, y) on the screen. Closing it unchecks switchBox (when given).
    THistogramForm(QWidget* owner, QCheckBox* switchBox, int x, int y, TImgViewFrame* view,
                   const TProgramSettings& settings);
    THistogramFrame* Frame() const { return frame_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    THistogramFrame* frame_ = nullptr;
    QPointer<QCheckBox> switchBox_;
    QPointer<TImgViewFrame> view_;
    int x_ = 0;
    int y_ = 0;
    bool shown_ = false;
};
