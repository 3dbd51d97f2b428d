// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StagingFolder.h"

#include "support/Files.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gmock/gmock.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

class StagingFolderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    fs::path root() const { return fs::path(temp.path().toStdString()); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir temp;
    test::LogCapture log;
};

TEST_F(StagingFolderTest, IsHiddenBesideItsDestinationAndGoesWithItsOwner) {
    std::optional<StagingFolder> folder(root());
    EXPECT_EQ(folder->path().parent_path(), root());
    EXPECT_THAT(folder->path().filename().string(), testing::StartsWith(".tavik-import-"));
    test::writeFile(folder->path() / "pack" / "deep" / "a.wav", "audio");
    folder.reset();
    EXPECT_THAT(entries(), testing::IsEmpty());
}

TEST_F(StagingFolderTest, StaleFoldersGoAndThoseInUseStay) {
    test::writeFile(root() / ".tavik-import-dead01" / "unpacked" / "a" / "b" / "c.wav", "x");
    fs::create_directory(root() / ".tavik-import-dead02");
    fs::create_directory(root() / ".other-hidden");
    fs::create_directory(root() / "a-pack");
    const StagingFolder ours(root());

    // One in use by another process: its lock is held there, not here.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const StagingFolder theirs(root() / "a-pack");
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    EXPECT_EQ(StagingFolder::removeStale(root() / "a-pack"), 0);
    EXPECT_EQ(StagingFolder::removeStale(root()), 2);
    EXPECT_THAT(entries(),
                testing::ElementsAre(".other-hidden", ours.path().filename().string(), "a-pack"));
    EXPECT_TRUE(log.contains("🧹 Removed the stale import folder " +
                             (root() / ".tavik-import-dead01").string()));

    // Once its process is gone, its folder is stale too.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(StagingFolder::removeStale(root() / "a-pack"), 1);
    EXPECT_TRUE(fs::is_empty(root() / "a-pack"));
}

} // namespace
} // namespace tavik
