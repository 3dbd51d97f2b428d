// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include "support/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;

fs::path accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? fs::path(entry->pw_dir) : fs::path();
}

TEST(XdgDirectoriesTest, WithoutAUsableHomeTheAccountsHomeIsUsed) {
    ASSERT_FALSE(accountHome().empty());
    ScopedEnvironment config("XDG_CONFIG_HOME", "");
    ScopedEnvironment state("XDG_STATE_HOME", "");
    for (const char* home : {"", "relative/home"}) {
        SCOPED_TRACE(home);
        ScopedEnvironment variable("HOME", home);
        if (!*home)
            qunsetenv("HOME");
        EXPECT_EQ(XdgDirectories::home(), accountHome());
        EXPECT_EQ(XdgDirectories::configHome(), accountHome() / ".config");
        EXPECT_EQ(XdgDirectories::stateHome(), accountHome() / ".local/state");
    }
}

TEST(XdgDirectoriesTest, AnAbsoluteHomeAndAbsoluteVariablesWin) {
    ScopedEnvironment home("HOME", "/home/u");
    ScopedEnvironment config("XDG_CONFIG_HOME", "/c");
    ScopedEnvironment data("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(XdgDirectories::home(), "/home/u");
    EXPECT_EQ(XdgDirectories::configHome(), "/c");
    EXPECT_EQ(XdgDirectories::dataHome(), "/home/u/.local/share");
}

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

} // namespace
} // namespace tavik
