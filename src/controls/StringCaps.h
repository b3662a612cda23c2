#pragma once
// The letter-case filter of the input controls: applied to the whole text after every key
// (an edit) or change (a combo box). Pure: the control keeps the caret and selection.
#include "controls/CharFilter.h"

#include <QString>

class TStringCaps {
public:
    // chOneCap: the first character upper case, the rest as typed. chAllCaps: all upper
    // case. chFirstCap: the first letter of every word upper case. chFirstCapCong: the
    // same, except the small linking words (articles, prepositions, conjunctions) after
    // the first word, which stay as typed. Other filters return the text unchanged.
    static QString Filter(const QString& text, CharFilterType filter);
};
