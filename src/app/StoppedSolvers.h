#pragma once
// The solvers of stopped jobs, followed until they have gone. A stopped job ends at once,
// but its solver reads the cancel marker only between steps of its search; a flow that
// promises "no solver left behind" waits here, and a solver that has not reacted after a
// short grace is ended with its whole process group.
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class TStoppedSolvers : public QObject {
    Q_OBJECT
public:
    explicit TStoppedSolvers(QObject* parent = nullptr);

    // The work folder of a job that was told to stop while its solver ran.
    void Add(const QString& workFolder);
    // AllEnded follows (later, on the event loop) once no solver of the added folders runs;
    // at once when none does.
    void WhenAllEnded();
    bool Empty();

signals:
    void allEnded();

private:
    void Check();
    QSet<QString> folders_;
    QTimer poll_;
    int waitedMs_ = 0;
    bool waiting_ = false;
};
