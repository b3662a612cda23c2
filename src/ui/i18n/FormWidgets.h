#pragma once
// The controls the program's windows are built of, made the one way the translation layer
// needs them: each carries its object name, which is its key in the translation table, and
// a control that shows data (a device name, a measured value) is marked so that its text
// is never taken for a design text. Buttons never become the default button by focus: a
// window's Enter goes where the window says.
#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <initializer_list>

namespace FormWidgets {

// Any other control, given its name (its key in the translation table).
template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton* Button(const char* name, const QString& text, QWidget* parent);
QLabel* Label(const char* name, const QString& text, QWidget* parent);
// A label whose text is data (a version, a value): never translated.
QLabel* DataLabel(const char* name, const QString& text, QWidget* parent);
QCheckBox* Check(const char* name, const QString& text, QWidget* parent);
QGroupBox* Group(const char* name, const QString& title, QWidget* parent);
// A read-only field that shows data: never translated. focusable false keeps the
// keyboard out of it (a read-out the user does not copy from).
QLineEdit* DataEdit(const char* name, QWidget* parent, bool focusable = true);
// A row of buttons: the first ones at the left, a stretch, the others at the right.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right);

// A modeless window of which at most one is open beside owner: the open one comes forward,
// else make() creates one, which frees itself when closed.
template <class TWindow>
TWindow* ShowSingle(QWidget* owner, const std::function<TWindow*()>& make)
{
    if (owner)
        if (auto* open = owner->findChild<TWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    TWindow* window = make();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->show();
    return window;
}

}  // namespace FormWidgets
