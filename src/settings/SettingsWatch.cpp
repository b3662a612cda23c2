/*
 * Watches the settings file and its folder, and rereads the file after a short quiet period when
 * its modification time or size differs from what this process last saw. After a reread it reports
 * the settings whose values changed. Save writes this process's changes and records the new stamp,
 * so its own write is not mistaken for another writer's.
 */
#include "settings/SettingsWatch.h"

#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

TSettingsWatch::TSettingsWatch(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    stamp_ = FileStamp();
    settle_.setSingleShot(true);
    // The timer is single-shot at 100 ms and every watcher event restarts it. A burst of events
    // during a rename therefore ends in a single Refresh.
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &TSettingsWatch::Refresh);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    Watch();
}

TSettingsWatch::TStamp TSettingsWatch::FileStamp()
{
    const QFileInfo file(TProgramSettings::SettingsFilePath());
    if (!file.exists())
        return {};
    return {file.lastModified(), file.size()};
}

void TSettingsWatch::Watch()
{
    const QString path = TProgramSettings::SettingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    if (QFileInfo::exists(path) && !watcher_.files().contains(path))
        watcher_.addPath(path);
}

bool TSettingsWatch::Save()
{
    const bool saved = settings_.SaveToFile();
    stamp_ = FileStamp();
    Watch();
    return saved;
}

void TSettingsWatch::Refresh()
{
    Watch();
    const TStamp now = FileStamp();
    if (now == stamp_)
        return;  // our own write, or nothing new
    const QVariantMap before = settings_.PersistedValues();
    if (settings_.HasUnsavedChanges())
        settings_.SaveToFile();
    settings_.LoadFromFile();
    settings_.EnsureSolverCommand();
    settings_.ComputeFolders();
    stamp_ = FileStamp();
    const QVariantMap after = settings_.PersistedValues();
    QStringList names;
    // Compares the reloaded values with those held in memory before the reload, so a key is named
    // only when its reloaded value differs.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            names.append(it.key());
    if (!names.isEmpty())
        emit reread(names);
}
