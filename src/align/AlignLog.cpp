/*
 * Writes the log's phase headers and completes a step's line once it ends, both acting on the
 * shared lines_ list.
 */
#include "align/AlignLog.h"

void TAlignLog::Header(int phase)
{
    if (phase >= 2)
        lines_.append(QString());
    lines_.append(QStringLiteral("--- Step %1 ").arg(phase) + QString(50, u'-'));
}

void TAlignLog::MarkDone(const QString& doneText)
{
    if (lines_.isEmpty())
        return;
    lines_.last().replace(QStringLiteral("..."), doneText);
}
