// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImportBounds.h"
#include "models/SoundPackConfig.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

// What a folder of recorded key samples holds, read from its file names alone.
struct ScanCodeSamples {
    struct Key {
        std::string identifier; // the pack key identifier
        std::string press;      // file names inside the folder
        std::optional<std::string> release;

        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;                 // in key-code order
    std::vector<std::string> notSamples;   // names of another form
    std::vector<std::string> unknownCodes; // samples of a code no key of this system sends
    std::vector<std::string> releasesOnly; // a release without its press

    bool operator==(const ScanCodeSamples&) const = default;
};

// Key recordings in bucklespring's sample layout: one mono WAV per key and direction,
// "<hex key code>-0.wav" the press and "<hex key code>-1.wav" the release. The number is
// the Linux key code, which for the keys of a PC keyboard is also its set-1 scan code.
// Turns such a folder into a per-file pack with release sounds, each sound placed in
// stereo by where its key sits on the board.
class ScanCodeSampleFolder {
public:
    // The folder has no "config.json" and holds at least one "<hex>-0.wav".
    static bool isSampleFolder(const std::filesystem::path& folder);

    // Sorts the file names of a folder into keys and what is left out.
    static ScanCodeSamples scan(const std::vector<std::string>& fileNames);

    // The names of the regular files directly inside `folder` (a link counts when it
    // leads to a file beside it), at most `maxEntries`; throws std::runtime_error for more.
    static std::vector<std::string> fileNamesIn(const std::filesystem::path& folder,
                                                std::size_t maxEntries);

    // The gains of the left and right channel of a key: equal in the middle of a
    // full-size board, the nearer side 5 dB louder at its edges.
    static std::pair<float, float> placement(std::string_view identifier);

    // Writes every key's press ("<identifier>.wav") and release ("<identifier>-up.wav")
    // as stereo 16-bit WAV into `staged` and returns the pack's document. Throws
    // std::runtime_error for a file that breaks the bounds or is not mono audio.
    static SoundPackConfig writePack(const ScanCodeSamples& samples,
                                     const std::filesystem::path& folder,
                                     const std::filesystem::path& staged,
                                     const std::string& packName, const ImportBounds& bounds);
};

} // namespace tavik
