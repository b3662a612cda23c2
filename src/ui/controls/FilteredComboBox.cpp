/*
 * Makes an editable combo box follow a character filter. Key presses are screened on the box and
 * on its line edit, and each text change is recased through InputKeys::ApplyCase. When the focus
 * leaves for anything but a popup, the text is checked against the filter, the bounds and, with
 * ExactListValue, the item list. A refusal first emits valueRefused, then beeps or shows ErrorText
 * in a box queued after the focus change.
 */
#include "ui/controls/FilteredComboBox.h"

#include "ui/controls/FilteredEdit.h"
#include "ui/platform/WidgetMessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

TFilteredComboBox::TFilteredComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Keys typed into the embedded edit go to that edit, not through keyPressEvent, so the same
    // screening is installed there too.
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::editTextChanged, this, [this] {
        // ApplyCase sets the text, which raises editTextChanged again; casing_ keeps that inner
        // call from recasing a second time.
        if (casing_ || !lineEdit())
            return;
        casing_ = true;
        InputKeys::ApplyCase(*lineEdit(), charFilter_);
        casing_ = false;
    });
}

void TFilteredComboBox::SetCharFilter(CharFilterType filter)
{
    if (filter == charFilter_)
        return;
    charFilter_ = filter;
    // Text typed and bounds set under the old filter may not fit the new one, so all three are
    // dropped.
    setEditText(QString());
    MinValue = QVariant();
    MaxValue = QVariant();
}

bool TFilteredComboBox::ValueIsValid() const
{
    QStringList items;
    // The item texts go to the check so that ExactListValue can require the typed value to be one
    // of them.
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return CharFilter::ComboValueIsValid(currentText(), charFilter_, MinValue, MaxValue,
                                         ExactListValue, items, locale());
}

void TFilteredComboBox::keyPressEvent(QKeyEvent* event)
{
    if (!InputKeys::Passes(charFilter_, *event, locale())) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool TFilteredComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress
        && !InputKeys::Passes(charFilter_, *static_cast<QKeyEvent*>(event), locale()))
        return true;
    return QComboBox::eventFilter(watched, event);
}

void TFilteredComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Losing the focus because a popup opened does not leave the field, so nothing is checked
    // then.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (!ValueIsValid())
        Refuse();
}

void TFilteredComboBox::Refuse()
{
    emit valueRefused();
    if (ErrorText.isEmpty()) {
        QApplication::beep();
        return;
    }
    // The box waits until the focus has settled where the user sent it.
    QPointer<TFilteredComboBox> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            AppMessageBox(self->ErrorText, QStringLiteral("Errore"), MsgFlags::OK);
    });
}
