// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackRenderer.h"

#include <filesystem>

namespace tavik::packgen {

// Writes a stereo sound at kSampleRate as 16-bit FLAC. The file holds no dates or other
// metadata, so the same samples always give the same bytes. Throws std::runtime_error.
void writeFlac(const std::filesystem::path& path, const StereoSound& sound);

// Replaces `folder` with the pack: its "config.json" and its audio files.
void writePack(const RenderedPack& pack, const std::filesystem::path& folder);

// Renders and writes every built-in pack into its own folder under `packsFolder`.
void writeBuiltInPacks(const std::filesystem::path& packsFolder);

} // namespace tavik::packgen
