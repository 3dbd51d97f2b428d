// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// Finds the pack folders under <resources>/SoundPacks and then in the user's pack folders,
// loads and checks each into a SoundPack and keeps them in a catalogue keyed by folder
// name; a name taken by an earlier folder is skipped. The instance is main thread only;
// scanSoundPacks() runs on any thread.
//
// What one pack may cost is bounded: its document by size and depth, its definitions by
// the key codes a keyboard can send (the others are never played, so they are left out
// while the document is read, with one line saying how many), and its warnings about
// missing audio files by a count, past which one line sums up the rest.
class SoundPackLoader {
public:
    using Catalogue = std::map<std::string, SoundPack>;

    // Missing audio files named one by one per pack; the rest are counted in one line.
    static constexpr std::size_t kMaxMissingFileLines = 5;

    static SoundPackLoader& shared();

    // The catalogue; the key is always the pack's filesystemID.
    Catalogue loadedSoundPacks;

    // Loads every pack folder anew, replacing the catalogue. Throws only when the built-in
    // packs folder cannot be listed; a broken pack or an unreadable user folder is logged
    // and left out.
    void loadAllAvailableSoundPacks();

    // Reads every pack folder into a new catalogue, logging as loadAllAvailableSoundPacks
    // does, without touching any loader: safe on any thread. None, logged, when there is
    // no built-in packs folder (the catalogue is then left as it is); throws when it
    // cannot be listed.
    static std::optional<Catalogue> scanSoundPacks();

    // What the files of a pack are on disk now (which files, their sizes and times): two
    // stamps differ when a file of the pack was replaced or changed since.
    static std::string filesStamp(const SoundPack& pack);

    // The user's pack folders after the built-in one, existing or not:
    // $XDG_DATA_HOME/tavik/SoundPacks, then tavik/SoundPacks under each $XDG_DATA_DIRS
    // entry, each once and never the built-in folder again.
    static std::vector<std::filesystem::path> userSoundPackFolders();

    // Loads one pack, answering from the catalogue when it is already there. Throws
    // SoundPackError, DecodingError, or std::runtime_error when the document cannot be read.
    SoundPack loadSoundPack(const std::string& id);

    // The folder of the pack with that identifier, first in the built-in folder, then in
    // the user's, or none. An identifier holding "/" is looked up by its last component;
    // nothing outside the packs folders is ever named.
    std::optional<std::filesystem::path> getSoundPackDirectory(const std::string& id) const;

    // Loads the pack in `directory` itself rather than one under the resource
    // directory, with the same checks; used by the pack author's tool.
    SoundPack loadSoundPackAt(const std::filesystem::path& directory, const std::string& id);

private:
    SoundPack loadFromDirectory(const std::filesystem::path& directory, const std::string& id);
    static SoundPack readPack(const std::filesystem::path& directory, const std::string& id);
};

} // namespace tavik
