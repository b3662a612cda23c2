#pragma once
// The next step of a flow, run from the event loop (never inside the step that asks for it)
// and only while the flow still exists.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

inline void RunLater(QObject* flow, std::function<void()> step)
{
    QPointer<QObject> alive(flow);
    QMetaObject::invokeMethod(flow, [alive, step = std::move(step)] {
        if (alive)
            step();
    }, Qt::QueuedConnection);
}
