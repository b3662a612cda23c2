/*
 * Shows the histogram tool window: the constructor builds a frameless-margin layout around one
 * THistogramFrame, the first program-driven show places the window and attaches the frame to the
 * image view, and closing it unchecks the opener's box.
 */
#include "ui/view/HistogramForm.h"

#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/ViewTexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QVBoxLayout>

THistogramForm::THistogramForm(QWidget* owner, QCheckBox* switchBox, int x, int y, TImgViewFrame* view,
                               const TProgramSettings& settings)
    : TFormBase(settings, owner, Qt::Tool), switchBox_(switchBox), view_(view), x_(x), y_(y)
{
    setObjectName(QStringLiteral("HistogramForm"));
    setWindowTitle(ViewControlText(objectName(), objectName()));
    frame_ = new THistogramFrame(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    resize(262, 113);
}

void THistogramForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // shown_ makes placement and attachment happen once per form; later shows keep the position
    // and stretch.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    // Bottom edge at the given y, left edge at the given x, until the user has placed it.
    if (!Duties().PlacementStored)
        move(x_, y_ - frameGeometry().height());
    frame_->AttachView(this, view_);
}

void THistogramForm::closeEvent(QCloseEvent* event)
{
    // switchBox_ is a QPointer, so a box already deleted is skipped.
    if (switchBox_)
        switchBox_->setChecked(false);
    TFormBase::closeEvent(event);
}
