#pragma once
// Texts of angles as every window shows them.
#include <QString>

// Sexagesimal degrees. signLetters: "" or two letters (first for >= 0, e.g. "NS");
// separators: "" or a text split into three equal parts (two characters get a blank
// appended). plusSign puts "+" before non-negative values; threeDigits pads degrees to 3.
QString DegToDMS(double value, const QString& signLetters, const QString& separators,
                 bool plusSign, bool threeDigits);
// Sexagesimal hours.
QString HoursToHMS(double hours, const QString& signLetters, const QString& separators);
// HoursToHMS of degrees / 15.
QString DegToHMS(double degrees, const QString& signLetters, const QString& separators);
// Rotation as shown: "n/a" for 0; kind 1 the value, kind 2 ShiftHalfTurn(value).
QString FormatAngle(int kind, bool sexagesimal, double value);
// angle + 180, or angle + 360 when angle + 180 is negative.
double ShiftHalfTurn(double angle);
// "NE", "SE", "SW", "NW" or "" for an azimuth.
QString AzimuthQuadrant(double azimuth);
