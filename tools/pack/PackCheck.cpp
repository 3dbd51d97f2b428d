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

int checkSoundPack(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        logLine("❌ Not a sound pack folder: " + directory.string());
        return 1;
    }
    const auto folder = fs::weakly_canonical(directory, error);
    const fs::path resolved = error ? directory : folder;
    return loadAndPrepareSoundPack(resolved, resolved.filename().string()) ? 0 : 1;
}

std::optional<std::size_t> loadAndPrepareSoundPack(const fs::path& directory,
                                                   const std::string& identifier) {
    SoundPackLoader loader;
    SoundPack pack;
    try {
        pack = loader.loadSoundPackAt(directory, identifier);
    } catch (const std::exception& failure) {
        logLine("❌ Failed to load sound pack " + identifier + ": " + failure.what());
        return std::nullopt;
    }
    logLine("✅ Loaded sound pack: " + pack.config.name + " (" + identifier + ")");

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
        return KeySoundPreparation::prepare(pack, OfflineAudioBackend::defaultFormat).size();
    } catch (const std::exception& failure) {
        logLine("❌ Failed to prepare sound pack " + identifier + ": " + failure.what());
        return std::nullopt;
    }
}

} // namespace tavik
