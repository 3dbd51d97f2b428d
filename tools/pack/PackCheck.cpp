// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackCheck.h"

#include "platform/Log.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/KeySoundPreparation.h"
#include "services/SoundPackLoader.h"

#include <exception>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;
namespace {
constexpr std::size_t kMaxErrorBytes = 1000;
}

int checkSoundPack(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        logLine("❌ Not a sound pack folder: " + logText(directory.string()));
        return 1;
    }
    const auto folder = fs::weakly_canonical(directory, error);
    const fs::path resolved = error ? directory : folder;
    const std::string identifier = resolved.filename().string();
    const auto prepared = loadAndPrepareSoundPack(resolved, identifier);
    if (!prepared)
        return 1;
    if (*prepared == 0) {
        logLine("❌ No key sound of " + logText(identifier) + " could be prepared");
        return 1;
    }
    return 0;
}

std::optional<std::size_t> loadAndPrepareSoundPack(const fs::path& directory,
                                                   const std::string& identifier) {
    SoundPackLoader loader;
    SoundPack pack;
    try {
        pack = loader.loadSoundPackAt(directory, identifier);
    } catch (const std::exception& failure) {
        logLine("❌ Failed to load sound pack " + logText(identifier) + ": " +
                logText(failure.what(), kMaxErrorBytes));
        return std::nullopt;
    }
    logLine("✅ Loaded sound pack: " + logText(pack.config.name) + " (" + logText(identifier) + ")");

    const bool singleFile = pack.config.keyDefineType == "single";
    // Presses and release sounds ("<code>-up"): how many are defined, how many usable.
    std::size_t defined[2] = {0, 0};
    std::size_t usable[2] = {0, 0};
    for (const auto& [key, definition] : pack.config.definitions) {
        const int kind = isReleaseKey(key) ? 1 : 0;
        ++defined[kind];
        if (const auto* single = definition.asSingle())
            usable[kind] += singleFile && single->durationMs > 0;
        else if (const auto* multi = definition.asMulti())
            usable[kind] += !singleFile && pack.audioFilesMap.contains(multi->filename);
    }
    logLine(std::string("   Layout: ") + (singleFile ? "single file" : "one file per key"));
    logLine("   Keys defined: " + std::to_string(defined[0]) +
            ", with a usable sound: " + std::to_string(usable[0]));
    if (defined[1] > 0)
        logLine("   Release sounds defined: " + std::to_string(defined[1]) +
                ", with a usable sound: " + std::to_string(usable[1]));

    // The same preparation the application runs when the pack is chosen, in the format
    // of a typical output (48 kHz stereo); it logs its own summary.
    try {
        return KeySoundPreparation::prepare(pack, OfflineAudioBackend::defaultFormat).size();
    } catch (const std::exception& failure) {
        logLine("❌ Failed to prepare sound pack " + logText(identifier) + ": " +
                logText(failure.what(), kMaxErrorBytes));
        return std::nullopt;
    }
}

} // namespace tavik
