#include "align/AlignTexts.h"

#include "i18n/TextKind.h"

const QList<TAlignText>& AlignTexts()
{
    static const QList<TAlignText> texts = {
        {tkPanel, "Panel1", "<StarName> is the star to center in the image.", ""},
        {tkPanel, "Panel2",
         "Get images iteratively, watch the star and adjust the Az/Alt knobs to move the star "
         "to the center of crosshair.", ""},
        {tkPanel, "Panel3", "When the star is centered, the polar alignment is done.", ""},
        {tkPanel, "Panel4", "Don't use RA/Dec movements during these steps.", ""},
        {tkColumn, "Axis", "Axis", ""},
        {tkColumn, "Error", "Error", ""},
        {tkColumn, "Polar", "Polar", ""},
        {tkColumn, "Az", "Az", ""},
        {tkColumn, "Alt", "Alt", ""},
        {tkMessage, "NoCCD",
         "No camera selected in the Settings dialog.\nWould you configure it now?", "Warning"},
        {tkMessage, "SorryCCD", "Sorry, the program needs the selection of camera.", "Notice"},
        {tkMessage, "NoMount",
         "No mount selected in the Settings dialog.\nWould you configure it now?", "Warning"},
        {tkMessage, "SorryMount", "Sorry, the program needs the selection of a mount.", "Notice"},
        {tkMessage, "SameConst",
         "Cannot make comparison of same constellation.\nPlease select different "
         "constellations.", "Error"},
        {tkPanel, "GetCurScop", "Getting image of current telescope position...", ""},
        {tkPanel, "SolveCurPos", "Executing plate solve of current position...", ""},
        {tkPanel, "MntSncd", "Mount synchronized", ""},
        {tkPanel, "Getting", "Getting image of <Target>...", ""},
        {tkPanel, "Solving", "Executing plate solve of <Target>...", ""},
        {tkPanel, "Done", "...done", ""},
        {tkPanel, "SolvedImg", "Solved:  RA <RA>,  Dec <Dec>", ""},
        {tkPanel, "GetSeries", "Get series of image to adjust Az/Alt knobs", ""},
        {tkText, "Error2", "error", ""},
        {tkPanel, "SelStar", "Select a target star of constellation", ""},
        {tkMessage, "NowPoint", "Now the telescope will slew to <Target>.\nConfirm slewing?",
         "Warning"},
        {tkPanel, "Slewing", "Slewing telescope to <Target>...", ""},
        {tkPanel, "SBarRADec", "RA <RA>, Dec <Dec>", ""},
        {tkText, "Wait", "wait", ""},
        {tkPanel, "Solver", "Solver: ", ""},
        {tkPanel, "Stopped", "Process stopped by the user", ""},
        {tkMessage, "WantFlip",
         "The selected constellations are on East and West sides.\nDo you accept the meridian "
         "flip during the polar alignment?", "Warning"},
        {tkMessage, "MntDataErr",
         "Unable to get coordinates, latitude and time from mount.\nCheck the mount driver.",
         "Error"},
    };
    return texts;
}

QString AlignDefaultText(const QString& key)
{
    for (const TAlignText& t : AlignTexts())
        if (key == QLatin1String(t.Key))
            return QString::fromUtf8(t.Default);
    return key;
}
