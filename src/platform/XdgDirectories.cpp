// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include <QDir>
#include <QtGlobal>

namespace tavik {

std::filesystem::path XdgDirectories::configHome() {
    // A relative value is invalid and must be ignored.
    const std::filesystem::path configured = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    if (configured.is_absolute())
        return configured;
    return std::filesystem::path(QDir::homePath().toStdString()) / ".config";
}

} // namespace tavik
