// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that a key press and the audio callback neither allocate nor free. This file
// replaces the global allocation functions of the whole test program with counting
// ones; they count only on a thread that has switched counting on.
#include "platform/offline/OfflineAudioBackend.h"
#include "services/AudioEngine.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gmock/gmock.h>
#include <new>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long releases = 0;

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting)
        ++allocations;
    if (size == 0)
        size = 1;
    void* memory =
        alignment > alignof(std::max_align_t)
            ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
            : std::malloc(size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void release(void* memory) noexcept {
    if (counting && memory)
        ++releases;
    std::free(memory);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tavik {
namespace {

namespace fs = std::filesystem;

struct Counts {
    long allocations;
    long releases;
};

template <typename Work> Counts countAllocations(Work&& work) {
    allocations = releases = 0;
    counting = true;
    work();
    counting = false;
    return {allocations, releases};
}

TEST(AudioEngineAllocationTest, KeyPressesAndTheMixNeitherAllocateNorFree) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    test::LogCapture log;
    std::vector<std::string> keys;
    std::vector<test::Signal> slices;
    for (int i = 0; i < 12; ++i) {
        keys.push_back(std::to_string(30 + i));
        slices.push_back(test::keyClick(48000, 2, 2400, 10, 0.3f));
    }
    const SoundPack pack =
        test::writeSingleFilePack(fs::path(temp.path().toStdString()) / "pack", keys, slices, 50);

    auto offline = std::make_unique<OfflineAudioBackend>();
    OfflineAudioBackend& backend = *offline;
    AudioEngine engine(std::move(offline));
    engine.loadSoundPack(pack);
    engine.playKeySound("999", true); // a missing key allocates once, for its log line
    std::vector<float> output(480 * 2);

    // Sixty presses and releases, more than the voices, with a missing key among them.
    const Counts keyPresses = countAllocations([&] {
        for (int i = 0; i < 60; ++i) {
            engine.playKeySound(keys[i % keys.size()], true);
            engine.playKeySound(keys[i % keys.size()], false);
            engine.playKeySound("999", true);
        }
    });
    EXPECT_EQ(keyPresses.allocations, 0);
    EXPECT_EQ(keyPresses.releases, 0);

    // The audio side applies those commands, cuts voices and mixes ten of them.
    float loudest = 0;
    const Counts mixing = countAllocations([&] {
        for (int block = 0; block < 20; ++block) {
            backend.render(output.data(), 480);
            for (const float sample : output)
                loudest = std::max(loudest, std::fabs(sample));
        }
    });
    EXPECT_EQ(mixing.allocations, 0);
    EXPECT_EQ(mixing.releases, 0);
    EXPECT_GT(loudest, 0.1f);

    // The counter does see allocations: a key missing for the first time logs a line.
    EXPECT_GT(countAllocations([&] { engine.playKeySound("998", true); }).allocations, 0);

    // A replaced pack: the voices still hold its sounds; finishing them on the audio
    // side frees nothing there either.
    engine.playKeySound(keys[0], true);
    engine.loadSoundPack(pack);
    const Counts finishing = countAllocations([&] {
        for (int block = 0; block < 20; ++block)
            backend.render(output.data(), 480);
    });
    EXPECT_EQ(finishing.releases, 0);
    EXPECT_EQ(finishing.allocations, 0);
}

} // namespace
} // namespace tavik
