// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <stdexcept>

namespace tavik::packgen {
namespace fs = std::filesystem;

namespace {

short toPcm16(float sample) {
    return static_cast<short>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

// Interleaved frames: left, right, left, right...
std::vector<short> toPcm16(const StereoSound& sound) {
    std::vector<short> pcm;
    pcm.reserve(2 * sound.frames());
    for (std::size_t i = 0; i < sound.frames(); ++i) {
        pcm.push_back(toPcm16(sound.left[i]));
        pcm.push_back(toPcm16(sound.right[i]));
    }
    return pcm;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary);
    stream << text;
    if (!stream.flush())
        throw std::runtime_error("Cannot write " + path.string());
}

} // namespace

void writeFlac(const fs::path& path, const StereoSound& sound) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const std::unique_ptr<SNDFILE, decltype(&sf_close)> file(
        sf_open(path.c_str(), SFM_WRITE, &info), &sf_close);
    if (!file)
        throw std::runtime_error("Cannot create " + path.string() + ": " + sf_strerror(nullptr));
    double compression = 1.0; // the smallest files; decoding costs the same
    sf_command(file.get(), SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    const std::vector<short> pcm = toPcm16(sound);
    const auto frames = static_cast<sf_count_t>(sound.frames());
    if (sf_writef_short(file.get(), pcm.data(), frames) != frames)
        throw std::runtime_error("Cannot write " + path.string() + ": " + sf_strerror(file.get()));
}

void writePack(const RenderedPack& pack, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [filename, sound] : pack.audioFiles)
        writeFlac(folder / filename, sound);
    writeText(folder / "config.json", pack.config.toJson().dump(2) + "\n");
}

void writeBuiltInPacks(const fs::path& packsFolder) {
    // Each pack on its own thread: they share nothing, and every pack's bytes depend only
    // on its recipe, so the order they finish in changes nothing.
    std::vector<std::future<void>> packs;
    for (const PackRecipe& recipe : builtInPacks()) {
        packs.push_back(std::async(std::launch::async, [&recipe, &packsFolder] {
            writePack(renderPack(recipe), packsFolder / recipe.folder);
        }));
    }
    for (std::future<void>& pack : packs)
        pack.get(); // rethrows what a pack threw
}

} // namespace tavik::packgen
