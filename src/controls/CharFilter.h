#pragma once
// What the input controls let a user type and accept as a value: the key filter, the
// value check made when the focus leaves a control, and the e-mail rule. Plain functions,
// so every rule can be driven without a screen; TFilteredEdit and TFilteredComboBox apply them.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// One per control. The numbers are stored in window designs, so they never change.
enum CharFilterType : int {
    chDefault = 0,       // no filtering
    chFirstCap = 1,      // every word with a capital
    chFirstCapCong = 2,  // every word with a capital except the small linking words
    chOneCap = 3,        // first letter upper case
    chAllCaps = 4,       // all upper case
    chDate = 5,          // a date
    chNumber = 6,        // a whole number
    chDecimal = 7,       // a decimal number
    chEMail = 8          // an e-mail address
};

namespace CharFilter {

// Backspace, tab, return and escape: they always pass.
bool IsControlKey(QChar key);

// Whether a typed character reaches the text: for chNumber only digits, for chDecimal
// digits and the locale's decimal separator; every other filter drops nothing.
bool KeyPasses(CharFilterType filter, QChar key, const QLocale& locale = QLocale());

// p = position of the first "@": valid when something precedes it, something follows it,
// no second "@" follows, a "." comes at least two characters after it, the text does not
// end with "." and holds no ",".
bool EMailIsValid(const QString& text);

// The check made when the focus leaves a control. An empty text is always valid; bounds
// are inclusive and an unset (invalid) bound does not limit.
bool ValueIsValid(const QString& text, CharFilterType filter, const QVariant& minValue,
                  const QVariant& maxValue, const QLocale& locale = QLocale());

// The same for a combo box: with exactList, a text under a filter that checks no value of
// its own (chDefault to chAllCaps) must equal one of the items exactly.
bool ComboValueIsValid(const QString& text, CharFilterType filter, const QVariant& minValue,
                       const QVariant& maxValue, bool exactList, const QStringList& items,
                       const QLocale& locale = QLocale());

}  // namespace CharFilter
