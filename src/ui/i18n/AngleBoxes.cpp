/*
 * Reads an angle typed into three combo boxes and reports the first fault in the window's
 * language. The refusal texts must first be registered with the window through
 * RegisterAngleBoxTexts, because the unit and field names are resolved with GetDynText.
 * ReadAngleBoxes passes the three texts and the limit to CheckAngleFields. On a fault, it picks
 * the message by fault kind, fills the placeholders, shows the message and focuses the box at
 * fault.
 */
#include "ui/i18n/AngleBoxes.h"

#include "astro/AngleFields.h"
#include "i18n/Translator.h"
#include "i18n/TextKind.h"
#include "ui/platform/WidgetMessageBox.h"
#include "ui/i18n/FormBase.h"

#include <QComboBox>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow AngleEmpty{tkMessage, "ErrAngEmpty", "<Field>: no <Unit> typed.", "Error"};
const TTextRow AngleNotWhole{tkMessage, "ErrAngForm",
    "<Field>: \"<Text>\" is not a whole number of <Unit>.", "Error"};
const TTextRow AngleBelowZero{tkMessage, "ErrAngLow",
    "<Field>: <Text> <Unit> is below 0.", "Error"};
const TTextRow AngleAboveMaximum{tkMessage, "ErrAngHigh",
    "<Field>: <Text> <Unit> is above <Max>.", "Error"};
const TTextRow AngleBeyondMaximum{tkMessage, "ErrAngBeyond",
    "<Field>: <Text> is beyond <Max> <Unit>.", "Error"};
// Unit names registered under these keys. The first box uses hours or degrees depending on the
// angle's Hours flag.
const TTextRow HoursUnit{tkText, "UnitHours", "hours", ""};
const TTextRow DegreesUnit{tkText, "UnitDegrees", "degrees", ""};
const TTextRow MinutesUnit{tkText, "UnitMinutes", "minutes", ""};
const TTextRow SecondsUnit{tkText, "UnitSeconds", "seconds", ""};

}  // namespace

void RegisterAngleBoxTexts(TFormDuties& form)
{
    form.AddDynText(AngleEmpty);
    form.AddDynText(AngleNotWhole);
    form.AddDynText(AngleBelowZero);
    form.AddDynText(AngleAboveMaximum);
    form.AddDynText(AngleBeyondMaximum);
    form.AddDynText(HoursUnit);
    form.AddDynText(DegreesUnit);
    form.AddDynText(MinutesUnit);
    form.AddDynText(SecondsUnit);
}

bool ReadAngleBoxes(TFormDuties& form, const TAngleBoxes& angle, double& value)
{
    const TAngleFieldCheck check =
        CheckAngleFields(angle.Boxes[0]->currentText(), angle.Boxes[1]->currentText(),
                         angle.Boxes[2]->currentText(), angle.Limit, angle.LimitIncluded);
    if (check.Fault == AngleFieldFault::None) {
        value = check.Value;
        return true;
    }
    // unitKeys is indexed by the box at fault: 0 for the first unit, 1 for minutes, 2 for seconds.
    // A negative Box means the fault names no single box, so the first unit and the first box are
    // used.
    const QString units = angle.Hours ? HoursUnit.KeyText() : DegreesUnit.KeyText();
    const QString unitKeys[3] = {units, MinutesUnit.KeyText(), SecondsUnit.KeyText()};
    QString key;
    switch (check.Fault) {
    case AngleFieldFault::Empty: key = AngleEmpty.KeyText(); break;
    case AngleFieldFault::NotWhole: key = AngleNotWhole.KeyText(); break;
    case AngleFieldFault::Negative: key = AngleBelowZero.KeyText(); break;
    case AngleFieldFault::AboveMax: key = AngleAboveMaximum.KeyText(); break;
    case AngleFieldFault::BeyondLimit: key = AngleBeyondMaximum.KeyText(); break;
    // Unreachable, because None returned above; it is listed so that the switch names every fault.
    case AngleFieldFault::None: break;
    }
    QString message, caption;
    // Without a translator, message and caption stay empty.
    if (form.Translator())
        form.Translator()->LookupMessage(key, message, caption);
    message.replace(QStringLiteral("<Field>"), form.GetDynText(QLatin1String(angle.NameKey)))
        .replace(QStringLiteral("<Unit>"), form.GetDynText(check.Box < 0 ? units : unitKeys[check.Box]))
        .replace(QStringLiteral("<Max>"), QString::number(check.Max))
        .replace(QStringLiteral("<Text>"), check.Text);
    AppMessageBox(message, caption, MsgFlags::IconError);
    // Focus goes to the box at fault so the user can correct it at once.
    angle.Boxes[check.Box < 0 ? 0 : check.Box]->setFocus();
    return false;
}
