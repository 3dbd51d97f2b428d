// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackImport.h"

#include "CommunityPackConverter.h"
#include "ComposedName.h"
#include "ImportInterruption.h"
#include "PackCheck.h"
#include "ScanCodeSampleFolder.h"
#include "ZipArchiveExtractor.h"
#include "models/JsonDepth.h"
#include "platform/AudioFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/StagingFolder.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <stdio.h>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;

namespace {
using nlohmann::json;

constexpr std::size_t kMaxErrorBytes = 1000;

// Names from the pack, escaped for the log; a hostile document may hold thousands.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (text.size() > kMaxErrorBytes)
            return text + ", …";
        text += (text.empty() ? "" : ", ") + logText(item);
    }
    return text;
}

// The folder name becomes the pack's identifier, which documents store as text; a
// hidden one would never be listed.
void checkFolderName(const std::string& name) {
    if (!isValidUtf8(name))
        throw std::runtime_error("the folder name " + name +
                                 " is not valid UTF-8 text; choose another with --name");
    if (name.empty() || name.size() > 255 || name.starts_with('.') ||
        name.find('/') != std::string::npos)
        throw std::runtime_error("\"" + name +
                                 "\" cannot name a pack folder; choose another with --name");
}

// A relative name without ".." that resolves, links followed, to a regular file inside
// `root` (which is canonical). Special files and links leading out never qualify.
bool isFileInside(const fs::path& root, const std::string& name, int maxDepth) {
    const fs::path path(name);
    if (name.empty() || path.is_absolute() || path.has_root_name())
        return false;
    int depth = 0;
    for (const auto& part : path) {
        if (part == ".." || ++depth > maxDepth)
            return false;
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(root / path, error);
    if (error || !fs::is_regular_file(resolved, error))
        return false;
    const fs::path relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The whole regular file, refused when it holds more than `maxBytes`.
std::string readBounded(const fs::path& path, std::uint64_t maxBytes) {
    BoundedFile::Failure failure;
    auto contents = BoundedFile::read(path, maxBytes, failure);
    if (!contents)
        throw std::runtime_error("cannot read " + path.filename().string() + ": " + failure.reason);
    return std::move(*contents);
}

json parseDocument(const std::string& text, int maxDepth) {
    if (!JsonDepth::within(text, static_cast<std::size_t>(maxDepth)))
        throw std::runtime_error("config.json nests deeper than " + std::to_string(maxDepth) +
                                 " levels");
    try {
        return json::parse(text);
    } catch (const json::exception& error) {
        throw std::runtime_error(std::string("config.json is not valid JSON: ") + error.what());
    }
}

// A pack archive holds the pack at its top or inside its one top folder.
fs::path findPackRoot(const fs::path& unpacked) {
    if (fs::exists(unpacked / "config.json"))
        return unpacked;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != "__MACOSX" && !name.starts_with('.'))
            folders.push_back(entry.path());
    }
    if (folders.size() == 1 && fs::exists(folders.front() / "config.json"))
        return folders.front();
    throw std::runtime_error("the archive has no config.json at its top or in its one top folder");
}

std::set<std::string> audioFilesOf(const SoundPackConfig& config) {
    if (config.keyDefineType == "single")
        return {*config.audioFile};
    std::set<std::string> names;
    for (const auto& [key, definition] : config.definitions) {
        if (const auto* multi = definition.asMulti())
            names.insert(multi->filename);
    }
    return names;
}

// Opens the copy as the preparation will and holds it to the bounds on its format.
void checkAudio(const fs::path& path, const std::string& name, const ImportBounds& bounds) {
    std::optional<AudioFile> file;
    try {
        file.emplace(path);
    } catch (const AudioFileError& error) {
        throw std::runtime_error(
            name + " is not in an audio format this system reads (WAV, FLAC, Ogg Vorbis, " +
            "Opus, MP3 and other types libsndfile knows); convert it to FLAC and import again (" +
            error.what() + ")");
    }
    const AudioFormat& format = file->processingFormat();
    if (format.channelCount > static_cast<std::uint32_t>(bounds.maxChannels) ||
        format.sampleRate < bounds.minSampleRate || format.sampleRate > bounds.maxSampleRate)
        throw std::runtime_error(name + " has " + std::to_string(format.channelCount) +
                                 " channels at " + logNumber(format.sampleRate) +
                                 " Hz, outside what a key sound may have");
    if (static_cast<double>(file->length()) / format.sampleRate > bounds.maxAudioSeconds)
        throw std::runtime_error(name + " is longer than " + logNumber(bounds.maxAudioSeconds) +
                                 " seconds");
}

void copyAudioFiles(const SoundPackConfig& config, const fs::path& root, const fs::path& staged,
                    const ImportBounds& bounds) {
    std::uint64_t total = 0;
    for (const auto& name : audioFilesOf(config)) {
        ImportInterruption::check();
        const std::string contents = readBounded(root / name, bounds.maxFileBytes);
        total += contents.size();
        if (total > bounds.maxTotalBytes)
            throw std::runtime_error("the pack's audio is larger than " +
                                     std::to_string(bounds.maxTotalBytes) + " bytes");
        const fs::path target = staged / name;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
        if (fs::file_size(target) != contents.size())
            throw std::runtime_error("cannot write " + target.string());
        checkAudio(target, name, bounds);
    }
}

void writeDocument(const SoundPackConfig& config, const fs::path& staged) {
    std::ofstream stream(staged / "config.json", std::ios::binary);
    stream << config.toJson().dump(2) << '\n';
    if (!stream.flush())
        throw std::runtime_error("cannot write config.json");
}

void logReport(const CommunityPackConversion& conversion, std::size_t files) {
    const auto& report = conversion.report;
    logLine("📋 Import report:");
    logLine("   Kept: " + std::to_string(conversion.config.definitions.size()) +
            " key definitions, " + std::to_string(files) + " audio files");
    if (report.releaseSounds > 0)
        logLine("   Release sounds (\"-up\"): " + std::to_string(report.releaseSounds));
    if (!report.filledIn.empty())
        logLine("   Taken from the folder name: " + joined(report.filledIn));
    if (report.patternKeys > 0)
        logLine("   Pattern " + logText(report.pattern) + ": " +
                std::to_string(report.patternKeys) + " keys without an entry share " +
                std::to_string(report.patternFiles) + " files");
    logLine("   Dropped: " + std::to_string(report.nullDefinitions) + " null definitions, " +
            std::to_string(report.unusableDefinitions) + " unusable definitions");
    if (!report.droppedMembers.empty())
        logLine("   Dropped members: " + joined(report.droppedMembers));
    if (!report.missingFiles.empty())
        logLine("   ⚠️ Not in the pack, keys dropped: " + joined(report.missingFiles));
}

bool occupied(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Swaps the staged pack and the existing folder in one step, so that a running Tavik
// watching the folder never finds the pack missing. False when the file system cannot.
bool exchange(const fs::path& staged, const fs::path& destination) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS)
        return false;
    throw fs::filesystem_error("cannot replace the pack", staged, destination,
                               std::error_code(errno, std::generic_category()));
}

// Swaps the staged pack in; an existing folder goes to `work` and is removed with it.
void moveIntoPlace(const fs::path& staged, const fs::path& destination, const fs::path& work,
                   bool replaceExisting) {
    const bool replacing = occupied(destination);
    if (replacing && !replaceExisting)
        throw std::runtime_error(destination.string() + " already exists; --force replaces it");
    if (replacing && exchange(staged, destination)) {
        fs::rename(staged, work / "replaced");
        return;
    }
    // Without an exchange the pack is missing between the two renames.
    if (replacing)
        fs::rename(destination, work / "replaced");
    try {
        fs::rename(staged, destination);
    } catch (const fs::filesystem_error&) {
        if (replacing)
            fs::rename(work / "replaced", destination);
        throw;
    }
}

struct Source {
    fs::path root;    // canonical folder holding config.json
    std::string name; // default folder name
};

Source locateSource(const fs::path& source, const fs::path& work, const ImportBounds& bounds) {
    std::error_code error;
    if (fs::is_directory(source, error)) {
        const fs::path root = fs::canonical(source);
        return {root, root.filename().string()};
    }
    if (!fs::is_regular_file(source, error))
        throw std::runtime_error("not a pack folder or a zip archive");
    if (fs::file_size(source) > bounds.maxTotalBytes)
        throw std::runtime_error("the archive is larger than " +
                                 std::to_string(bounds.maxTotalBytes) + " bytes");
    const fs::path unpacked = work / "unpacked";
    fs::create_directory(unpacked);
    ZipArchiveExtractor::extract(source, unpacked, bounds);
    return {fs::canonical(findPackRoot(unpacked)), source.stem().string()};
}

// Checks the staged pack as the application will read it, then moves it into place.
void finishImport(const SoundPackConfig& config, const fs::path& staged,
                  const fs::path& destination, const fs::path& work,
                  const PackImportOptions& options) {
    writeDocument(config, staged);
    const std::string folderName = destination.filename().string();
    ImportInterruption::check();
    const auto prepared = loadAndPrepareSoundPack(staged, folderName);
    ImportInterruption::check();
    if (!prepared)
        throw std::runtime_error("the converted pack does not load");
    if (*prepared == 0)
        throw std::runtime_error("no key of the converted pack has a sound");
    moveIntoPlace(staged, destination, work, options.replaceExisting);
    logLine("✅ Imported sound pack: " + logText(config.name) + " (" + logText(folderName) +
            ") into " + logText(destination.string()));
}

void logSampleReport(const ScanCodeSamples& samples) {
    const auto releases = std::ranges::count_if(
        samples.keys, [](const ScanCodeSamples::Key& key) { return key.release.has_value(); });
    std::vector<std::string> withoutRelease;
    for (const auto& key : samples.keys) {
        if (!key.release)
            withoutRelease.push_back(key.press);
    }
    logLine("📋 Import report (recorded samples by key code):");
    logLine("   Kept: " + std::to_string(samples.keys.size()) + " keys, " +
            std::to_string(releases) + " with a release sound");
    if (!withoutRelease.empty())
        logLine("   ⚠️ No release sound for: " + joined(withoutRelease));
    if (!samples.releasesOnly.empty())
        logLine("   Left out, a release without its press: " + joined(samples.releasesOnly));
    if (!samples.unknownCodes.empty())
        logLine("   Left out, no key of this system: " + joined(samples.unknownCodes));
    if (!samples.notSamples.empty())
        logLine("   Left out, not a key sample: " + joined(samples.notSamples));
}

// A folder of recordings named by key code becomes a pack with release sounds.
void importSampleFolder(const fs::path& root, const fs::path& destination, const fs::path& work,
                        const PackImportOptions& options) {
    const auto samples = ScanCodeSampleFolder::scan(
        ScanCodeSampleFolder::fileNamesIn(root, options.bounds.maxArchiveMembers));
    logSampleReport(samples);
    if (samples.keys.empty())
        throw std::runtime_error("no sample names a key of this system");
    const fs::path staged = work / "pack";
    fs::create_directory(staged);
    const SoundPackConfig config = ScanCodeSampleFolder::writePack(
        samples, root, staged, destination.filename().string(), options.bounds);
    finishImport(config, staged, destination, work, options);
}

void importInto(const fs::path& source, const PackImportOptions& options,
                const fs::path& packsFolder, const fs::path& work) {
    const ImportBounds& bounds = options.bounds;
    const Source located = locateSource(source, work, bounds);
    const std::string folderName = options.folderName.value_or(located.name);
    checkFolderName(folderName);
    const fs::path destination = packsFolder / folderName;
    if (occupied(destination) && !options.replaceExisting)
        throw std::runtime_error(destination.string() + " already exists; --force replaces it");
    if (ScanCodeSampleFolder::isSampleFolder(located.root)) {
        importSampleFolder(located.root, destination, work, options);
        return;
    }

    const auto isPackFile = [&](const std::string& name) {
        return isFileInside(located.root, name, bounds.maxPathDepth);
    };
    if (!isPackFile("config.json"))
        throw std::runtime_error("no config.json in the pack folder");
    const json document =
        parseDocument(readBounded(located.root / "config.json", bounds.maxDocumentBytes),
                      bounds.maxDocumentDepth);
    const auto conversion = CommunityPackConverter::convert(document, folderName, isPackFile);
    logReport(conversion, audioFilesOf(conversion.config).size());

    const fs::path staged = work / "pack";
    fs::create_directory(staged);
    copyAudioFiles(conversion.config, located.root, staged, bounds);
    finishImport(conversion.config, staged, destination, work, options);
}
} // namespace

std::optional<fs::path> userSoundPacksFolder() {
    const auto dataHome = XdgDirectories::dataHome();
    if (!dataHome)
        return std::nullopt;
    return *dataHome / "tavik" / "SoundPacks";
}

int importSoundPack(const fs::path& source, const PackImportOptions& options) {
    const ImportInterruption interruption;
    logLine("🔄 Importing sound pack from " + logText(source.string()) + "...");
    try {
        const auto userFolder = userSoundPacksFolder();
        if (!userFolder)
            throw std::runtime_error("there is no home directory to import into; set HOME or "
                                     "XDG_DATA_HOME to an absolute path");
        const fs::path& packsFolder = *userFolder;
        fs::create_directories(packsFolder);
        StagingFolder::removeStale(packsFolder);
        const StagingFolder work(packsFolder);
        importInto(source, options, packsFolder, work.path());
        return 0;
    } catch (const ImportInterrupted& interrupted) {
        logLine("❌ Import of sound pack from " + logText(source.string()) + " " +
                interrupted.what() + "; nothing was imported");
        return 128 + interrupted.signal();
    } catch (const std::exception& failure) {
        logLine("❌ Failed to import sound pack from " + logText(source.string()) + ": " +
                logText(failure.what(), kMaxErrorBytes));
        // A signal that came while the failing step ran still ends the process.
        const int signal = ImportInterruption::received();
        return signal ? 128 + signal : 1;
    }
}

} // namespace tavik
