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
        logLine("❌ Not a sound pack folder: " + directory.string());
        return 1;
    }
    const auto folder = fs::weakly_canonical(directory, error);
    const std::string identifier = (error ? directory : folder).filename().string();

    SoundPackLoader loader;
    SoundPack pack;
    try {
        pack = loader.loadSoundPackAt(error ? directory : folder, identifier);
    } catch (const std::exception& failure) {
        logLine("❌ Failed to load sound pack " + logText(identifier) + ": " +
                logText(failure.what(), kMaxErrorBytes));
        return 1;
    }
    logLine("✅ Loaded sound pack: " + logText(pack.config.name) + " (" + logText(identifier) + ")");

    const bool singleFile = pack.config.keyDefineType == "single";
    std::size_t usable = 0;
    for (const auto& [key, definition] : pack.config.definitions) {
        if (const auto* single = definition.asSingle())
            usable += singleFile && single->durationMs > 0;
        else if (const auto* multi = definition.asMulti())
            usable += !singleFile && pack.audioFilesMap.contains(multi->filename);
    }
    logLine(std::string("   Layout: ") + (singleFile ? "single file" : "one file per key"));
    logLine("   Keys defined: " + std::to_string(pack.config.definitions.size()) +
            ", with a usable sound: " + std::to_string(usable));

    // The same preparation the application runs when the pack is chosen, in the format
    // of a typical output (48 kHz stereo); it logs its own summary.
    try {
        if (KeySoundPreparation::prepare(pack, OfflineAudioBackend::defaultFormat).empty()) {
            logLine("❌ No key sound of " + logText(identifier) + " could be prepared");
            return 1;
        }
    } catch (const std::exception& failure) {
        logLine("❌ Failed to prepare sound pack " + logText(identifier) + ": " +
                logText(failure.what(), kMaxErrorBytes));
        return 1;
    }
    return 0;
}

} // namespace tavik
