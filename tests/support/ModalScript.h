#pragma once
// Answers the modal windows a test's action opens, one step per window in the order they
// appear, the way a user would: a step gets the window and clicks, types or waits in it.
// The script watches QApplication::activeModalWidget() on a short timer, so it also
// answers windows opened inside another window's exec().
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class TModalScript {
public:
    using Step = std::function<void(QWidget* window)>;

    TModalScript()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    ~TModalScript()
    {
        timer_.stop();
        // A window the script did not expect is closed, so a failing test cannot hang.
        while (QWidget* w = QApplication::activeModalWidget()) {
            w->close();
            if (QApplication::activeModalWidget() == w)
                break;
        }
    }

    TModalScript& Then(Step step)
    {
        steps_.append(std::move(step));
        return *this;
    }
    // Clicks the child button of this object name (later, on the event loop).
    static Step Click(const QString& button);

    int Remaining() const { return int(steps_.size()); }
    // Object names of the windows answered, in order.
    QStringList Seen;
    // Windows that appeared after the last step was used.
    QStringList Unexpected;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || !modal->isVisible())
            return;
        handled_ = modal;
        Seen << modal->objectName();
        if (steps_.isEmpty()) {
            Unexpected << modal->objectName();
            modal->close();
            return;
        }
        const Step step = steps_.takeFirst();
        step(modal);
    }

    QTimer timer_;
    QList<Step> steps_;
    QPointer<QWidget> handled_;
};

#include <QAbstractButton>

inline TModalScript::Step TModalScript::Click(const QString& button)
{
    return [button](QWidget* window) {
        auto* b = window->findChild<QAbstractButton*>(button);
        if (!b) {
            qWarning("no button %s in %s", qPrintable(button), qPrintable(window->objectName()));
            window->close();
            return;
        }
        QTimer::singleShot(0, b, [b] { b->click(); });
    };
}
