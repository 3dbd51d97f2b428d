// SPDX-License-Identifier: GPL-3.0-or-later
// A per-file pack whose one audio file holds any bytes: preparation decodes what it can
// within its bounds and fails only with the pack's own error types.
#include "ScratchFolder.h"
#include "models/SoundPackError.h"
#include "platform/AudioFile.h"
#include "platform/Log.h"
#include "services/KeySoundPreparation.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

const fs::path& audioFile() {
    static const tavik::fuzz::ScratchFolder folder("tavik-fuzz-pack");
    static const fs::path path = [] {
        tavik::setLogSink([](std::string_view) {});
        return folder.path() / "key.wav";
    }();
    return path;
}

tavik::SoundPack pack() {
    tavik::SoundPack pack;
    pack.config = tavik::SoundPackConfig::decode(
        R"({"id": "f", "name": "F", "key_define_type": "multi",
            "defines": {"30": "key.wav", "31": "key.wav"}})");
    pack.audioFilesMap.emplace("key.wav", audioFile());
    return pack;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tavik::SoundPack fuzzed = pack();
    std::ofstream(audioFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Small bounds keep every run fast; the rules are the same as the program's.
    const tavik::PreparationBounds bounds{2, 8 * 1024 * 1024};
    try {
        (void)tavik::KeySoundPreparation::prepare(fuzzed, {48000, 2}, bounds);
    } catch (const tavik::AudioFileError&) {
    } catch (const tavik::SoundPackError&) {
    }
    return 0;
}
