// SPDX-License-Identifier: GPL-3.0-or-later
// Community packs from anywhere, through the whole import: a zip archive when the input
// starts as one, otherwise the config.json of a pack folder that holds a few audio files
// (so that names and "sound" patterns can find real files). An import either succeeds or
// fails with its own log line; within its bounds in time and memory, and it never leaves
// a working folder or a half-built pack behind.
#include "PackImport.h"
#include "ScratchFolder.h"
#include "platform/Log.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <string_view>
#include <system_error>
#include <vector>

namespace {
namespace fs = std::filesystem;

void check(bool holds) {
    if (!holds)
        std::abort();
}

// A short click, mono at 8 kHz: the smallest sound an import accepts.
void writeClick(const fs::path& path) {
    fs::create_directories(path.parent_path());
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    check(file != nullptr);
    std::vector<float> samples(400, 0.0f);
    for (std::size_t i = 0; i < 40; ++i)
        samples[i] = (i % 2 ? 0.5f : -0.5f) * static_cast<float>(40 - i) / 40;
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

struct Setup {
    tavik::fuzz::ScratchFolder scratch{"tavik-fuzz-community"};
    fs::path source = scratch.path() / "source";
    fs::path archive = scratch.path() / "pack.zip";
    fs::path packs = scratch.path() / "data" / "tavik" / "SoundPacks";

    Setup() {
        tavik::setLogSink([](std::string_view) {});
        check(qputenv("XDG_DATA_HOME",
                      QByteArray::fromStdString((scratch.path() / "data").string())));
        for (const char* name : {"a.wav", "k0.wav", "k1.wav", "k2.wav", "sub/b.wav"})
            writeClick(source / name);
    }
};

bool isArchive(std::string_view input) {
    return input.starts_with(std::string_view("PK\x03\x04", 4)) ||
           input.starts_with(std::string_view("PK\x05\x06", 4));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Setup setup;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path target = isArchive(input) ? setup.archive : setup.source / "config.json";
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(input.size()));

    // Small bounds keep every run fast; the rules are the same as the tool's.
    tavik::PackImportOptions options;
    options.folderName = "fuzzed";
    options.replaceExisting = true;
    options.bounds.maxArchiveMembers = 64;
    options.bounds.maxFileBytes = 256 * 1024;
    options.bounds.maxTotalBytes = 1024 * 1024;
    options.bounds.maxDocumentBytes = 256 * 1024;
    options.bounds.maxAudioSeconds = 5;
    const int status =
        tavik::importSoundPack(isArchive(input) ? setup.archive : setup.source, options);
    check(status == 0 || status == 1);

    // Only the imported pack may be there, never a working folder.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(setup.packs, error))
        check(entry.path().filename() == "fuzzed" && status == 0);
    fs::remove_all(setup.packs / "fuzzed", error);
    return 0;
}
