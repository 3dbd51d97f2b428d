// SPDX-License-Identifier: GPL-3.0-or-later
// A preferences file with any contents: the store reads it (or moves it aside), answers
// every typed read and writes a change back.
#include "ScratchFolder.h"
#include "platform/Log.h"
#include "platform/PreferencesStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

const fs::path& directory() {
    static const tavik::fuzz::ScratchFolder folder("tavik-fuzz-preferences");
    static const fs::path path = [] {
        tavik::setLogSink([](std::string_view) {});
        return folder.path() / "store";
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::remove_all(directory());
    fs::create_directories(directory());
    const fs::path file = directory() / "preferences.json";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    tavik::PreferencesStore store(file);
    for (const char* key : {"volume", "selectedSoundPackID", "launchAtLogin", "globalHotkey"}) {
        (void)store.boolean(key);
        (void)store.lenientBoolean(key);
        (void)store.number(key);
        (void)store.string(key);
        (void)store.stringList(key);
    }
    store.setDouble("volume", 0.5);
    store.flush(); // writes are coalesced off the caller's thread
    tavik::PreferencesStore reread(file);
    // The file is always a regular, readable one here: the change must have been saved.
    if (reread.number("volume") != 0.5)
        std::abort();
    return 0;
}
