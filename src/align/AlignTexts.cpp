/*
 * Collects each alignment text constant into one list, in the header's declaration order.
 */
#include "align/AlignTexts.h"

#include "i18n/TextKind.h"

const QList<TTextRow>& AlignTexts()
{
    // A function-local static: it is filled on the first call only, with thread-safe
    // initialisation, and every call returns a reference to this same list; a text added to the
    // header appears in the table only once it is listed here too.
    static const QList<TTextRow> texts = {
        AlignmentTexts::StarToCenter,
        AlignmentTexts::AdjustKnobs,
        AlignmentTexts::AlignmentDone,
        AlignmentTexts::NoRaDecMoves,
        AlignmentTexts::AxisColumn,
        AlignmentTexts::ErrorColumn,
        AlignmentTexts::PolarRow,
        AlignmentTexts::AzimuthRow,
        AlignmentTexts::AltitudeRow,
        AlignmentTexts::NoCamera,
        AlignmentTexts::CameraNeeded,
        AlignmentTexts::NoMount,
        AlignmentTexts::MountNeeded,
        AlignmentTexts::SameConstellation,
        AlignmentTexts::GettingCurrentImage,
        AlignmentTexts::SolvingCurrentPosition,
        AlignmentTexts::MountSynced,
        AlignmentTexts::GettingTargetImage,
        AlignmentTexts::SolvingTarget,
        AlignmentTexts::StepDone,
        AlignmentTexts::SolvedPosition,
        AlignmentTexts::GetSeries,
        AlignmentTexts::ErrorWord,
        AlignmentTexts::SelectStar,
        AlignmentTexts::ConfirmSlewToTarget,
        AlignmentTexts::SlewingToTarget,
        AlignmentTexts::MountPosition,
        AlignmentTexts::WaitWord,
        AlignmentTexts::SolverPrefix,
        AlignmentTexts::StoppedByUser,
        AlignmentTexts::ConfirmMeridianFlip,
        AlignmentTexts::MountDataUnavailable,
    };
    return texts;
}
