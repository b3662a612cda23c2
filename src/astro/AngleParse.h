#pragma once
// Reading typed angles back: the texts the windows show ("02 30 00", "-05 15 00") and the
// ways people type them ("2:30", "2h30m0s", "-5 15", "-5.25", "37°30'").
#include <QString>

// One to three numbers (units, minutes, seconds) separated by blanks, ":" or the unit marks
// h m s d ° ' "; only the last number may have decimals ("." or ","). A leading "+" or "-"
// applies to the whole angle, so "-00 30 00" is -0.5. Minutes and seconds must be below
// 60. false (value unchanged) for anything else, an empty text among it.
bool ParseSexagesimal(const QString& text, double& value);
