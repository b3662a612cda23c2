#pragma once
// TSettingsStore: the one owner of a running program's settings. It loads them, writes a
// change at once (the only place that saves them), keeps them in step with the settings
// file and says which settings changed.
//
// Another process may change the file at any time ("orvane /sfset FocalLength=1418" while
// the window is open): the store rereads it then, so the next solve uses what the user set.
// What this process changed and had not written yet is written first, so a reread never
// drops it; a save writes only what this process changed (see TProgramSettings).
//
// The file is replaced, not rewritten, by every writer (QSettings saves through a new file
// that is renamed over the old one), so the folder is watched too and the file is watched
// again after each change.
//
// Windows read the settings through Values() (const) and hand a change to Change() at the
// moment the user makes it; changed() tells whoever shows a setting that it has a new value.
// Only the session's core flows still edit the settings object in place (the last field of
// view after a solve); Save() writes what they changed as the program ends.
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class TProgramSettings;

class TSettingsStore : public QObject {
    Q_OBJECT
public:
    // Loads the settings (see TProgramSettings) and starts watching the file.
    explicit TSettingsStore(QObject* parent = nullptr);
    // The same over a settings object the caller keeps (a headless mode's, a test's),
    // which must outlive the store.
    explicit TSettingsStore(TProgramSettings& settings, QObject* parent = nullptr);
    ~TSettingsStore() override;

    const TProgramSettings& Values() const { return *settings_; }

    // Applies edit to the settings and writes them at once. False when the file (or the
    // secret store) could not be written; the values in memory keep the change.
    bool Change(const std::function<void(TProgramSettings&)>& edit);
    // Writes what the core's flows changed in place since the last write.
    bool Save();
    // Rereads the file now when another process changed it since this one last read or
    // wrote it.
    void Refresh();

signals:
    // Settings (by their stored names) whose values changed: by Change() or Save() of this
    // process, or by another process's write seen in Refresh(). Not sent when a write
    // left every value as it was.
    void changed(const QStringList& keys);

private:
    void Start();

    struct TStamp {
        QDateTime Modified;
        qint64 Size = -1;
        bool operator==(const TStamp&) const = default;
    };
    TStamp FileStamp() const;
    static QStringList ChangedKeys(const QVariantMap& before, const QVariantMap& after);
    void Watch();
    bool Write();

    std::unique_ptr<TProgramSettings> owned_;
    TProgramSettings* settings_;
    QString path_;  // the settings file when the store was made
    QVariantMap written_;  // the persisted values as last loaded or written
    QFileSystemWatcher watcher_;
    QTimer settle_;  // a writer's rename and our reading of the file do not cross
    TStamp stamp_;
};
