#pragma once
// An angle typed in three boxes, whole units (degrees or hours), minutes and seconds, as the
// site dialog and the mount pad take it. The check says which box is wrong and why, so the
// window can name the field and the reason instead of a general refusal.
#include <QString>

enum class AngleFieldFault {
    None,
    Empty,      // nothing typed in the box
    NotWhole,   // not a whole number
    Negative,   // below 0: the hemisphere is chosen apart
    AboveMax,   // the box's number is above its highest value (Max)
    BeyondLimit // the boxes together pass the angle's limit
};

struct TAngleFieldCheck {
    AngleFieldFault Fault = AngleFieldFault::None;
    int Box = -1;    // 0 units, 1 minutes, 2 seconds; -1 for the whole angle
    QString Text;    // what the box holds (the three boxes for the whole angle)
    int Max = 0;     // the highest value allowed where the fault is AboveMax or BeyondLimit
    double Value = 0;  // the angle in its unit when there is no fault
};

// limit: the highest angle in its unit (90 for a latitude, 24 for hours); limitIncluded:
// whether the limit itself is an angle (90 deg yes, 24 h no: it is 0 h). Minutes and
// seconds run 0 to 59; the first box up to the limit (or one below when it is excluded).
TAngleFieldCheck CheckAngleFields(const QString& units, const QString& minutes,
                                  const QString& seconds, int limit, bool limitIncluded);
