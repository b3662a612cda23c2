#include "ui/i18n/AngleBoxes.h"

#include "astro/AngleFields.h"
#include "i18n/Translator.h"
#include "i18n/TextKind.h"
#include "ui/platform/WidgetMessageBox.h"
#include "ui/i18n/FormBase.h"

#include <QComboBox>

void RegisterAngleBoxTexts(TFormDuties& form)
{
    const QString error = QStringLiteral("Error");
    form.AddDynText(tkMessage, QStringLiteral("ErrAngEmpty"), error, QStringLiteral("<Field>: no <Unit> typed."));
    form.AddDynText(tkMessage, QStringLiteral("ErrAngForm"), error,
                    QStringLiteral("<Field>: \"<Text>\" is not a whole number of <Unit>."));
    form.AddDynText(tkMessage, QStringLiteral("ErrAngLow"), error, QStringLiteral("<Field>: <Text> <Unit> is below 0."));
    form.AddDynText(tkMessage, QStringLiteral("ErrAngHigh"), error,
                    QStringLiteral("<Field>: <Text> <Unit> is above <Max>."));
    form.AddDynText(tkMessage, QStringLiteral("ErrAngBeyond"), error,
                    QStringLiteral("<Field>: <Text> is beyond <Max> <Unit>."));
    form.AddDynText(tkText, QStringLiteral("UnitHours"), QString(), QStringLiteral("hours"));
    form.AddDynText(tkText, QStringLiteral("UnitDegrees"), QString(), QStringLiteral("degrees"));
    form.AddDynText(tkText, QStringLiteral("UnitMinutes"), QString(), QStringLiteral("minutes"));
    form.AddDynText(tkText, QStringLiteral("UnitSeconds"), QString(), QStringLiteral("seconds"));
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
    const QString units = angle.Hours ? QStringLiteral("UnitHours") : QStringLiteral("UnitDegrees");
    const QString unitKeys[3] = {units, QStringLiteral("UnitMinutes"), QStringLiteral("UnitSeconds")};
    QString key;
    switch (check.Fault) {
    case AngleFieldFault::Empty: key = QStringLiteral("ErrAngEmpty"); break;
    case AngleFieldFault::NotWhole: key = QStringLiteral("ErrAngForm"); break;
    case AngleFieldFault::Negative: key = QStringLiteral("ErrAngLow"); break;
    case AngleFieldFault::AboveMax: key = QStringLiteral("ErrAngHigh"); break;
    case AngleFieldFault::BeyondLimit: key = QStringLiteral("ErrAngBeyond"); break;
    case AngleFieldFault::None: break;
    }
    QString message, caption;
    if (form.Translator())
        form.Translator()->LookupMessage(key, message, caption);
    message.replace(QStringLiteral("<Field>"), form.GetDynText(QLatin1String(angle.NameKey)))
        .replace(QStringLiteral("<Unit>"), form.GetDynText(check.Box < 0 ? units : unitKeys[check.Box]))
        .replace(QStringLiteral("<Max>"), QString::number(check.Max))
        .replace(QStringLiteral("<Text>"), check.Text);
    AppMessageBox(message, caption, MsgFlags::IconError);
    angle.Boxes[check.Box < 0 ? 0 : check.Box]->setFocus();
    return false;
}
