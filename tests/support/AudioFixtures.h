// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavik::test {

// Interleaved float samples at a rate, written to disk as a small audio file.
struct Signal {
    int sampleRate = 48000;
    int channels = 1;
    std::vector<float> samples; // interleaved

    int frames() const { return static_cast<int>(samples.size()) / channels; }
};

enum class FileType { wavFloat, flac16, mp3 };

void writeAudioFile(const std::filesystem::path& path, const Signal& signal,
                    FileType type = FileType::wavFloat);

// `frames` frames of silence with a decaying tone burst starting at `onset`: a stand-in
// for a key click. Every channel gets the same samples.
Signal keyClick(int sampleRate, int channels, int frames, int onset, float amplitude,
                float frequency = 2000.0f);

// Appends `other` (same rate and channels) to `signal`.
void append(Signal& signal, const Signal& other);

// Writes "config.json" and loads the pack through the application's loader.
SoundPack writePack(const std::filesystem::path& directory, const std::string& config);

// A single-file pack: "sound.wav" holds `slices` back to back, key i maps to slice i
// under the given identifiers. Every slice is `sliceMs` long.
SoundPack writeSingleFilePack(const std::filesystem::path& directory,
                              const std::vector<std::string>& keys,
                              const std::vector<Signal>& slices, double sliceMs,
                              double recommendedVolume = 1.0);

// A per-file pack: each key names a file; `files` maps file names to their audio.
SoundPack writeMultiFilePack(const std::filesystem::path& directory,
                             const std::map<std::string, std::string>& keyToFile,
                             const std::map<std::string, Signal>& files,
                             FileType type = FileType::wavFloat);

} // namespace tavik::test
