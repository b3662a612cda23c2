#pragma once
// Acting on a modal window that a test's code under test opens and waits on.
//
// whenModal<T>(act) polls every 20 ms for a modal window of type T and hands it to act
// once. A test's scripts end with the test (call EndModalScripts from the test class's
// cleanup()), so a script that never saw its window cannot act, with the test's dead
// locals, on a later test's window.
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

inline QList<QPointer<QTimer>>& PendingModalScripts()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

inline void EndModalScripts()
{
    for (const QPointer<QTimer>& timer : PendingModalScripts())
        delete timer.data();
    PendingModalScripts().clear();
}

template <class T>
void whenModal(std::function<void(T*)> act, int timeoutMs = 60000)
{
    auto* timer = new QTimer;
    PendingModalScripts().append(timer);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, timeoutMs] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}
