// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include <QDir>
#include <QtGlobal>

namespace tavik {

namespace {
// A relative value is invalid and must be ignored.
std::filesystem::path baseDirectory(const char* variable, const char* fallbackUnderHome) {
    const std::filesystem::path configured = qEnvironmentVariable(variable).toStdString();
    if (configured.is_absolute())
        return configured;
    return std::filesystem::path(QDir::homePath().toStdString()) / fallbackUnderHome;
}
} // namespace

std::filesystem::path XdgDirectories::configHome() {
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path XdgDirectories::stateHome() {
    return baseDirectory("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path XdgDirectories::dataHome() {
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

std::vector<std::filesystem::path> XdgDirectories::dataDirs() {
    std::vector<std::filesystem::path> directories;
    for (const QString& entry : qEnvironmentVariable("XDG_DATA_DIRS").split(':')) {
        const std::filesystem::path directory = entry.toStdString();
        if (directory.is_absolute())
            directories.push_back(directory);
    }
    if (directories.empty())
        directories = {"/usr/local/share", "/usr/share"};
    return directories;
}

} // namespace tavik
