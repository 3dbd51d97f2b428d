// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackLoader.h"

#include "models/SoundPackError.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"

#include <set>
#include <stdexcept>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;

namespace {
constexpr const char* kPacksFolder = "SoundPacks";
constexpr std::size_t kMaxErrorBytes = 1000;

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A file named by a pack document must stay inside the pack folder: a relative path
// without ".." components. Anything else is treated as a file that is not there.
bool isContainedRelativePath(const std::string& name) {
    if (name.empty())
        return false;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name())
        return false;
    for (const auto& part : path) {
        if (part == "..")
            return false;
    }
    return true;
}

// Pack documents are a few kilobytes; the bound keeps a hostile one from filling memory.
constexpr std::uint64_t kMaxConfigBytes = 4 * 1024 * 1024;

std::string readConfigFile(const fs::path& path) {
    BoundedFile::Failure failure;
    auto contents = BoundedFile::read(path, kMaxConfigBytes, failure);
    if (!contents)
        throw std::runtime_error("The file \"" + path.string() +
                                 "\" couldn't be read: " + failure.reason);
    return std::move(*contents);
}
} // namespace

SoundPackLoader& SoundPackLoader::shared() {
    static SoundPackLoader loader;
    return loader;
}

void SoundPackLoader::loadAllAvailableSoundPacks() {
    const auto resources = ResourceLocator::directory();
    if (!resources) {
        logLine("⚠️ Cannot find resource URL");
        return;
    }
    const fs::path packsFolder = *resources / kPacksFolder;
    if (!pathExists(packsFolder)) {
        logLine("⚠️ SoundPacks directory not found at: " + packsFolder.string());
        return;
    }

    std::vector<fs::path> entries;
    try {
        for (const auto& entry : fs::directory_iterator(packsFolder)) {
            if (!entry.path().filename().string().starts_with("."))
                entries.push_back(entry.path());
        }
    } catch (const fs::filesystem_error& error) {
        logLine(std::string("❌ Error scanning SoundPacks directory: ") + error.what());
        throw;
    }

    int successes = 0;
    int failures = 0;
    for (const auto& entry : entries) {
        std::error_code error;
        if (!fs::is_directory(entry, error))
            continue;
        const std::string identifier = entry.filename().string();
        try {
            const SoundPack pack = loadSoundPack(identifier);
            loadedSoundPacks.insert_or_assign(identifier, pack);
            logLine("✅ Loaded sound pack: " + logText(pack.config.name) + " (" +
                    logText(identifier) + ")");
            ++successes;
        } catch (const std::exception& error) {
            logLine("❌ Failed to load sound pack " + logText(identifier) + ": " +
                    logText(error.what(), kMaxErrorBytes));
            ++failures;
        }
    }

    logLine("\n📊 Sound Pack Loading Summary:");
    logLine("   ✅ Successfully loaded: " + std::to_string(successes));
    logLine("   ❌ Failed to load: " + std::to_string(failures));
    logLine("   📦 Total available: " + std::to_string(loadedSoundPacks.size()));
}

SoundPack SoundPackLoader::loadSoundPack(const std::string& id) {
    if (const auto it = loadedSoundPacks.find(id); it != loadedSoundPacks.end())
        return it->second;
    const auto directory = getSoundPackDirectory(id);
    if (!directory)
        throw SoundPackError::soundPackNotFound(id);
    return loadFromDirectory(*directory, id);
}

SoundPack SoundPackLoader::loadSoundPackAt(const fs::path& directory, const std::string& id) {
    return loadFromDirectory(directory, id);
}

std::optional<fs::path> SoundPackLoader::getSoundPackDirectory(const std::string& id) const {
    const auto slash = id.rfind('/');
    const std::string component = slash == std::string::npos ? id : id.substr(slash + 1);
    if (component.empty() || component == "." || component == "..")
        return std::nullopt;
    const auto resources = ResourceLocator::directory();
    if (!resources)
        return std::nullopt;
    const fs::path candidate = *resources / kPacksFolder / component;
    std::error_code error;
    if (!fs::is_directory(candidate, error))
        return std::nullopt;
    return candidate;
}

SoundPack SoundPackLoader::loadFromDirectory(const fs::path& directory, const std::string& id) {
    const fs::path configPath = directory / "config.json";
    if (!pathExists(configPath))
        throw SoundPackError::configFileNotFound(configPath.string());
    SoundPack pack{SoundPackConfig::decode(readConfigFile(configPath)), directory, id, {}, {}};

    if (pack.config.keyDefineType == "single") {
        if (!pack.config.audioFile)
            throw SoundPackError::audioFileNotFound("No audio file specified in config");
        const fs::path audioPath = directory / *pack.config.audioFile;
        if (!isContainedRelativePath(*pack.config.audioFile) || !pathExists(audioPath))
            throw SoundPackError::audioFileNotFound(audioPath.string());
        pack.audioFileURL = audioPath;
    } else {
        std::set<std::string> filenames;
        for (const auto& [key, definition] : pack.config.definitions) {
            if (const auto* multi = definition.asMulti())
                filenames.insert(multi->filename);
        }
        for (const auto& filename : filenames) {
            const fs::path path = directory / filename;
            if (isContainedRelativePath(filename) && pathExists(path))
                pack.audioFilesMap.emplace(filename, path);
            else
                logLine("⚠️ Audio file not found: " + logText(filename) + " in " + logText(id));
        }
    }

    loadedSoundPacks.insert_or_assign(id, pack);
    return pack;
}

} // namespace tavik
