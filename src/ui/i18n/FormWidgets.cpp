/*
 * Builds the named controls the windows are made of. Each factory sets the object name through
 * Named, and the data variants also set WidgetTexts tag 1, the mark that keeps their text from
 * being taken for a design text.
 */
#include "ui/i18n/FormWidgets.h"

#include "ui/i18n/WidgetTexts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace FormWidgets {

QPushButton* Button(const char* name, const QString& text, QWidget* parent)
{
    auto* button = Named(new QPushButton(text, parent), name);
    // With autoDefault off, a focused button in a dialog never becomes the default button that
    // Enter presses.
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent)
{
    return Named(new QLabel(text, parent), name);
}

QLabel* DataLabel(const char* name, const QString& text, QWidget* parent)
{
    QLabel* label = Label(name, text, parent);
    WidgetTexts::SetTag(label, 1);
    return label;
}

QCheckBox* Check(const char* name, const QString& text, QWidget* parent)
{
    return Named(new QCheckBox(text, parent), name);
}

QGroupBox* Group(const char* name, const QString& title, QWidget* parent)
{
    return Named(new QGroupBox(title, parent), name);
}

QLineEdit* DataEdit(const char* name, QWidget* parent, bool focusable)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    if (!focusable)
        edit->setFocusPolicy(Qt::NoFocus);
    WidgetTexts::SetTag(edit, 1);
    return edit;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : left)
        row->addWidget(w);
    // The stretch pushes the right group to the far edge, so an empty left list leaves every
    // button right-aligned.
    row->addStretch(1);
    for (QWidget* w : right)
        row->addWidget(w);
    return row;
}

}  // namespace FormWidgets
