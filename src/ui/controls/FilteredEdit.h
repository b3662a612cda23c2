#pragma once
// A single-line edit that filters the keys typed (whole or decimal numbers), keeps the
// letter case its filter asks for, and checks its value when the focus leaves it. A
// refused value beeps and stays as typed: the window's own checks decide what to accept.
#include "controls/CharFilter.h"

#include <QLineEdit>
#include <QVariant>

class TFilteredEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFilteredEdit(QWidget* parent = nullptr);

    CharFilterType CharFilter() const { return charFilter_; }
    // Changing the filter clears the text and both bounds.
    void SetCharFilter(CharFilterType filter);
    // Inclusive bounds of a number or date; an invalid QVariant does not limit.
    QVariant MinValue;
    QVariant MaxValue;

    // The check made when the focus leaves the edit.
    bool ValueIsValid() const;

signals:
    // The focus left with a value the filter refuses.
    void valueRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CharFilterType charFilter_ = chDefault;
};

namespace InputKeys {
// Whether a key event may reach a control under filter: keys without a character
// (arrows, Delete) and shortcuts always do; a typed character only when the filter lets
// every character of it pass.
bool Passes(CharFilterType filter, const QKeyEvent& event, const QLocale& locale);
// Applies the case filter to an edit's whole text, keeping the caret and the selection.
void ApplyCase(QLineEdit& edit, CharFilterType filter);
}  // namespace InputKeys
