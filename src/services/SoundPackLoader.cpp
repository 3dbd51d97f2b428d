// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackLoader.h"

#include "models/KeyCodeTable.h"
#include "models/SoundPackError.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"
#include "platform/XdgDirectories.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;

namespace {
constexpr const char* kPacksFolder = "SoundPacks";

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

fs::path canonicalOrAsIs(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

// The pack folders directly inside `folder`, hidden ones left out, in name order; none
// when `folder` does not exist. Throws when it exists but cannot be listed.
std::vector<fs::path> packFoldersIn(const fs::path& folder) {
    std::vector<fs::path> entries;
    if (!pathExists(folder))
        return entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        if (!entry.path().filename().string().starts_with(".") && entry.is_directory(error))
            entries.push_back(entry.path());
    }
    std::ranges::sort(entries);
    return entries;
}

// Only keys that a keyboard can send are ever played.
bool isKeyboardKey(std::string_view identifier) {
    static const std::set<std::string_view> identifiers = [] {
        std::set<std::string_view> all;
        for (const auto& entry : KeyCodeTable::entries())
            all.insert(entry.identifier);
        return all;
    }();
    // A release member ("30-up") belongs to the key it releases.
    if (isReleaseKey(identifier))
        identifier.remove_suffix(kReleaseKeySuffix.size());
    return identifiers.contains(identifier);
}

// Pack documents are a few kilobytes; the bound keeps a hostile one from filling memory.
constexpr std::uint64_t kMaxConfigBytes = std::uint64_t{4} * 1024 * 1024;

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
    if (auto catalogue = scanSoundPacks())
        loadedSoundPacks = std::move(*catalogue);
}

std::optional<SoundPackLoader::Catalogue> SoundPackLoader::scanSoundPacks() {
    const auto resources = ResourceLocator::directory();
    if (!resources) {
        logLine("⚠️ Cannot find resource URL");
        return std::nullopt;
    }
    const fs::path packsFolder = *resources / kPacksFolder;
    if (!pathExists(packsFolder)) {
        logLine("⚠️ SoundPacks directory not found at: " + logText(packsFolder.string()));
        return std::nullopt;
    }

    // Every folder is listed before the catalogue is replaced, so an unlistable built-in
    // folder leaves the previous catalogue in place.
    std::vector<fs::path> entries;
    try {
        entries = packFoldersIn(packsFolder);
    } catch (const fs::filesystem_error& error) {
        logLine("❌ Error scanning SoundPacks directory: " +
                logText(error.what(), kMaxLogErrorBytes));
        throw;
    }
    for (const auto& folder : userSoundPackFolders()) {
        try {
            std::ranges::move(packFoldersIn(folder), std::back_inserter(entries));
        } catch (const fs::filesystem_error& error) {
            logLine("⚠️ Cannot read sound packs in " + logText(folder.string()) + ": " +
                    logText(error.what(), kMaxLogErrorBytes));
        }
    }

    Catalogue catalogue;
    std::set<std::string> takenNames;
    int successes = 0;
    int failures = 0;
    for (const auto& entry : entries) {
        const std::string identifier = entry.filename().string();
        if (!takenNames.insert(identifier).second) {
            logLine("⚠️ Skipped sound pack " + logText(identifier) + " in " +
                    logText(entry.parent_path().string()) + ": the name is already taken");
            continue;
        }
        try {
            const SoundPack& pack =
                catalogue.insert_or_assign(identifier, readPack(entry, identifier)).first->second;
            logLine("✅ Loaded sound pack: " + logText(pack.config.name) + " (" +
                    logText(identifier) + ")");
            ++successes;
        } catch (const std::exception& error) {
            logLine("❌ Failed to load sound pack " + logText(identifier) + ": " +
                    logText(error.what(), kMaxLogErrorBytes));
            ++failures;
        }
    }

    logLine("\n📊 Sound Pack Loading Summary:");
    logLine("   ✅ Successfully loaded: " + std::to_string(successes));
    logLine("   ❌ Failed to load: " + std::to_string(failures));
    logLine("   📦 Total available: " + std::to_string(catalogue.size()));
    return catalogue;
}

std::vector<fs::path> SoundPackLoader::userSoundPackFolders() {
    // An installed program's own folder is also under a data directory: once is enough.
    std::set<fs::path> seen;
    if (const auto resources = ResourceLocator::directory())
        seen.insert(canonicalOrAsIs(*resources / kPacksFolder));
    std::vector<fs::path> bases;
    if (const auto dataHome = XdgDirectories::dataHome())
        bases.push_back(*dataHome);
    std::ranges::copy(XdgDirectories::dataDirs(), std::back_inserter(bases));
    std::vector<fs::path> folders;
    for (const auto& base : bases) {
        const fs::path folder = base / "tavik" / kPacksFolder;
        if (seen.insert(canonicalOrAsIs(folder)).second)
            folders.push_back(folder);
    }
    return folders;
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
    std::vector<fs::path> folders = {*resources / kPacksFolder};
    std::ranges::copy(userSoundPackFolders(), std::back_inserter(folders));
    for (const auto& folder : folders) {
        std::error_code error;
        if (fs::is_directory(folder / component, error))
            return folder / component;
    }
    return std::nullopt;
}

SoundPack SoundPackLoader::loadFromDirectory(const fs::path& directory, const std::string& id) {
    SoundPack pack = readPack(directory, id);
    loadedSoundPacks.insert_or_assign(id, pack);
    return pack;
}

SoundPack SoundPackLoader::readPack(const fs::path& directory, const std::string& id) {
    const fs::path configPath = directory / "config.json";
    std::error_code error;
    if (!fs::exists(configPath, error)) {
        // An unreadable folder (no permission, a loop of links) is not a missing file.
        if (error)
            throw std::runtime_error("The file \"" + configPath.string() +
                                     "\" couldn't be read: " + error.message());
        throw SoundPackError::configFileNotFound(configPath.string());
    }
    std::size_t ignored = 0;
    SoundPack pack{SoundPackConfig::decode(readConfigFile(configPath), isKeyboardKey, &ignored),
                   directory,
                   id,
                   {},
                   {}};
    if (ignored > 0)
        logLine("⚠️ Ignored " + std::to_string(ignored) +
                " definitions of key codes that no keyboard sends in " + logText(id));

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
        std::size_t missing = 0;
        for (const auto& filename : filenames) {
            const fs::path path = directory / filename;
            if (isContainedRelativePath(filename) && pathExists(path))
                pack.audioFilesMap.emplace(filename, path);
            else if (++missing <= kMaxMissingFileLines)
                logLine("⚠️ Audio file not found: " + logText(filename) + " in " + logText(id));
        }
        if (missing > kMaxMissingFileLines)
            logLine("⚠️ " + std::to_string(missing - kMaxMissingFileLines) +
                    " more audio files not found in " + logText(id));
    }
    return pack;
}

std::string SoundPackLoader::filesStamp(const SoundPack& pack) {
    std::vector<fs::path> files = {pack.directoryPath, pack.directoryPath / "config.json"};
    if (pack.audioFileURL)
        files.push_back(*pack.audioFileURL);
    for (const auto& [name, path] : pack.audioFilesMap)
        files.push_back(path);
    std::string stamp;
    for (const auto& file : files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0)
            status = {};
        stamp += file.string() + '\0' + std::to_string(status.st_dev) + ':' +
                 std::to_string(status.st_ino) + ':' + std::to_string(status.st_size) + ':' +
                 std::to_string(status.st_mtim.tv_sec) + '.' +
                 std::to_string(status.st_mtim.tv_nsec) + '\n';
    }
    return stamp;
}

} // namespace tavik
