// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LaunchAtLoginManager.h"

#include "support/Files.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>
#include <sstream>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Status = LaunchAtLoginManager::DirectStatus;

// The Exec line of an entry that starts the manager's program, /usr/bin/tavik.
const std::string kExec = "Exec=\"/usr/bin/tavik\"\n";

class LaunchAtLoginManagerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        entry = LaunchAtLoginManager::defaultEntryPath();
    }

    QTemporaryDir temp;
    test::ScopedEnvironment xdg{"XDG_CONFIG_HOME", temp.path().toUtf8()};
    fs::path entry;
    LaunchAtLoginManager manager{LaunchAtLoginManager::defaultEntryPath(), "/usr/bin/tavik"};
};

TEST_F(LaunchAtLoginManagerTest, EntryLivesInXdgAutostart) {
    EXPECT_EQ(entry,
              fs::path(temp.path().toStdString()) / "autostart" / "com.veltrano.tavik.desktop");
}

TEST_F(LaunchAtLoginManagerTest, StatusFollowsTheEntry) {
    const struct {
        const char* name;
        std::optional<std::string> contents; // none: no entry
        Status expected;
    } cases[] = {
        {"no entry", std::nullopt, Status::disabled},
        {"plain entry", "[Desktop Entry]\nType=Application\n" + kExec, Status::enabled},
        {"hidden", "[Desktop Entry]\nExec=tavik\nHidden=true\n", Status::needsApproval},
        {"hidden, spaced", "[Desktop Entry]\nHidden = true\n", Status::needsApproval},
        {"gnome off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", Status::needsApproval},
        {"gnome on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n" + kExec, Status::enabled},
        {"not hidden", "[Desktop Entry]\nHidden=false\n" + kExec, Status::enabled},
        {"hidden in an action", "[Desktop Entry]\n" + kExec + "[Desktop Action x]\nHidden=true\n",
         Status::enabled},
        // Entries that do not start this program.
        {"other program", "[Desktop Entry]\nExec=tavik\n", Status::disabled},
        {"no Exec", "[Desktop Entry]\nType=Application\n", Status::disabled},
        {"Exec in an action", "[Desktop Entry]\n[Desktop Action x]\n" + kExec, Status::disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(entry.parent_path());
        if (c.contents)
            test::writeFile(entry, *c.contents);
        EXPECT_EQ(manager.directStatus(), c.expected);
    }
}

TEST_F(LaunchAtLoginManagerTest, EnablingWritesAnEntryThatStartsTheProgram) {
    EXPECT_EQ(manager.applyDirectPreference(true), Status::enabled);
    EXPECT_EQ(test::readFile(entry), "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Tavik\n"
                                     "TryExec=/usr/bin/tavik\n"
                                     "Exec=\"/usr/bin/tavik\"\n"
                                     "Terminal=false\n"
                                     "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(manager.directStatus(), Status::enabled);
}

TEST_F(LaunchAtLoginManagerTest, ExecQuotesAndEscapesThePath) {
    // Inside quotes ", `, $ and \ take a backslash; the string value then doubles every
    // backslash; % is always written %%.
    LaunchAtLoginManager odd(entry, R"(/opt/my apps/50%/a"b`c$d\e/tavik)");
    ASSERT_EQ(odd.applyDirectPreference(true), Status::enabled);
    EXPECT_THAT(test::readFile(entry),
                testing::HasSubstr("\nExec=\"/opt/my apps/50%%/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e/"
                                   "tavik\"\n"));
    // TryExec is a plain string: only the backslash is escaped, % and quotes stay.
    EXPECT_THAT(test::readFile(entry),
                testing::HasSubstr("\nTryExec=/opt/my apps/50%/a\"b`c$d\\\\e/tavik\n"));
}

TEST_F(LaunchAtLoginManagerTest, EnablingKeepsAnEntryThatStartsThisProgram) {
    const std::string existing = "[Desktop Entry]\nName=Mine\n" + kExec;
    test::writeFile(entry, existing);
    EXPECT_EQ(manager.applyDirectPreference(true), Status::enabled);
    EXPECT_EQ(test::readFile(entry), existing);
}

TEST_F(LaunchAtLoginManagerTest, EnablingRewritesAnEntryThatStartsSomethingElse) {
    test::writeFile(entry, "[Desktop Entry]\nType=Application\nExec=/somewhere/else\n");
    EXPECT_EQ(manager.directStatus(), Status::disabled);
    EXPECT_EQ(manager.applyDirectPreference(true), Status::enabled);
    EXPECT_THAT(test::readFile(entry), testing::HasSubstr("\n" + kExec));
}

TEST_F(LaunchAtLoginManagerTest, EnablingLeavesAnEntrySwitchedOffByTheDesktop) {
    const std::string switchedOff =
        "[Desktop Entry]\nExec=tavik\nX-GNOME-Autostart-enabled=false\n";
    test::writeFile(entry, switchedOff);
    EXPECT_EQ(manager.applyDirectPreference(true), Status::needsApproval);
    EXPECT_EQ(test::readFile(entry), switchedOff);
}

TEST_F(LaunchAtLoginManagerTest, DisablingRemovesTheEntryWhateverItsState) {
    for (const std::string contents :
         {"[Desktop Entry]\nExec=tavik\n", "[Desktop Entry]\nExec=tavik\nHidden=true\n"}) {
        SCOPED_TRACE(contents);
        test::writeFile(entry, contents);
        EXPECT_EQ(manager.applyDirectPreference(false), Status::disabled);
        EXPECT_FALSE(fs::exists(entry));
    }
}

TEST_F(LaunchAtLoginManagerTest, DisablingWithoutAnEntryChangesNothing) {
    EXPECT_EQ(manager.applyDirectPreference(false), Status::disabled);
    EXPECT_FALSE(fs::exists(entry.parent_path()));
}

// The tests run as root, which ignores file modes; a file or a directory in the wrong
// place makes the I/O fail for real.
TEST_F(LaunchAtLoginManagerTest, AutostartFolderThatIsAFileFailsToEnable) {
    test::writeFile(entry.parent_path(), "not a directory");
    EXPECT_EQ(manager.applyDirectPreference(true), Status::failed);
    EXPECT_EQ(test::readFile(entry.parent_path()), "not a directory");
}

TEST_F(LaunchAtLoginManagerTest, DirectoryInPlaceOfTheEntryFails) {
    fs::create_directories(entry / "inside");
    EXPECT_EQ(manager.directStatus(), Status::failed);
    EXPECT_EQ(manager.applyDirectPreference(false), Status::failed);
    EXPECT_EQ(manager.applyDirectPreference(true), Status::failed);
    EXPECT_TRUE(fs::is_directory(entry / "inside"));
}

} // namespace
} // namespace tavik
