/*
 * Builds the "Astrometry results" group as a grid of fourteen read-only line edits with unit
 * labels, plus an epoch label and a nested optics grid in column 7. Every other method writes
 * through the widget pointers that the constructor sets, so none may run before it. Show
 * overwrites every field and the epoch from one TResultFields. Clear empties the same fields and
 * sets the epoch text. ShowRotation and SetAngleTitle each change one widget and leave the rest as
 * they are.
 */
#include "ui/app/ResultsPanel.h"

#include "app/ResultDisplay.h"
#include "ui/i18n/FormWidgets.h"
#include "ui/i18n/WidgetTexts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using FormWidgets::DataLabel;
using FormWidgets::Label;

namespace {

// A read-only result field: data, never translated; clicked into to copy, never tabbed to.
QLineEdit* resultEdit(QWidget* parent, const char* name, int width)
{
    QLineEdit* edit = FormWidgets::DataEdit(name, parent);
    // Click focus lets the user place a cursor and copy from the field, while Tab passes over it.
    edit->setFocusPolicy(Qt::ClickFocus);
    // The widths are fixed pixels per field, so the columns do not resize with the text a solve
    // writes in.
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

}  // namespace

TResultsPanel::TResultsPanel(QWidget* parent)
    : QWidget(parent)
{
    QGroupBox* results = FormWidgets::Group("GBResults", QStringLiteral("Astrometry results"), this);
    // Flush with the window's other rows, as if the group lay in the window's layout.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(results);
    // The grid is installed on the group box, and every cell is created with the group as its
    // parent, so the group owns them.
    auto* grid = new QGridLayout(results);
    raHourEdit_ = resultEdit(results, "RaHourEdit", 36);
    raMinEdit_ = resultEdit(results, "RaMinEdit", 36);
    raSecEdit_ = resultEdit(results, "RaSecEdit", 36);
    decDegEdit_ = resultEdit(results, "DecDegEdit", 44);
    decMinEdit_ = resultEdit(results, "DecMinEdit", 36);
    decSecEdit_ = resultEdit(results, "DecSecEdit", 36);
    imageWEdit_ = resultEdit(results, "ImageWEdit", 60);
    imageHEdit_ = resultEdit(results, "ImageHEdit", 60);
    fovWEdit_ = resultEdit(results, "FovWEdit", 60);
    fovHEdit_ = resultEdit(results, "FovHEdit", 60);
    focalEdit_ = resultEdit(results, "FocalEdit", 100);
    scaleEdit_ = resultEdit(results, "ScaleEdit", 110);
    pixelEdit_ = resultEdit(results, "PixelEdit", 100);
    rotazEdit_ = resultEdit(results, "RotazEdit", 110);

    // Position and size: a title, then fields and their units, column by column.
    const auto row = [&](int r, const char* name, const char* title, std::initializer_list<QWidget*> cells) {
        // The title goes in column 0 and the cells take columns 1, 2, and so on in the order
        // given. The R.A. row fills columns 1 to 6 (hour, h, minute, m, second, s) and leaves
        // column 7 free for the epoch.
        grid->addWidget(Label(name, QString::fromUtf8(title), results), r, 0);
        int c = 1;
        for (QWidget* w : cells)
            grid->addWidget(w, r, c++);
    };
    // Each unit label gets its own object name, as the titles do, so each can be found by name.
    const auto unit = [&](const char* name, const char* text) { return Label(name, QString::fromUtf8(text), results); };
    row(0, "LabRA", "R.A.",
        {raHourEdit_, unit("LabRaH", "h"), raMinEdit_, unit("LabRaM", "m"), raSecEdit_, unit("LabRaS", "s")});
    row(1, "LabDec", "Dec.",
        {decDegEdit_, unit("LabDecD", "\u00B0"), decMinEdit_, unit("LabDecM", "'"), decSecEdit_,
         unit("LabDecS", "\"")});
    panEpoch_ = DataLabel("PanEpoch", QStringLiteral("J2000"), results);
    panEpoch_->setFrameShape(QFrame::StyledPanel);
    panEpoch_->setAlignment(Qt::AlignCenter);
    // The epoch spans rows 0 and 1 in column 7, beside both the R.A. and the Dec. rows.
    grid->addWidget(panEpoch_, 0, 7, 2, 1);
    row(2, "LabImage", "Image size", {imageWEdit_, unit("LabImageX", "x"), imageHEdit_, unit("LabImagePx", "px")});
    // The field-of-view row has no unit after its height field, so it ends at column 4.
    row(3, "LabFov", "Field of view", {fovWEdit_, unit("LabFovX", "x"), fovHEdit_});

    // The optics at the right.
    auto* optics = new QGridLayout;
    optics->addWidget(Label("LabFocal", QStringLiteral("Focal length"), results), 0, 0);
    optics->addWidget(focalEdit_, 0, 1);
    optics->addWidget(Label("LabScale", QStringLiteral("Scale"), results), 1, 0);
    optics->addWidget(scaleEdit_, 1, 1);
    optics->addWidget(Label("LabPixel", QStringLiteral("Pixel size"), results), 2, 0);
    optics->addWidget(pixelEdit_, 2, 1);
    // The label is kept as a member because SetAngleTitle replaces its text later.
    labCameraAngle_ = Label("LabCameraAngle", QStringLiteral("Camera angle"), results);
    WidgetTexts::SetTag(labCameraAngle_, 1);  // set from a run-time text
    optics->addWidget(labCameraAngle_, 3, 0);
    optics->addWidget(rotazEdit_, 3, 1);
    // The optics grid takes column 7 from row 2 for three rows, under the epoch.
    grid->addLayout(optics, 2, 7, 3, 1);
}

void TResultsPanel::Show(const TResultFields& f)
{
    // Every field is set, empty strings included, so no value from an earlier result survives a
    // Show.
    panEpoch_->setText(f.Epoch);
    raHourEdit_->setText(f.RaHour);
    raMinEdit_->setText(f.RaMin);
    raSecEdit_->setText(f.RaSec);
    decDegEdit_->setText(f.DecDeg);
    decMinEdit_->setText(f.DecMin);
    decSecEdit_->setText(f.DecSec);
    imageWEdit_->setText(f.ImageW);
    imageHEdit_->setText(f.ImageH);
    scaleEdit_->setText(f.Scale);
    pixelEdit_->setText(f.Pixel);
    rotazEdit_->setText(f.Rotation);
    focalEdit_->setText(f.Focal);
    fovWEdit_->setText(f.FovW);
    fovHEdit_->setText(f.FovH);
}

void TResultsPanel::Clear(const QString& epochText)
{
    // This list must name every edit the constructor creates, or a field left out keeps its old
    // text after Clear.
    for (QLineEdit* e : {raHourEdit_, raMinEdit_, raSecEdit_, decDegEdit_, decMinEdit_, decSecEdit_,
                         imageWEdit_, imageHEdit_, fovWEdit_, fovHEdit_, focalEdit_, scaleEdit_,
                         pixelEdit_, rotazEdit_})
        e->clear();
    // The epoch is not emptied like the fields but set to the caller's text.
    panEpoch_->setText(epochText);
}

void TResultsPanel::ShowRotation(const QString& text)
{
    // Only the rotation field changes, so a new rotation format needs no full Show.
    rotazEdit_->setText(text);
}

void TResultsPanel::SetAngleTitle(const QString& text)
{
    labCameraAngle_->setText(text);
}
