/*
 * Holds the image browser's English texts in two stores. One is a fixed array of design texts
 * looked up by window and control name. The other is a TTextTable of run-time messages, type names
 * and status texts looked up by key, built on first use and shared by every caller.
 */
#include "view/ViewTexts.h"

#include "i18n/TextKind.h"
#include "platform/MessageBox.h"

#include <QHash>

namespace {

// One design text: the window it belongs to, the control, the kind the translation store files it
// under, and the English text, each a string literal.
struct TControlText {
    const char* Form;
    const char* Control;
    const char* Kind;
    const char* Text;
};

// Kinds as the translation store files them: Text, Label, Button, Check, Panel, Selection.
constexpr TControlText ControlTexts[] = {
    {"ViewForm", "ViewForm", "Text", "Image browser"},
    {"ViewForm", "CBFit", "Check", "Fit to screen"},
    {"ViewForm", "CenterButton", "Button", "Center image"},
    {"ViewForm", "RGClick", "Panel", " On click: "},
    {"ViewForm", "RBClickNone", "Selection", "Do nothing"},
    {"ViewForm", "RBClickDecimal", "Selection", "Copy coords as decimals"},
    {"ViewForm", "RBClickSexagesimal", "Selection", "Copy coords as sexagesimal"},
    {"ViewForm", "CBCrosshair", "Check", "Crosshair"},
    {"ViewForm", "CBEqGrid", "Check", "Equatorial grid"},
    {"ViewForm", "CBAltAzGrid", "Check", "Alt/Azimuth grid"},
    {"ViewForm", "CBDeepSky", "Check", "Deep sky shapes"},
    {"ViewForm", "CBDeepSkyLabels", "Check", "Deep sky object names"},
    {"ViewForm", "LabZoom", "Label", "Zoom"},
    {"ImgViewFrame", "LabLabRA", "Label", "R.A."},
    {"ImgViewFrame", "LabLabDec", "Label", "Dec"},
    {"ObjectInfoForm", "ObjectInfoForm", "Text", "Object information"},
    {"ObjectInfoForm", "LabLabObject", "Label", "Object"},
    {"ObjectInfoForm", "LabLabRA", "Label", "R.A. 2000"},
    {"ObjectInfoForm", "LabLabDec", "Label", "Dec. 2000"},
    {"ObjectInfoForm", "LabLabType", "Label", "Type"},
    {"ObjectInfoForm", "LabLabSize", "Label", "Size"},
    {"ObjectInfoForm", "LabLabMagnitude", "Label", "Magnitude"},
    {"ObjectInfoForm", "LabLabDistance", "Label", "Distance"},
    {"ObjectInfoForm", "LabLabPGC", "Label", "PGC"},
    {"ObjectInfoForm", "LabLabOtherNames", "Label", "Other names"},
    {"HistogramForm", "HistogramForm", "Text", "Histogram"},
};

}  // namespace

QString ViewControlText(const QString& form, const QString& control)
{
    // Linear search in array order. The first entry matching both form and control wins, so one
    // control name can carry different texts in different windows: "LabLabRA" is "R.A." in
    // ImgViewFrame but "R.A. 2000" in ObjectInfoForm.
    for (const TControlText& t : ControlTexts)
        if (form == QLatin1String(t.Form) && control == QLatin1String(t.Control))
            return QString::fromUtf8(t.Text);
    // An unknown form/control pair gives back the control name itself, never an empty string.
    return control;
}

TTextTable& ViewTextTable()
{
    // A function-local static built on the first call. Every caller gets the same table, so
    // whatever is set on it later, such as a lent translator, is seen by all of them.
    static TTextTable table({
        {tkMessage, "FilNotFnd", "File not found", "Error", MsgFlags::IconError},
        {tkMessage, "NoCatalog",
         "The deep-sky catalogue cannot be read, so the image is shown without deep-sky "
         "objects.\r<Reason>",
         "Notice", MsgFlags::IconInformation},
        {tkText, "TypeGX", "Galaxy", ""},
        {tkText, "TypeOC", "Open cluster", ""},
        {tkText, "TypeGC", "Globular cluster", ""},
        {tkText, "TypeCN", "Cluster with nebula", ""},
        {tkText, "Mpcs", "Mpc", ""},
        {tkStatusBar, "OrientUnk",
         "Solved before the solve log kept solution headers: whether this image is mirrored or "
         "turned half round is unknown, and the overlays assume neither. Solve it again to know.",
         ""},
    });
    return table;
}

QString ViewText(const QString& key)
{
    // Delegates to the shared table's Text lookup, so the answer follows whatever language the
    // table currently has.
    return ViewTextTable().Text(key);
}

QString ViewCaption(const QString& key)
{
    // Delegates to the shared table's Caption lookup.
    return ViewTextTable().Caption(key);
}
