// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavik {

// Finds the pack folders under <resources>/SoundPacks, loads and checks each into a
// SoundPack and keeps them in a catalogue keyed by folder name. Main thread only.
class SoundPackLoader {
public:
    static SoundPackLoader& shared();

    // The catalogue; the key is always the pack's filesystemID.
    std::map<std::string, SoundPack> loadedSoundPacks;

    // Loads every pack folder. Throws only when the packs folder cannot be listed; a
    // broken pack is logged and left out.
    void loadAllAvailableSoundPacks();

    // Loads one pack, answering from the catalogue when it is already there. Throws
    // SoundPackError, DecodingError, or std::runtime_error when the document cannot be read.
    SoundPack loadSoundPack(const std::string& id);

    // The folder of the pack with that identifier, or none. An identifier holding "/"
    // is looked up by its last component; nothing outside the packs folder is ever named.
    std::optional<std::filesystem::path> getSoundPackDirectory(const std::string& id) const;

    // Loads the pack in `directory` itself rather than one under the resource
    // directory, with the same checks; used by the pack author's tool.
    SoundPack loadSoundPackAt(const std::filesystem::path& directory, const std::string& id);

private:
    SoundPack loadFromDirectory(const std::filesystem::path& directory, const std::string& id);
};

} // namespace tavik
