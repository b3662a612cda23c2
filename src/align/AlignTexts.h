/*
 * Declares each text as a compile-time TTextRow holding a kind, a key, the English default and a
 * fourth field that is empty except on the tkMessage rows, where it reads Warning, Notice or
 * Error. Placeholders in angle brackets (<StarName>, <Target>, <RA>, <Dec>) stay in the defaults
 * for the code to substitute; HintLines replaces <StarName>. A "\n" inside a text starts a new
 * line. AlignTexts() in AlignTexts.cpp lists the same constants as one table.
 */
#pragma once
// The run-time texts of the alignment procedure: one named constant each (see TTextRow; the
// quoted key is the stored one) with its English default, and the table of all of them. The
// window registers them for translation and hands the procedure its lookup; the core falls
// back to the defaults.
#include "i18n/TextKind.h"
#include "i18n/TextTable.h"

#include <QList>
#include <QString>

namespace AlignmentTexts {

// The four tkPanel hint texts; HintLines replaces <StarName> case-insensitively with the target
// and drops any that end up blank.
inline constexpr TTextRow StarToCenter{tkPanel, "Panel1",
    "<StarName> is the star to center in the image.", ""};
// HintWrapWidth keeps the part of this text from "the Az/Alt" on unbroken, so that phrase matters
// for the hint's layout.
inline constexpr TTextRow AdjustKnobs{tkPanel, "Panel2",
    "Get images iteratively, watch the star and adjust the Az/Alt knobs to move the star to "
    "the center of crosshair.", ""};
inline constexpr TTextRow AlignmentDone{tkPanel, "Panel3",
    "When the star is centered, the polar alignment is done.", ""};
inline constexpr TTextRow NoRaDecMoves{tkPanel, "Panel4",
    "Don't use RA/Dec movements during these steps.", ""};
inline constexpr TTextRow AxisColumn{tkColumn, "Axis", "Axis", ""};
inline constexpr TTextRow ErrorColumn{tkColumn, "Error", "Error", ""};
inline constexpr TTextRow PolarRow{tkColumn, "Polar", "Polar", ""};
inline constexpr TTextRow AzimuthRow{tkColumn, "Az", "Az", ""};
inline constexpr TTextRow AltitudeRow{tkColumn, "Alt", "Alt", ""};
// Message rows carry a fourth field (Warning, Notice or Error) and use "\n" to start a second
// line.
inline constexpr TTextRow NoCamera{tkMessage, "NoCCD",
    "No camera selected in the Settings dialog.\nWould you configure it now?", "Warning"};
inline constexpr TTextRow CameraNeeded{tkMessage, "SorryCCD",
    "Sorry, the program needs the selection of camera.", "Notice"};
inline constexpr TTextRow NoMount{tkMessage, "NoMount",
    "No mount selected in the Settings dialog.\nWould you configure it now?", "Warning"};
inline constexpr TTextRow MountNeeded{tkMessage, "SorryMount",
    "Sorry, the program needs the selection of a mount.", "Notice"};
inline constexpr TTextRow SameConstellation{tkMessage, "SameConst",
    "Cannot make comparison of same constellation.\nPlease select different constellations.",
    "Error"};
// Progress lines end in "..." so that TAlignLog::MarkDone can later replace those dots in the last
// log line.
inline constexpr TTextRow GettingCurrentImage{tkPanel, "GetCurScop",
    "Getting image of current telescope position...", ""};
inline constexpr TTextRow SolvingCurrentPosition{tkPanel, "SolveCurPos",
    "Executing plate solve of current position...", ""};
inline constexpr TTextRow MountSynced{tkPanel, "MntSncd", "Mount synchronized", ""};
inline constexpr TTextRow GettingTargetImage{tkPanel, "Getting",
    "Getting image of <Target>...", ""};
inline constexpr TTextRow SolvingTarget{tkPanel, "Solving",
    "Executing plate solve of <Target>...", ""};
// Begins with the dots it replaces: as MarkDone's doneText it turns "Getting image of <Target>..."
// into a line ending "...done".
inline constexpr TTextRow StepDone{tkPanel, "Done", "...done", ""};
inline constexpr TTextRow SolvedPosition{tkPanel, "SolvedImg", "Solved:  RA <RA>,  Dec <Dec>", ""};
inline constexpr TTextRow GetSeries{tkPanel, "GetSeries",
    "Get series of image to adjust Az/Alt knobs", ""};
inline constexpr TTextRow ErrorWord{tkText, "Error2", "error", ""};
inline constexpr TTextRow SelectStar{tkPanel, "SelStar",
    "Select a target star of constellation", ""};
inline constexpr TTextRow ConfirmSlewToTarget{tkMessage, "NowPoint",
    "Now the telescope will slew to <Target>.\nConfirm slewing?", "Warning"};
inline constexpr TTextRow SlewingToTarget{tkPanel, "Slewing",
    "Slewing telescope to <Target>...", ""};
inline constexpr TTextRow MountPosition{tkPanel, "SBarRADec", "RA <RA>, Dec <Dec>", ""};
inline constexpr TTextRow WaitWord{tkText, "Wait", "wait", ""};
// The trailing space separates the prefix from whatever text is appended after it.
inline constexpr TTextRow SolverPrefix{tkPanel, "Solver", "Solver: ", ""};
inline constexpr TTextRow StoppedByUser{tkPanel, "Stopped", "Process stopped by the user", ""};
inline constexpr TTextRow ConfirmMeridianFlip{tkMessage, "WantFlip",
    "The selected constellations are on East and West sides.\nDo you accept the meridian "
    "flip during the polar alignment?", "Warning"};
// Its key, MntDataErr, is the one TAlignFlow::messageRequested names.
inline constexpr TTextRow MountDataUnavailable{tkMessage, "MntDataErr",
    "Unable to get coordinates, latitude and time from mount.\nCheck the mount driver.", "Error"};

}  // namespace AlignmentTexts

const QList<TTextRow>& AlignTexts();
