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

} // namespace tavik
