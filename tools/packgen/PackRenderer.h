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

// Silence between two slices of a single-file pack.
inline constexpr int kSliceGapMs = 30;

// A pack in memory: its document and its audio files (stereo, kSampleRate) by file name.
struct RenderedPack {
    SoundPackConfig config;
    std::map<std::string, StereoSound> audioFiles;
};

// Synthesises every key of the recipe and lays the sounds out in the recipe's layout.
// Deterministic: the same recipe always gives the same samples.
RenderedPack renderPack(const PackRecipe& recipe);

// The pack document's own "id": the folder name in lower case, words joined by "-".
std::string packIdFor(std::string_view folder);

} // namespace tavik::packgen
