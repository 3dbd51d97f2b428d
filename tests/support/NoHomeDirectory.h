// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/XdgDirectories.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>

namespace tavik::test {

// For the life of the object the process runs as a user with no home directory: HOME and
// the XDG per-user variables are unset and the account names none. The working directory
// is an empty temporary one, so a test can see whether anything was put there.
class NoHomeDirectory {
public:
    NoHomeDirectory() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            qunsetenv(name);
        XdgDirectories::setAccountHomeOverride({});
        QDir::setCurrent(workingDirectory_.path());
    }
    ~NoHomeDirectory() {
        QDir::setCurrent(previousDirectory_);
        XdgDirectories::clearAccountHomeOverride();
    }
    NoHomeDirectory(const NoHomeDirectory&) = delete;
    NoHomeDirectory& operator=(const NoHomeDirectory&) = delete;

    // What was created in the working directory meanwhile.
    QStringList workingDirectoryEntries() const {
        return QDir(workingDirectory_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    ScopedEnvironment home_{"HOME", ""};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", ""};
    ScopedEnvironment state_{"XDG_STATE_HOME", ""};
    ScopedEnvironment data_{"XDG_DATA_HOME", ""};
    QString previousDirectory_ = QDir::currentPath();
    QTemporaryDir workingDirectory_;
};

} // namespace tavik::test
