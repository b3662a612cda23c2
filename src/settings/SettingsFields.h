#pragma once
// The persisted settings as one table. Loading and saving the store, the .orvs settings
// file and "orvane /sfset" all walk this table, so a setting is added in one place.
#include <QString>
#include <QVariant>

#include <limits>
#include <span>
#include <variant>

class TProgramSettings;

using TSettingMember = std::variant<QString TProgramSettings::*, int TProgramSettings::*,
                                    double TProgramSettings::*, bool TProgramSettings::*>;

namespace SettingFlag {
constexpr int None = 0;
constexpr int ZeroIsDefault = 1;   // a stored 0 reads as the default
constexpr int BeforeCmdLine = 2;   // read and saved even without a solver command
constexpr int ReadWithoutCmdLine = 32;  // read even from a store that never saved a solver command
constexpr int DropWhenZero = 4;    // 0 is not stored: the value is deleted instead
constexpr int CameraOnly = 8;      // kept only while CameraType is 2 (a driver camera)
constexpr int InOrvsFile = 16;
constexpr int SkipWhenZero = 64;   // 0 is never saved: the store keeps what it has     // part of the General section of an .orvs file
constexpr int Secret = 128;        // never printed: listings show whether it is set
constexpr int KeptSecret = 256;    // kept in the secret store (ServiceSecret), never in the settings file
constexpr int ServiceUrl = 512;    // checked as a service address when set; listed without user info
}  // namespace SettingFlag

struct TSettingField {
    const char* Name;
    TSettingMember Member;
    double Default = 0;  // numbers and booleans; texts default to empty
    int Flags = SettingFlag::None;
    // Values outside these bounds are refused where a value comes from outside (/sfset).
    double Min = -std::numeric_limits<double>::infinity();
    double Max = std::numeric_limits<double>::infinity();
    const char* TextDefault = "";  // texts only

    bool Has(int flag) const { return (Flags & flag) != 0; }
};

// In listing order: the solver command first, then as they are saved.
std::span<const TSettingField> SettingFields();
// The field of that name, letter case ignored; nullptr when there is none.
const TSettingField* FindSettingField(const QString& name);

// The value of a field, as int, double, bool or QString.
QVariant FieldValue(const TProgramSettings& settings, const TSettingField& field);
void SetFieldDefault(TProgramSettings& settings, const TSettingField& field);
// Converts a text for the field ("." decimal separator; True/False, 1/0, yes/no for
// booleans) and checks its bounds. An invalid QVariant when it does not convert or is out
// of bounds.
QVariant ParseFieldText(const TSettingField& field, const QString& text);
// Stores an already converted value (from ParseFieldText or FieldValue).
void SetFieldValue(TProgramSettings& settings, const TSettingField& field, const QVariant& value);
// The value as the settings listing prints it: numbers shortest, booleans True/False.
QString FieldText(const TProgramSettings& settings, const TSettingField& field);
// Why a text cannot be the web service's address (empty when it can; an empty text means no
// service): https, or http to this computer only; no user name or password in it, no query.
QString ServiceAddressProblem(const QString& text);
// True when a number lies within the field's bounds.
bool InFieldBounds(const TSettingField& field, double value);
// Optics that can be right: a focal length of 1 mm or more, a pixel size above 0.
bool ValidFocalLength(double millimetres);
bool ValidPixelSize(double micrometres);
