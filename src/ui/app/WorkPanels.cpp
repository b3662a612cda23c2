/*
 * Two progress panels, each laid out on a zero-margin horizontal row and hidden when constructed,
 * so their owner decides when each one appears. The solving panel pairs a stretching text label
 * with a stop button whose click is re-emitted as stopClicked. The install panel shows a
 * step-and-percent label from PackageProgressLabel, a progress bar and an Abort button re-emitted
 * as abortClicked. Reset and ShowProgress move both the label and the bar together.
 */
#include "ui/app/WorkPanels.h"

#include "install/SolverPackageArchive.h"
#include "ui/i18n/FormWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using FormWidgets::Button;
using FormWidgets::DataLabel;
using FormWidgets::Named;

namespace {

// The row of a panel that lies flush with the window's other rows.
QHBoxLayout* flushRow(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    // Zero margins keep the row's edges aligned with the window's other rows.
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

// ---- the running solve -----------------------------------------------------------------------

TSolvingPanel::TSolvingPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PanSolving"));
    QHBoxLayout* row = flushRow(this);
    panProgress_ = DataLabel("PanProgress", QString(), this);
    panProgress_->setFrameShape(QFrame::StyledPanel);
    stopButton_ = Button("StopButton", QStringLiteral("Abort plate solving"), this);
    // A stretch of 1 gives the label all spare width, while the button keeps its own size.
    row->addWidget(panProgress_, 1);
    row->addWidget(stopButton_);
    // The panel starts hidden; something else shows it while work runs.
    hide();
    connect(stopButton_, &QPushButton::clicked, this, &TSolvingPanel::stopClicked);
}

void TSolvingPanel::SetProgress(const QString& text)
{
    panProgress_->setText(text);
}

void TSolvingPanel::ClearProgress()
{
    panProgress_->clear();
}

void TSolvingPanel::SetStopText(const QString& text)
{
    stopButton_->setText(text);
}

// ---- the installation ------------------------------------------------------------------------

TInstallPanel::TInstallPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PanInstall"));
    QHBoxLayout* row = flushRow(this);
    labPercent_ = DataLabel("LabPercent", QStringLiteral("0%"), this);
    // Named gives the progress bar its object name, since it is not built by a FormWidgets helper.
    installProgress_ = Named(new QProgressBar(this), "InstallProgressBar");
    installAbortButton_ = Button("InstallAbortButton", QStringLiteral("Abort"), this);
    row->addWidget(labPercent_);
    row->addWidget(installProgress_, 1);
    row->addWidget(installAbortButton_);
    hide();
    connect(installAbortButton_, &QPushButton::clicked, this, &TInstallPanel::abortClicked);
}

void TInstallPanel::Reset()
{
    // The label and the bar are reset together, so neither shows progress from an earlier run.
    labPercent_->setText(QStringLiteral("0%"));
    installProgress_->setValue(0);
}

void TInstallPanel::SetBarVisible(bool visible)
{
    installProgress_->setVisible(visible);
}

void TInstallPanel::ShowProgress(int step, qint64 position, qint64 maximum)
{
    labPercent_->setText(PackageProgressLabel(step, position, maximum));
    // The percent is computed in 64 bits before the int cast, so large byte counts do not
    // overflow: 750 of 3000 gives 25. A maximum of 0 or less gives 0 and avoids dividing by zero.
    installProgress_->setValue(maximum > 0 ? int(position * 100 / maximum) : 0);
}
