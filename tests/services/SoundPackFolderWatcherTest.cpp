// SPDX-License-Identifier: GPL-3.0-or-later
// Real folders and real file events: each step waits for the change to be reported.
#include "services/SoundPackFolderWatcher.h"

#include "support/Files.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

class SoundPackFolderWatcherTest : public testing::Test {
protected:
    bool changeReported() {
        const int before = changes;
        return test::waitUntil([&] { return changes > before; });
    }

    QTemporaryDir temp;
    fs::path root = temp.path().toStdString();
    int changes = 0;
};

TEST_F(SoundPackFolderWatcherTest, FolderCreatedLaterThenPacksAddedChangedAndRemoved) {
    const fs::path folder = root / "data" / "tavik" / "SoundPacks";
    SoundPackFolderWatcher watcher({folder, root / "elsewhere" / "SoundPacks"});
    watcher.onChange = [this] { ++changes; };

    fs::create_directories(folder / "first");
    ASSERT_TRUE(changeReported()) << "the folder appearing";

    test::writeFile(folder / "first" / "config.json", "{}");
    ASSERT_TRUE(changeReported()) << "a file written into a pack";

    fs::create_directory(folder / "second");
    ASSERT_TRUE(changeReported()) << "a pack added";

    fs::remove_all(folder / "first");
    ASSERT_TRUE(changeReported()) << "a pack removed";

    fs::remove_all(root / "data");
    ASSERT_TRUE(changeReported()) << "the whole folder removed";

    fs::create_directories(folder);
    EXPECT_TRUE(changeReported()) << "the folder back again";
}

} // namespace
} // namespace tavik
