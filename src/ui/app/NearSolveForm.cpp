/*
 * Builds and runs the near-or-blind choice shown before a solve. The constructor lays out the mode
 * buttons, the radius spin box and a read-only help memo. Each show made by the program proposes a
 * radius from the stored last radius and field of view, then starts in near mode. SelectNear and
 * SelectBlind switch the spin box between its real range and a blank value one below it, while
 * position_ keeps the last near radius throughout. On OK, accept turns the mount position and the
 * mode into the hint the caller reads, and stores the radius for the next proposal.
 */
#include "ui/app/NearSolveForm.h"

#include "app/SolverOptions.h"
#include "ui/i18n/WidgetTexts.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow MountConnected{tkStatusBar, "MountConn", "Mount connected", ""};
const TTextRow NearSolveExplained{tkPanel, "RGMode01",
    "With the mount connected, you can perform the 'near' solve within the "
    "specified radius around the current coordinates of the mount.", ""};
const TTextRow NearSolveFallback{tkPanel, "RGMode02",
    "In case of failure, a 'blind' solve takes place.", ""};
const TTextRow BlindSolveExplained{tkPanel, "RGMode11",
    "This choice performs the 'blind' solve.", ""};
const TTextRow BlindSolveIgnoresMount{tkPanel, "RGMode12",
    "The current coordinates of the mount will be ignored.", ""};

}  // namespace

TNearSolveForm::TNearSolveForm(QWidget* owner, TSettingsStore& store, double mountRA,
                               double mountDec)
    : TFormBase(store.Values(), owner)
    , store_(store)
    , mountRA_(mountRA)
    , mountDec_(mountDec)
{
    setObjectName(QStringLiteral("NearSolveForm"));
    setWindowTitle(QStringLiteral("Near plate solve"));
    auto* layout = new QVBoxLayout(this);

    mode_ = new QGroupBox(QStringLiteral(" Mode "), this);
    mode_->setObjectName(QStringLiteral("RGMode"));
    auto* modeLayout = new QVBoxLayout(mode_);
    near_ = new QRadioButton(QStringLiteral("Near plate solve"), mode_);
    near_->setObjectName(QStringLiteral("RBNear"));
    blind_ = new QRadioButton(QStringLiteral("Blind plate solve"), mode_);
    blind_->setObjectName(QStringLiteral("RBBlind"));
    modeLayout->addWidget(near_);
    modeLayout->addWidget(blind_);
    layout->addWidget(mode_);

    labRadius1_ = new QLabel(QStringLiteral("Search around the current coordinates of mount"), this);
    labRadius1_->setObjectName(QStringLiteral("LabRadius1"));
    layout->addWidget(labRadius1_);
    auto* radiusRow = new QHBoxLayout;
    // The edit and its arrows in one control: the arrows' step follows the position.
    radius_ = new QSpinBox(this);
    radius_->setObjectName(QStringLiteral("RadiusEdit"));
    radius_->setRange(MinNearRadius, MaxNearRadius);
    radius_->setValue(DesignNearRadius);
    // Step 5 holds only until the first show, when SelectNear sets the step from the proposed
    // radius.
    radius_->setSingleStep(5);
    labRadius2_ = new QLabel(QStringLiteral("degrees"), this);
    labRadius2_->setObjectName(QStringLiteral("LabRadius2"));
    radiusRow->addWidget(radius_);
    radiusRow->addWidget(labRadius2_);
    radiusRow->addStretch(1);
    layout->addLayout(radiusRow);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("MemoHelp"));
    memo_->setReadOnly(true);
    // Its lines are run-time texts, chosen by the mode.
    WidgetTexts::SetTag(memo_, 1);
    memo_->setFixedHeight(90);
    layout->addWidget(memo_);

    auto* dontAsk = new QCheckBox(QStringLiteral("Don't ask again"), this);
    dontAsk->setObjectName(QStringLiteral("CBDontAsk"));
    dontAsk->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TNearSolveForm::accept);
    connect(cancel, &QPushButton::clicked, this, &TNearSolveForm::reject);
    // These use clicked, not toggled: the setChecked calls inside SelectNear and SelectBlind emit
    // no clicked signal, so they do not re-enter these slots.
    connect(near_, &QRadioButton::clicked, this, &TNearSolveForm::SelectNear);
    connect(blind_, &QRadioButton::clicked, this, &TNearSolveForm::SelectBlind);
    connect(radius_, &QSpinBox::valueChanged, this, &TNearSolveForm::PositionChanged);
    setFixedSize(400, 300);
}

void TNearSolveForm::RegisterDynTexts()
{
    // Registered so that GetDynText returns each row's text in the user's language; the status
    // line and the memo are filled from these rows.
    AddDynText(MountConnected);
    AddDynText(NearSolveExplained);
    AddDynText(NearSolveFallback);
    AddDynText(BlindSolveExplained);
    AddDynText(BlindSolveIgnoresMount);
}

void TNearSolveForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show comes from the window system, as on restoring a minimized window, and
    // keeps the user's current mode and radius; only a show by the program resets them.
    if (event->spontaneous())
        return;
    SetStatusText(GetDynText(MountConnected));
    // The proposal is made anew on each show, so a radius changed in a cancelled dialog is not
    // kept, because only accept stores LastRadius.
    position_ = ProposedNearRadius(Settings().LastRadius, Settings().LastFov);
    SelectNear();
}

void TNearSolveForm::SelectNear()
{
    blindMode_ = false;
    near_->setChecked(true);
    {
        const QSignalBlocker quiet(radius_);  // the range change is not the user's choice
        radius_->setSpecialValueText(QString());
        // The minimum goes back up after blind mode lowered it; without this the blank value one
        // below the range could still be reached with the arrows.
        radius_->setMinimum(MinNearRadius);
        radius_->setValue(position_);
    }
    // Set from the restored position_, so returning from blind mode with position_ 20 gives the
    // step for 20 rather than for the blank value.
    radius_->setSingleStep(NearRadiusIncrement(position_));
    memo_->setPlainText(GetDynText(NearSolveExplained) + QLatin1Char('\n')
                        + GetDynText(NearSolveFallback));
    for (QWidget* w : {static_cast<QWidget*>(radius_), static_cast<QWidget*>(labRadius1_),
                       static_cast<QWidget*>(labRadius2_)})
        w->setEnabled(true);
}

void TNearSolveForm::SelectBlind()
{
    blindMode_ = true;
    blind_->setChecked(true);
    memo_->setPlainText(GetDynText(BlindSolveExplained) + QLatin1Char('\n')
                        + GetDynText(BlindSolveIgnoresMount));
    // An empty edit: the value below the range shows as a blank.
    {
        const QSignalBlocker quiet(radius_);
        radius_->setSpecialValueText(QStringLiteral(" "));
        // Lowering the minimum by one makes MinNearRadius - 1 a legal value, and the special value
        // text shows for the minimum, so the edit looks empty; position_ is untouched because the
        // signal is blocked.
        radius_->setMinimum(MinNearRadius - 1);
        radius_->setValue(MinNearRadius - 1);
    }
    for (QWidget* w : {static_cast<QWidget*>(radius_), static_cast<QWidget*>(labRadius1_),
                       static_cast<QWidget*>(labRadius2_)})
        w->setEnabled(false);
}

void TNearSolveForm::PositionChanged(int value)
{
    // Changes in blind mode and the blank value are ignored, so position_ stays within the near
    // range for SelectNear and accept.
    if (blindMode_ || value < MinNearRadius)
        return;
    position_ = value;
    // The step is recomputed from each new value, so the next arrow click moves by the increment
    // that fits where the radius now is.
    radius_->setSingleStep(NearRadiusIncrement(value));
}

void TNearSolveForm::accept()
{
    nearRA_ = mountRA_;
    nearDec_ = mountDec_;
    // A radius of 0 marks blind mode for the caller; the mount position is copied in either mode.
    nearRadius_ = blindMode_ ? 0 : position_;
    // The position is stored even in blind mode, so the next show proposes from the last near
    // radius the user had.
    store_.Change([radius = position_](TProgramSettings& s) { s.LastRadius = radius; });
    TFormBase::accept();
}
