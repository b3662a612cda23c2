#pragma once
// The alignment procedure's log: one line per step, a step ending "..." until it is marked
// done, and a header line at the start of each phase.
#include <QStringList>

class TAlignLog {
public:
    void Clear() { lines_.clear(); }
    void Add(const QString& line) { lines_.append(line); }
    // "--- Step <phase> " and 50 dashes; an empty line before it from phase 2 on.
    void Header(int phase);
    // Replaces "..." in the last line by doneText.
    void MarkDone(const QString& doneText);
    const QStringList& Lines() const { return lines_; }
    // The whole log followed by an empty line, as the memos show it.
    QString Text() const { return lines_.join(u'\n') + u'\n'; }

private:
    QStringList lines_;
};
