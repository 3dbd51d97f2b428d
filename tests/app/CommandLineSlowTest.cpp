// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's cases that wait out the client's real connect time-out (2 s).
#include "app/CommandLine.h"
#include "support/LockFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace tavik {
namespace {

// A live process holds the lock but nothing listens: an instance starting up, or one that
// stopped answering. That is not "not running".
TEST(CommandLineSlowTest, ALockHeldWithoutAnAnswerSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeLockOfLiveProcess(dir.filePath("cli-4.lock"), std::chrono::seconds(0)));
    SingleInstance secondary(dir.path(), "cli-4");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(CommandLine::parse({"tavik", "--toggle"}).execute(&secondary, out, err), 1);
    EXPECT_EQ(err.str(), "tavik: Tavik holds its lock but did not answer\n");
}

} // namespace
} // namespace tavik
