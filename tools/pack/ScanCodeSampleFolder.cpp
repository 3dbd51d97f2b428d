// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScanCodeSampleFolder.h"

#include "KeyVoices.h"
#include "models/KeyCodeTable.h"
#include "platform/AudioFile.h"
#include "platform/EvdevKeyCodeTable.h"
#include "platform/Log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <sndfile.h>
#include <stdexcept>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;

namespace {

// Half the level difference between the two channels of a key at either edge.
constexpr double kEdgeLevelDifferenceDb = 5;

struct SampleName {
    int code;
    bool isRelease;
};

// "<hex>-0.wav" or "<hex>-1.wav", the extension in any case; at most four hex digits.
std::optional<SampleName> parseSampleName(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 4 || name.size() != dash + 6)
        return std::nullopt;
    const std::string_view rest = name.substr(dash + 1);
    if ((rest[0] != '0' && rest[0] != '1') || rest[1] != '.')
        return std::nullopt;
    std::string extension(rest.substr(2));
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "wav")
        return std::nullopt;
    int code = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, code, 16);
    if (error != std::errc() || end != name.data() + dash)
        return std::nullopt;
    return SampleName{code, rest[0] == '1'};
}

std::optional<std::string> identifierForCode(int code) {
    const auto macKeyCode = EvdevKeyCodeTable::macKeyCodeForEvdevCode(code);
    if (!macKeyCode)
        return std::nullopt;
    const auto identifier = KeyCodeTable::identifierForMacKeyCode(*macKeyCode);
    return identifier ? std::optional<std::string>(*identifier) : std::nullopt;
}

// The mono recording, held to the bounds before it is decoded: at most `maxFrames`.
std::vector<float> readMono(const fs::path& path, const std::string& name,
                            const ImportBounds& bounds, std::uint64_t maxFrames, int& sampleRate) {
    std::error_code error;
    const auto bytes = fs::file_size(path, error);
    if (error || bytes > bounds.maxFileBytes)
        throw std::runtime_error(name + " is larger than " + std::to_string(bounds.maxFileBytes) +
                                 " bytes or cannot be read");
    AudioFile file(path);
    const AudioFormat& format = file.processingFormat();
    if (format.channelCount != 1)
        throw std::runtime_error(name + " has " + std::to_string(format.channelCount) +
                                 " channels; the samples of this layout are mono");
    if (format.sampleRate < bounds.minSampleRate || format.sampleRate > bounds.maxSampleRate ||
        static_cast<double>(file.length()) / format.sampleRate > bounds.maxAudioSeconds)
        throw std::runtime_error(name + " is not a key sound: " + logNumber(format.sampleRate) +
                                 " Hz, " + std::to_string(file.length()) + " frames");
    if (static_cast<std::uint64_t>(file.length()) > maxFrames)
        throw std::runtime_error("the pack's audio is larger than " +
                                 std::to_string(bounds.maxTotalBytes) + " bytes");
    AudioBuffer buffer(format, static_cast<std::uint32_t>(file.length()));
    file.read(0, static_cast<std::uint32_t>(file.length()), buffer);
    sampleRate = static_cast<int>(format.sampleRate);
    return {buffer.channel(0), buffer.channel(0) + buffer.frameLength()};
}

void writeStereo(const fs::path& path, const std::vector<float>& mono, int sampleRate,
                 std::pair<float, float> gains) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::unique_ptr<SNDFILE, decltype(&sf_close)> file(
        sf_open(path.c_str(), SFM_WRITE, &info), &sf_close);
    if (!file)
        throw std::runtime_error("cannot create " + path.string() + ": " + sf_strerror(nullptr));
    // libsndfile clips what the gain lifts over full scale.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> frames(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        frames[2 * i] = mono[i] * gains.first;
        frames[2 * i + 1] = mono[i] * gains.second;
    }
    const auto count = static_cast<sf_count_t>(mono.size());
    if (sf_writef_float(file.get(), frames.data(), count) != count)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(file.get()));
}

} // namespace

bool ScanCodeSampleFolder::isSampleFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::exists(folder / "config.json", error))
        return false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto sample = parseSampleName(it->path().filename().string());
        if (sample && !sample->isRelease)
            return true;
    }
    return false;
}

std::vector<std::string> ScanCodeSampleFolder::fileNamesIn(const fs::path& folder,
                                                           std::size_t maxEntries) {
    const fs::path root = fs::canonical(folder);
    std::vector<std::string> names;
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (++entries > maxEntries)
            throw std::runtime_error("the folder holds more than " + std::to_string(maxEntries) +
                                     " files");
        // Regular files of the folder itself: a link is followed only to a file beside it.
        std::error_code error;
        const fs::path resolved = fs::canonical(entry.path(), error);
        if (!error && resolved.parent_path() == root && fs::is_regular_file(resolved, error))
            names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

ScanCodeSamples ScanCodeSampleFolder::scan(const std::vector<std::string>& fileNames) {
    ScanCodeSamples samples;
    struct Pair {
        std::string identifier;
        std::optional<std::string> press, release;
    };
    std::map<int, Pair> byCode;
    for (const auto& name : fileNames) {
        const auto sample = parseSampleName(name);
        if (!sample) {
            samples.notSamples.push_back(name);
            continue;
        }
        const auto identifier = identifierForCode(sample->code);
        if (!identifier) {
            samples.unknownCodes.push_back(name);
            continue;
        }
        Pair& pair = byCode[sample->code];
        pair.identifier = *identifier;
        (sample->isRelease ? pair.release : pair.press) = name;
    }
    for (auto& [code, pair] : byCode) {
        if (pair.press)
            samples.keys.push_back({pair.identifier, *pair.press, pair.release});
        else
            samples.releasesOnly.push_back(*pair.release);
    }
    return samples;
}

std::pair<float, float> ScanCodeSampleFolder::placement(std::string_view identifier) {
    const double x = packgen::keyPlaceFor(identifier).x;
    const double halfDifferenceDb = (2 * x - 1) * kEdgeLevelDifferenceDb / 2;
    return {static_cast<float>(std::pow(10.0, -halfDifferenceDb / 20)),
            static_cast<float>(std::pow(10.0, halfDifferenceDb / 20))};
}

SoundPackConfig ScanCodeSampleFolder::writePack(const ScanCodeSamples& samples,
                                                const fs::path& folder, const fs::path& staged,
                                                const std::string& packName,
                                                const ImportBounds& bounds) {
    SoundPackConfig config;
    config.id = packName;
    config.name = packName;
    config.keyDefineType = "multi";
    config.tags = std::vector<std::string>{"recorded"};
    std::uint64_t total = 0;
    const auto convert = [&](const std::string& source, const std::string& identifier,
                             const std::string& key) {
        // Each frame becomes two 16-bit samples.
        constexpr std::uint64_t bytesPerFrame = 2 * sizeof(std::int16_t);
        int rate = 0;
        const auto mono = readMono(folder / source, source, bounds,
                                   (bounds.maxTotalBytes - total) / bytesPerFrame, rate);
        total += mono.size() * bytesPerFrame;
        const std::string target = key + ".wav";
        writeStereo(staged / target, mono, rate, placement(identifier));
        config.definitions.emplace(key, KeyDefinition::multi(target));
    };
    for (const auto& key : samples.keys) {
        convert(key.press, key.identifier, key.identifier);
        if (key.release)
            convert(*key.release, key.identifier, key.identifier + std::string(kReleaseKeySuffix));
    }
    return config;
}

} // namespace tavik
