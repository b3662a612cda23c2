#pragma once
// A desktop start while another Orvane holds the single-instance lock. A running Orvane
// with a window shows itself and this start ends. The running instance without a window
// (the one "/solvefile" callers start) has nothing to show: it is asked to end as soon as
// its solves are done, without lingering, and this start waits for the lock to open its
// own window. Callers that come meanwhile are served by whoever holds the lock; a new
// instance that one of them starts in between is asked in the same way. The wait has a
// limit: a running Orvane still busy after it is reported instead of waited for.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QLockFile;

class TInstanceHandover : public QObject {
    Q_OBJECT
public:
    // NoAnswer: the lock's holder never answered (a window that cannot be reached, say).
    enum class TEnd { Waiting, Claimed, WindowShown, GaveUp, NoAnswer, Cancelled };

    // lock: this process's lock object, claimed here when the other Orvane has gone.
    TInstanceHandover(QLockFile& lock, int limitMs, QObject* parent = nullptr);

    // Asks at once; Finished follows (later, on the event loop) in every case.
    void Start();
    void Cancel();
    TEnd End() const { return end_; }
    // The solves of the running instance at its last answer.
    int Jobs() const { return jobs_; }

    // How long a desktop start waits: ORVANE_DESKTOP_WAIT_SECONDS, 120 by default.
    static int LimitMs();

signals:
    // The running instance has no window and has that many solves; the desktop start waits.
    void waiting(int jobs);
    void finished();

private:
    void Poll();
    void Ask();
    void Finish(TEnd end);

    QLockFile& lock_;
    int limitMs_;
    QTimer poll_;
    QElapsedTimer since_;
    QElapsedTimer lastAsked_;
    TEnd end_ = TEnd::Waiting;
    int jobs_ = 0;
    bool heard_ = false;  // the running instance has said it has no window
};
