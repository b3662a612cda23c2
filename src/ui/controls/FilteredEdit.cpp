/*
 * Implements the key screening and case keeping shared by the filtered edit and combo box, then
 * the edit itself. A key press passes InputKeys::Passes before the line edit sees it. After each
 * key release ApplyCase rewrites the text in the filter's case. When the focus leaves for anything
 * but a popup, the value is checked against the filter and the inclusive bounds, and a refusal
 * beeps and emits valueRefused.
 */
#include "ui/controls/FilteredEdit.h"

#include "controls/StringCaps.h"

#include <QApplication>
#include <QKeyEvent>

namespace InputKeys {

bool Passes(CharFilterType filter, const QKeyEvent& event, const QLocale& locale)
{
    const QString text = event.text();
    if (text.isEmpty())
        return true;
    // Shortcuts such as Ctrl+C can carry text but type nothing, so they are not held to the
    // filter.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    for (QChar c : text) {
        // Characters below 32 that IsControlKey does not accept are skipped rather than refused;
        // the ones it accepts still go through KeyPasses.
        if (c.unicode() < 32 && !CharFilter::IsControlKey(c))
            continue;  // other control characters do not type anything
        if (!CharFilter::KeyPasses(filter, c, locale))
            return false;
    }
    return true;
}

void ApplyCase(QLineEdit& edit, CharFilterType filter)
{
    const QString text = edit.text();
    const QString filtered = TStringCaps::Filter(text, filter);
    if (filtered == text)
        return;
    // Caret and selection are read before setText, because setText clears the selection and moves
    // the caret to the end.
    const int caret = edit.cursorPosition();
    const int selectionStart = edit.selectionStart();
    const int selectionLength = int(edit.selectedText().size());
    edit.setText(filtered);
    // Example: in "abcd", Shift+Left twice from 3 selects "bc" with the caret at 1 =
    // selectionStart, length 2, so setSelection(3, -2) puts the anchor at 3 and the caret back at
    // 1.
    if (selectionStart >= 0 && selectionLength > 0) {
        // The caret stays at whichever end of the selection it was.
        if (caret == selectionStart)
            edit.setSelection(selectionStart + selectionLength, -selectionLength);
        else
            edit.setSelection(selectionStart, selectionLength);
    } else {
        edit.setCursorPosition(caret);
    }
}

}  // namespace InputKeys

TFilteredEdit::TFilteredEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void TFilteredEdit::SetCharFilter(CharFilterType filter)
{
    if (filter == charFilter_)
        return;
    charFilter_ = filter;
    clear();
    MinValue = QVariant();
    MaxValue = QVariant();
}

bool TFilteredEdit::ValueIsValid() const
{
    return CharFilter::ValueIsValid(text(), charFilter_, MinValue, MaxValue, locale());
}

void TFilteredEdit::keyPressEvent(QKeyEvent* event)
{
    if (!InputKeys::Passes(charFilter_, *event, locale())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TFilteredEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // Recasing on the release, not the press, lets the base class insert the typed character
    // first.
    InputKeys::ApplyCase(*this, charFilter_);
}

void TFilteredEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (!ValueIsValid()) {
        QApplication::beep();
        emit valueRefused();
    }
}
