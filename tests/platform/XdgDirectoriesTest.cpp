// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include "support/LogCapture.h"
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

// Different absolute entries in order, at most kMaxDataDirs of them: a cut is logged
// once per value.
TEST(XdgDirectoriesTest, DataDirsKeepDifferentAbsoluteEntriesInOrderUpToTheBound) {
    std::string many, manyRepeated;
    std::vector<fs::path> firstOfMany;
    for (int i = 0; i < 12000; ++i) {
        const std::string directory = "/d/" + std::to_string(i);
        many += directory + ":";
        manyRepeated += "/usr/share:/usr//share/:/a/./b:";
        if (firstOfMany.size() < XdgDirectories::kMaxDataDirs)
            firstOfMany.push_back(directory);
    }
    struct Case {
        std::string value;
        std::vector<fs::path> expected;
        int cutLines;
    };
    const std::vector<fs::path> defaults = {"/usr/local/share", "/usr/share"};
    const std::vector<Case> cases = {
        {"/a::relative:/b/", {"/a", "/b"}, 0},
        {"", defaults, 0},
        {"relative:other", defaults, 0},
        {"/only", {"/only"}, 0},
        {"/a:/b:/a/:/b/../a", {"/a", "/b"}, 0},
        {manyRepeated, {"/usr/share", "/a/b"}, 0},
        {many, firstOfMany, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 40));
        const test::ScopedEnvironment dirs("XDG_DATA_DIRS", QByteArray::fromStdString(c.value));
        test::LogCapture log;
        EXPECT_EQ(XdgDirectories::dataDirs(), c.expected);
        EXPECT_EQ(XdgDirectories::dataDirs(), c.expected);
        EXPECT_EQ(log.count("⚠️ XDG_DATA_DIRS names more than 64 different directories; using "
                            "the first 64"),
                  c.cutLines);
    }
}

TEST(XdgDirectoriesTest, WithoutAnyHomeThereAreNoPerUserDirectories) {
    ScopedEnvironment home("HOME", "");
    qunsetenv("HOME");
    ScopedEnvironment config("XDG_CONFIG_HOME", "/c");
    ScopedEnvironment state("XDG_STATE_HOME", "relative");
    ScopedEnvironment data("XDG_DATA_HOME", "");
    qunsetenv("XDG_DATA_HOME");
    XdgDirectories::setAccountHomeOverride({});
    test::LogCapture log;
    EXPECT_EQ(XdgDirectories::home(), fs::path());
    EXPECT_EQ(XdgDirectories::configHome(), fs::path("/c"));
    EXPECT_EQ(XdgDirectories::stateHome(), std::nullopt);
    EXPECT_EQ(XdgDirectories::dataHome(), std::nullopt);
    XdgDirectories::clearAccountHomeOverride();
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("❌ Cannot find the home directory: HOME is not set and the "
                                     "user account names none; set HOME or XDG_STATE_HOME",
                                     "❌ Cannot find the home directory: HOME is not set and the "
                                     "user account names none; set HOME or XDG_DATA_HOME"));
}

} // namespace
} // namespace tavik
