#pragma once
// Keeps a running program's settings in step with the settings file. Another process may
// change the file at any time ("orvane /sfset FocalLength=1418" while the window is open):
// the watch rereads it then, so the next solve uses what the user set, and says which
// settings changed so a window can show them. What this process changed and had not saved
// yet is written first, so a reread never drops it.
//
// The file is replaced, not rewritten, by every writer (QSettings saves through a new file
// that is renamed over the old one), so the folder is watched too and the file is watched
// again after each change.
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class TProgramSettings;

class TSettingsWatch : public QObject {
    Q_OBJECT
public:
    explicit TSettingsWatch(TProgramSettings& settings, QObject* parent = nullptr);

    // Writes what this process changed (a dialog's OK, an answer kept at once).
    bool Save();
    // Rereads the file now when it changed since this process last read or wrote it.
    void Refresh();

signals:
    // The settings were reread from the file; names: the settings whose values changed.
    void reread(const QStringList& names);

private:
    struct TStamp {
        QDateTime Modified;
        qint64 Size = -1;
        bool operator==(const TStamp&) const = default;
    };
    static TStamp FileStamp();
    void Watch();

    TProgramSettings& settings_;
    QFileSystemWatcher watcher_;
    QTimer settle_;  // a writer's rename and our reading of the file do not cross
    TStamp stamp_;
};
