#include "settings/SettingsStore.h"

#include "settings/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TSettingsStore::TSettingsStore(QObject* parent)
    : QObject(parent), owned_(std::make_unique<TProgramSettings>()), settings_(owned_.get()),
      path_(TProgramSettings::SettingsFilePath())
{
    Start();
}

TSettingsStore::TSettingsStore(TProgramSettings& settings, QObject* parent)
    : QObject(parent), settings_(&settings), path_(TProgramSettings::SettingsFilePath())
{
    Start();
}

void TSettingsStore::Start()
{
    written_ = settings_->PersistedValues();
    stamp_ = FileStamp();
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &TSettingsStore::Refresh);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    Watch();
}

TSettingsStore::~TSettingsStore() = default;

TSettingsStore::TStamp TSettingsStore::FileStamp() const
{
    const QFileInfo file(path_);
    if (!file.exists())
        return {};
    return {file.lastModified(), file.size()};
}

QStringList TSettingsStore::ChangedKeys(const QVariantMap& before, const QVariantMap& after)
{
    // A setting that is no longer stored (a camera driver once the camera is not a driver
    // camera) changed as well as one with a new value.
    QStringList keys;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            keys.append(it.key());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            keys.append(it.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

void TSettingsStore::Watch()
{
    const QString folder = QFileInfo(path_).absolutePath();
    QDir().mkpath(folder);
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    if (QFileInfo::exists(path_) && !watcher_.files().contains(path_))
        watcher_.addPath(path_);
}

bool TSettingsStore::Write()
{
    const bool saved = settings_->SaveToFile();
    stamp_ = FileStamp();
    Watch();
    return saved;
}

bool TSettingsStore::Change(const std::function<void(TProgramSettings&)>& edit)
{
    edit(*settings_);
    return Save();
}

bool TSettingsStore::Save()
{
    const QVariantMap before = written_;
    const bool saved = Write();
    written_ = settings_->PersistedValues();
    const QStringList keys = ChangedKeys(before, written_);
    if (!keys.isEmpty())
        emit changed(keys);
    return saved;
}

void TSettingsStore::Refresh()
{
    Watch();
    if (FileStamp() == stamp_)
        return;  // our own write, or nothing new
    // What this process changed in place and had not written yet is written first, and is
    // not news to this process: only what the other writer changed is said.
    const QVariantMap before = settings_->PersistedValues();
    if (settings_->HasUnsavedChanges())
        settings_->SaveToFile();
    settings_->LoadFromFile();
    settings_->EnsureSolverCommand();
    settings_->ComputeFolders();
    stamp_ = FileStamp();
    written_ = settings_->PersistedValues();
    const QStringList keys = ChangedKeys(before, written_);
    if (!keys.isEmpty())
        emit changed(keys);
}
