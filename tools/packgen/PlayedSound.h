// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Key sounds as the application plays them: through key-sound preparation's filter,
// trim and per-key gain, so that loudness is measured where a listener hears it.

#include "SwitchModel.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavik {
class AudioBuffer;
}

namespace tavik::packgen {

// The sound converted to kSampleRate stereo (a mono sound heard on both sides).
StereoSound toStereo(const AudioBuffer& buffer);

// The sound after preparation's filter and trim, scaled by the gain preparation gives it
// with the pack's recommended volume; none when preparation drops it.
std::optional<StereoSound> asPlayed(const StereoSound& sound, double recommendedVolume);

// Every sound played once, one every `strideMs`, as one stereo signal.
StereoSound typedOneByOne(const std::vector<StereoSound>& sounds, double strideMs = 200);

// The integrated loudness of the sounds typed one by one as the application plays them.
double loudnessAsPlayed(const std::vector<StereoSound>& sounds, double recommendedVolume);

// A recorded board in a folder of "<hex scan code>-0.wav" presses and "-1.wav" releases.
struct RecordedBoard {
    std::vector<StereoSound> presses;
    std::vector<StereoSound> releases;
};

// One recorded sound at kSampleRate stereo, or none when it cannot be read.
std::optional<StereoSound> readRecordedSound(const std::filesystem::path& path);

// The board in `folder` at kSampleRate, or none when the folder holds no presses.
std::optional<RecordedBoard> readRecordedBoard(const std::filesystem::path& folder);

} // namespace tavik::packgen
