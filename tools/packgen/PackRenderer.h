// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BuiltInPacks.h"
#include "models/SoundPackConfig.h"

#include <map>
#include <string>
#include <vector>

namespace tavik::packgen {

// Every pack is scaled so that its loudest sample sits at -1 dBFS.
inline constexpr double kPackPeak = 0.8912509381337456;

// A key's release sound is defined under its identifier followed by this.
inline constexpr const char* kReleaseSuffix = "-up";

// The integrated loudness, in LUFS, at which the application plays every pack's presses
// typed one by one (through key-sound preparation, with the pack's recommended volume).
inline constexpr double kPackLoudnessAsPlayed = -26.5;

// Silence between two slices of a single-file pack.
inline constexpr int kSliceGapMs = 30;

// A pack in memory: its document and its audio files (stereo, kSampleRate) by file name.
struct RenderedPack {
    SoundPackConfig config;
    std::map<std::string, StereoSound> audioFiles;
};

// Synthesises the press and the release of every key of the recipe, lays the sounds out in
// the recipe's layout and sets the recommended volume that brings the pack to
// kPackLoudnessAsPlayed. Deterministic: the same recipe always gives the same samples.
RenderedPack renderPack(const PackRecipe& recipe);

// The pack document's own "id": the folder name in lower case, words joined by "-".
std::string packIdFor(std::string_view folder);

} // namespace tavik::packgen
