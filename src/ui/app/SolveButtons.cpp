/*
 * Builds a vertical column of five buttons and re-emits each button's clicked as a signal of its
 * own. It also watches presses on the two solve buttons, where Shift or Ctrl sets a one-shot flag
 * that TakeDebugCommandLine reads and clears. DisableSolveButtons and DisableFileButtons each turn
 * off one pair. Refresh and FollowFile enable the four buttons other than Exit from whether a file
 * is given. ShowResultButtons sets which buttons are visible.
 */
#include "ui/app/SolveButtons.h"

#include "ui/i18n/FormWidgets.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using FormWidgets::Button;

TSolveButtons::TSolveButtons(QWidget* parent)
    : QWidget(parent)
{
    plateSolveButton_ = Button("PlateSolveButton", QStringLiteral("Plate solve"), this);
    // The doubled ampersand shows a literal "&" instead of marking a mnemonic.
    clickAndPlateButton_ = Button("ClickAndPlateButton", QStringLiteral("Click && Plate solve"), this);
    viewButton_ = Button("ViewButton", QStringLiteral("View image file"), this);
    browseButton_ = Button("BrowseButton", QStringLiteral("Browse solved image"), this);
    exitButton_ = Button("ExitButton", QStringLiteral("Exit"), this);
    // Flush with the results beside it, as if it were one of the window's layouts.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        column->addWidget(b);
    // The stretch pushes Exit to the bottom of the column, apart from the others.
    column->addStretch(1);
    column->addWidget(exitButton_);
    // Browse starts hidden, so View is the file button shown until ShowResultButtons changes it.
    browseButton_->hide();

    connect(plateSolveButton_, &QPushButton::clicked, this, &TSolveButtons::plateSolveClicked);
    connect(clickAndPlateButton_, &QPushButton::clicked, this, &TSolveButtons::clickAndPlateClicked);
    connect(viewButton_, &QPushButton::clicked, this, &TSolveButtons::viewClicked);
    connect(browseButton_, &QPushButton::clicked, this, &TSolveButtons::browseClicked);
    connect(exitButton_, &QPushButton::clicked, this, &TSolveButtons::exitClicked);
    // Shift or Ctrl held on a solve button: the next solve shows its command instead.
    plateSolveButton_->installEventFilter(this);
    clickAndPlateButton_->installEventFilter(this);
}

bool TSolveButtons::TakeDebugCommandLine()
{
    // The flag is read and then cleared, so one modified press yields one debug command.
    const bool debug = debugNext_;
    debugNext_ = false;
    return debug;
}

bool TSolveButtons::eventFilter(QObject* watched, QEvent* event)
{
    // The press arrives before the button emits clicked on release, so the flag is already set
    // when plateSolveClicked or clickAndPlateClicked reaches its receiver.
    if (event->type() == QEvent::MouseButtonPress
        && (watched == plateSolveButton_ || watched == clickAndPlateButton_)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Either modifier, or both, sets the flag. It stays set until taken, even when the press
        // ends with no click.
        if (press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            debugNext_ = true;
    }
    // The press is not consumed, so the button still clicks as usual.
    return QWidget::eventFilter(watched, event);
}

void TSolveButtons::DisableSolveButtons()
{
    plateSolveButton_->setEnabled(false);
    clickAndPlateButton_->setEnabled(false);
}

void TSolveButtons::DisableFileButtons()
{
    viewButton_->setEnabled(false);
    browseButton_->setEnabled(false);
}

void TSolveButtons::Refresh(bool haveFile, const QString& clickAndPlateText)
{
    // All four buttons follow haveFile together; a button disabled earlier is re-enabled here when
    // a file is present.
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        b->setEnabled(haveFile);
    (haveFile ? plateSolveButton_ : exitButton_)->setFocus();
    clickAndPlateButton_->setText(clickAndPlateText);
    // Exit is enabled whatever haveFile is.
    exitButton_->setEnabled(true);
}

void TSolveButtons::FollowFile(bool haveFile)
{
    // This is the same enabling as Refresh, but it sets no focus and changes no text, so typing in
    // the field keeps its cursor.
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        b->setEnabled(haveFile);
}

void TSolveButtons::ShowResultButtons(bool show, bool solved)
{
    plateSolveButton_->setVisible(show);
    clickAndPlateButton_->setVisible(show);
    exitButton_->setVisible(show);
    // When show is true, solved picks the file button: true shows Browse and hides View, false
    // does the reverse.
    if (solved) {
        browseButton_->setVisible(show);
        viewButton_->setVisible(!show);
    } else {
        viewButton_->setVisible(show);
        browseButton_->setVisible(!show);
    }
}
