// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AudioFixtures.h"

#include "services/SoundPackLoader.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <stdexcept>

namespace tavik::test {
namespace fs = std::filesystem;

void writeAudioFile(const fs::path& path, const Signal& signal, FileType type) {
    // libsndfile takes rate, channels and format from info. The switch picks the container and
    // sample encoding for each FileType.
    SF_INFO info{};
    info.samplerate = signal.sampleRate;
    info.channels = signal.channels;
    switch (type) {
    case FileType::wavFloat:
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        break;
    case FileType::flac16:
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        break;
    case FileType::mp3:
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        break;
    }
    // The parent folders are created first, because opening for writing needs the folder to exist.
    fs::create_directories(path.parent_path());
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // The frame count comes from Signal::frames, the interleaved sample count divided by channels.
    sf_writef_float(file, signal.samples.data(), signal.frames());
    sf_close(file);
}

Signal keyClick(int sampleRate, int channels, int frames, int onset, float amplitude,
                float frequency) {
    // The buffer starts zeroed, so every frame before onset stays silent.
    Signal signal{sampleRate, channels, std::vector<float>(std::size_t(frames) * channels)};
    // This is the decay per frame. At 48000 Hz it is 1/480, so the envelope falls to 1/e after 480
    // frames, which is 10 ms.
    const float decay = 1.0f / (0.01f * sampleRate); // about 10 ms
    for (int f = onset; f < frames; ++f) {
        // t counts frames from the onset, so both the sine and the decay start there at phase zero
        // and full amplitude.
        const float t = static_cast<float>(f - onset);
        const float value = amplitude * std::exp(-t * decay) *
                            std::sin(2.0f * 3.14159265f * frequency * t / sampleRate);
        for (int c = 0; c < channels; ++c)
            signal.samples[std::size_t(f) * channels + c] = value;
    }
    return signal;
}

void append(Signal& signal, const Signal& other) {
    // The samples are simply concatenated; nothing checks that rate or channels match.
    signal.samples.insert(signal.samples.end(), other.samples.begin(), other.samples.end());
}

SoundPack writePack(const fs::path& directory, const std::string& config) {
    fs::create_directories(directory);
    // The temporary stream is flushed and closed at the end of this statement, before the loader
    // reads the file.
    std::ofstream(directory / "config.json") << config;
    SoundPackLoader loader;
    return loader.loadSoundPackAt(directory, directory.filename().string());
}

SoundPack writeSingleFilePack(const fs::path& directory, const std::vector<std::string>& keys,
                              const std::vector<Signal>& slices, double sliceMs,
                              double recommendedVolume) {
    // Rate and channels come from the first slice; at(0) throws when slices is empty.
    Signal all{slices.at(0).sampleRate, slices.at(0).channels, {}};
    nlohmann::json defines = nlohmann::json::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        append(all, slices.at(i));
        // Each key gets [start, length] in milliseconds. With sliceMs 100, key 2 gets [200, 100].
        // at(i) throws if there are fewer slices than keys.
        defines[keys[i]] = {sliceMs * static_cast<double>(i), sliceMs};
    }
    // The combined sound is always written as float WAV, whatever the slices were.
    writeAudioFile(directory / "sound.wav", all);
    const nlohmann::json config = {
        {"id", directory.filename().string()},
        {"name", "Test " + directory.filename().string()},
        {"key_define_type", "single"},
        {"sound", "sound.wav"},
        {"options", {{"recommended_volume", recommendedVolume}, {"random_pitch", false}}},
        {"defines", defines}};
    return writePack(directory, config.dump());
}

SoundPack writeMultiFilePack(const fs::path& directory,
                             const std::map<std::string, std::string>& keyToFile,
                             const std::map<std::string, Signal>& files, FileType type) {
    // Every file is written in the same type. keyToFile goes into the config as given, even for
    // names that files does not contain.
    for (const auto& [name, signal] : files)
        writeAudioFile(directory / name, signal, type);
    nlohmann::json defines = nlohmann::json::object();
    for (const auto& [key, file] : keyToFile)
        defines[key] = file;
    const nlohmann::json config = {{"id", directory.filename().string()},
                                   {"name", "Test " + directory.filename().string()},
                                   {"key_define_type", "multi"},
                                   {"defines", defines}};
    return writePack(directory, config.dump());
}

} // namespace tavik::test
