// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include "support/ScopedEnvironment.h"

#include <QDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

TEST(XdgDirectoriesTest, DataDirsKeepAbsoluteEntriesInOrder) {
    struct Case {
        const char* value;
        std::vector<fs::path> expected;
    };
    const std::vector<fs::path> defaults = {"/usr/local/share", "/usr/share"};
    for (const Case& c : {Case{"/a::relative:/b/", {"/a", "/b/"}}, Case{"", defaults},
                          Case{"relative:other", defaults}, Case{"/only", {"/only"}}}) {
        const test::ScopedEnvironment dirs("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(XdgDirectories::dataDirs(), c.expected) << c.value;
    }
}

TEST(XdgDirectoriesTest, DataHomeFallsBackToTheHomeFolder) {
    const fs::path fallback = fs::path(QDir::homePath().toStdString()) / ".local/share";
    for (const auto& [value, expected] : {std::pair<const char*, fs::path>{"/data", "/data"},
                                          {"relative", fallback},
                                          {"", fallback}}) {
        const test::ScopedEnvironment home("XDG_DATA_HOME", value);
        EXPECT_EQ(XdgDirectories::dataHome(), expected) << value;
    }
}

} // namespace
} // namespace tavik
