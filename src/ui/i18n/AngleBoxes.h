#pragma once
// The three number boxes of an angle in a window (site, mount target), read with
// CheckAngleFields. A refusal is said in the window's language and names the field, what was
// typed and why ("Target declination: 95 degrees is above 90."); the box at fault takes the
// focus so the user can mend it at once.
#include <QComboBox>

class TFormDuties;

struct TAngleBoxes {
    const char* NameKey;  // the field's name among the window's run-time texts
    bool Hours;           // the first box holds hours (else degrees)
    QComboBox* Boxes[3];  // units, minutes, seconds
    int Limit;
    bool LimitIncluded;
};

// The messages and unit names the refusals use; called from the window's RegisterDynTexts.
void RegisterAngleBoxTexts(TFormDuties& form);
// The angle in its unit, without sign; false after saying what is wrong.
bool ReadAngleBoxes(TFormDuties& form, const TAngleBoxes& angle, double& value);
