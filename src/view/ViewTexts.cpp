#include "view/ViewTexts.h"

#include <QHash>

namespace {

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
    {"ViewForm", "CBAltAzGrid", "Check", "Alt/Azimut grid"},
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

struct TDynamicText {
    const char* Kind;
    const char* Text;
    const char* Caption;
};

const QHash<QString, TDynamicText>& dynamicTexts()
{
    static const QHash<QString, TDynamicText> table = {
        {"FilNotFnd", {"Message", "File not found", "Error"}},
        {"NoCatalog", {"Message",
                       "The deep-sky catalogue cannot be read, so the image is shown without "
                       "deep-sky objects.\r<Reason>",
                       "Notice"}},
        {"TypeGX", {"Text", "Galaxy", ""}},
        {"TypeOC", {"Text", "Open cluster", ""}},
        {"TypeGC", {"Text", "Globular cluster", ""}},
        {"TypeCN", {"Text", "Cluster with nebula", ""}},
        {"Mpcs", {"Text", " Mpcs", ""}},
        {"OrientUnk", {"StatusBar",
                       "Solved before the solve log kept solution headers: whether this image "
                       "is mirrored or turned half round is unknown, and the overlays assume "
                       "neither. Solve it again to know.",
                       ""}},
    };
    return table;
}

}  // namespace

QString ViewControlText(const QString& form, const QString& control)
{
    for (const TControlText& t : ControlTexts)
        if (form == QLatin1String(t.Form) && control == QLatin1String(t.Control))
            return QString::fromUtf8(t.Text);
    return control;
}

QString ViewText(const QString& key)
{
    const auto it = dynamicTexts().constFind(key);
    return it == dynamicTexts().cend() ? key : QString::fromUtf8(it->Text);
}

QString ViewCaption(const QString& key)
{
    const auto it = dynamicTexts().constFind(key);
    return it == dynamicTexts().cend() ? QString() : QString::fromUtf8(it->Caption);
}
