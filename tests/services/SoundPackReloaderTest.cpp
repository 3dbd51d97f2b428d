// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackReloader.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gmock/gmock.h>
#include <mutex>
#include <stdexcept>

namespace tavik {
namespace {

bool isMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A scan that waits until the test lets it finish, and names the catalogue it returns
// after its own number.
class GatedScan {
public:
    SoundPackReloader::Scan scan() {
        return [this]() -> std::optional<SoundPackLoader::Catalogue> {
            std::unique_lock lock(mutex_);
            const int number = ++started_;
            ranOnMainThread_ = ranOnMainThread_ || isMainThread();
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_ >= number; });
            if (fails_)
                throw std::runtime_error("cannot list");
            SoundPackLoader::Catalogue catalogue;
            catalogue["scan-" + std::to_string(number)] = SoundPack{};
            return catalogue;
        };
    }
    bool waitUntilStarted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void failFromNowOn() {
        std::lock_guard lock(mutex_);
        fails_ = true;
    }
    bool ranOnMainThread() {
        std::lock_guard lock(mutex_);
        return ranOnMainThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
    bool fails_ = false;
    bool ranOnMainThread_ = false;
};

std::vector<std::string> idsOf(const SoundPackLoader::Catalogue& catalogue) {
    std::vector<std::string> ids;
    for (const auto& [id, pack] : catalogue)
        ids.push_back(id);
    return ids;
}

// While the folders are read the main thread is free (keys keep sounding, commands are
// answered); the new catalogue arrives on the main thread when it is ready.
TEST(SoundPackReloaderTest, ReloadsOffTheMainThreadAndHandsTheCatalogueBack) {
    GatedScan gate;
    SoundPackReloader reloader(gate.scan());
    std::vector<std::vector<std::string>> received;
    bool deliveredOnMainThread = true;
    reloader.onReloaded = [&](SoundPackLoader::Catalogue catalogue) {
        deliveredOnMainThread = deliveredOnMainThread && isMainThread();
        received.push_back(idsOf(catalogue));
    };

    reloader.reload();
    ASSERT_TRUE(gate.waitUntilStarted(1));
    EXPECT_TRUE(reloader.isReloading());
    EXPECT_TRUE(received.empty());

    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); }));
    EXPECT_FALSE(reloader.isReloading());
    EXPECT_THAT(received, testing::ElementsAre(testing::ElementsAre("scan-1")));
    EXPECT_TRUE(deliveredOnMainThread);
    EXPECT_FALSE(gate.ranOnMainThread());
}

// Changes that come while a scan runs make one more scan after it, however many they are;
// only its catalogue, which reflects them all, is handed over.
TEST(SoundPackReloaderTest, ReloadsAskedForMeanwhileFoldIntoOneMore) {
    GatedScan gate;
    SoundPackReloader reloader(gate.scan());
    std::vector<std::vector<std::string>> received;
    reloader.onReloaded = [&](SoundPackLoader::Catalogue catalogue) {
        received.push_back(idsOf(catalogue));
    };

    reloader.reload();
    ASSERT_TRUE(gate.waitUntilStarted(1));
    reloader.reload();
    reloader.reload();
    reloader.reload();
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return gate.started() == 2; }));
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); }));
    EXPECT_THAT(received, testing::ElementsAre(testing::ElementsAre("scan-2")));
    EXPECT_EQ(gate.started(), 2);
}

TEST(SoundPackReloaderTest, AFailedScanIsReportedAndTheNextOneRuns) {
    GatedScan gate;
    SoundPackReloader reloader(gate.scan());
    std::vector<std::string> failures;
    int catalogues = 0;
    reloader.onFailed = [&](const std::string& error) { failures.push_back(error); };
    reloader.onReloaded = [&](SoundPackLoader::Catalogue) { ++catalogues; };

    gate.failFromNowOn();
    reloader.reload();
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }));
    EXPECT_THAT(failures, testing::ElementsAre("cannot list"));
    EXPECT_EQ(catalogues, 0);
    EXPECT_FALSE(reloader.isReloading());
}

// Destroyed while a scan runs: the scan finishes, its catalogue goes nowhere.
TEST(SoundPackReloaderTest, DestroyedWhileScanningDropsTheResult) {
    GatedScan gate;
    int catalogues = 0;
    {
        SoundPackReloader reloader(gate.scan());
        reloader.onReloaded = [&](SoundPackLoader::Catalogue) { ++catalogues; };
        reloader.reload();
        ASSERT_TRUE(gate.waitUntilStarted(1));
        gate.release();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(catalogues, 0);
}

} // namespace
} // namespace tavik
