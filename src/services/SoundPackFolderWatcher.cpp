// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackFolderWatcher.h"

#include <QStringList>

namespace tavik {
namespace fs = std::filesystem;

namespace {
bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

QString qtPath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The folder itself and its visible subfolders (the packs); the nearest existing parent
// when the folder is not there.
QStringList pathsToWatch(const fs::path& folder) {
    if (!isDirectory(folder)) {
        for (fs::path parent = folder.parent_path(); !parent.empty();
             parent = parent.parent_path()) {
            if (isDirectory(parent))
                return {qtPath(parent)};
            if (parent == parent.root_path())
                break;
        }
        return {};
    }
    QStringList paths{qtPath(folder)};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code typeError;
        if (!entry.path().filename().string().starts_with(".") && entry.is_directory(typeError))
            paths << qtPath(entry.path());
    }
    return paths;
}
} // namespace

SoundPackFolderWatcher::SoundPackFolderWatcher(std::vector<fs::path> folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &SoundPackFolderWatcher::directoryChanged);
    existed_ = existingFolders();
    rearm();
}

void SoundPackFolderWatcher::directoryChanged(const QString& path) {
    const fs::path changed = path.toStdString();
    for (const auto& folder : folders_) {
        if (changed == folder || changed.parent_path() == folder)
            packsChanged_ = true;
    }
    if (processPending_)
        return;
    processPending_ = true;
    QMetaObject::invokeMethod(this, &SoundPackFolderWatcher::processChanges, Qt::QueuedConnection);
}

// A change in a parent only matters when one of the folders appeared or vanished with it.
void SoundPackFolderWatcher::processChanges() {
    processPending_ = false;
    rearm();
    const auto existing = existingFolders();
    const bool changed = packsChanged_ || existing != existed_;
    existed_ = existing;
    packsChanged_ = false;
    if (changed && onChange)
        onChange();
}

void SoundPackFolderWatcher::rearm() {
    if (const QStringList watched = watcher_.directories(); !watched.isEmpty())
        watcher_.removePaths(watched);
    QStringList paths;
    for (const auto& folder : folders_)
        paths << pathsToWatch(folder);
    paths.removeDuplicates();
    if (!paths.isEmpty())
        watcher_.addPaths(paths);
}

std::vector<bool> SoundPackFolderWatcher::existingFolders() const {
    std::vector<bool> existing;
    for (const auto& folder : folders_)
        existing.push_back(isDirectory(folder));
    return existing;
}

} // namespace tavik
