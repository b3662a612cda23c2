/*
 * Shows three labels in a status bar: index 0 holds the mount text, 1 the camera text and 2 the
 * solve outcome. A fresh outcome gets a coloured background and starts a single-shot timer. When
 * the timer fires, EndFreshColour drops the colour and pads the text with a space on each side.
 * FitSolvedPanel sets the outcome label's minimum width from the texts it may show.
 */
#include "ui/app/SolveStatusBar.h"

#include "ui/i18n/FormWidgets.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int SolvedColourMs = 8000;

}  // namespace

TSolveStatusBar::TSolveStatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        // Run-time texts only.
        panSBar_[i] = FormWidgets::DataLabel(QByteArray("PanSBar" + QByteArray::number(i)).constData(), QString(), this);
        panSBar_[i]->setAutoFillBackground(true);
        // The stretch factors are 2 for the mount label and 1 each for the camera and outcome
        // labels.
        addWidget(panSBar_[i], i == 0 ? 2 : 1);
    }
    timerSolved_ = new QTimer(this);
    timerSolved_->setSingleShot(true);
    timerSolved_->setInterval(SolvedColourMs);
    connect(timerSolved_, &QTimer::timeout, this, &TSolveStatusBar::EndFreshColour);
}

void TSolveStatusBar::SetMountText(const QString& text)
{
    panSBar_[0]->setText(text);
}

void TSolveStatusBar::SetCameraText(const QString& text)
{
    panSBar_[1]->setText(text);
}

void TSolveStatusBar::ShowSolved(const QString& text, bool fresh)
{
    if (fresh) {
        panSBar_[2]->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 160);"));
        // Starting the timer again restarts it, so a second fresh solve within the interval gets
        // the full 8 seconds from its own start.
        timerSolved_->start();
    } else {
        panSBar_[2]->setStyleSheet(QString());
    }
    panSBar_[2]->setText(text);
}

void TSolveStatusBar::ShowLine(const QString& text)
{
    panSBar_[2]->setStyleSheet(QString());
    panSBar_[2]->setText(text);
}

void TSolveStatusBar::ClearSolved()
{
    panSBar_[2]->clear();
}

void TSolveStatusBar::FitSolvedPanel(const QStringList& texts)
{
    const QFontMetrics metrics(panSBar_[2]->font());
    int needed = 0;
    for (const QString& text : texts)
        needed = std::max(needed, metrics.horizontalAdvance(QLatin1Char(' ') + text + QLatin1Char(' ')));
    // The minimum width adds the label's margin on both sides and 8 pixels more. For example,
    // texts at most 200 px wide with a margin of 0 give a width of 208.
    panSBar_[2]->setMinimumWidth(needed + 2 * panSBar_[2]->margin() + 8);
}

void TSolveStatusBar::EndFreshColour()
{
    timerSolved_->stop();
    panSBar_[2]->setStyleSheet(QString());
    // The padding keeps the spacing of the text once the coloured background is gone.
    panSBar_[2]->setText(QLatin1Char(' ') + panSBar_[2]->text() + QLatin1Char(' '));
}
