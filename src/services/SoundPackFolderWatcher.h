// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <filesystem>
#include <functional>
#include <vector>

namespace tavik {

// Watches the user's sound-pack folders and the pack folders inside them, so that a pack
// added, changed or removed while the program runs is noticed. A folder that does not
// exist yet is watched through its nearest existing parent until it appears. However many
// file events one copy produces, onChange runs once the event queue has drained.
// Main thread only.
class SoundPackFolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit SoundPackFolderWatcher(std::vector<std::filesystem::path> folders,
                                    QObject* parent = nullptr);

    // Called on the main thread after the packs in the folders may have changed.
    std::function<void()> onChange;

private:
    void directoryChanged(const QString& path);
    void processChanges();
    void rearm();
    std::vector<bool> existingFolders() const;

    std::vector<std::filesystem::path> folders_;
    std::vector<bool> existed_;
    QFileSystemWatcher watcher_;
    bool packsChanged_ = false;
    bool processPending_ = false;
};

} // namespace tavik
