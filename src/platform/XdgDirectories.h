// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tavik {

// The per-user base directories that freedesktop.org desktops agree on, read from the
// environment on every call so that tests can point them at a temporary directory.
//
// A user with no HOME and no home in the account entry has no per-user directories
// unless the XDG variables name them: the calls then answer none (and log why), so that
// nothing is ever read from or written to a path relative to the working directory.
class XdgDirectories {
public:
    // At most this many different directories of $XDG_DATA_DIRS are used.
    static constexpr std::size_t kMaxDataDirs = 64;

    // $HOME when it names an absolute path, else the home directory of the user's
    // account entry; empty when neither exists.
    static std::filesystem::path home();
    // $XDG_CONFIG_HOME when it names an absolute path, else ~/.config.
    static std::optional<std::filesystem::path> configHome();
    // $XDG_STATE_HOME when it names an absolute path, else ~/.local/state.
    static std::optional<std::filesystem::path> stateHome();
    // $XDG_DATA_HOME when it names an absolute path, else ~/.local/share.
    static std::optional<std::filesystem::path> dataHome();
    // The different absolute entries of $XDG_DATA_DIRS in order, at most kMaxDataDirs
    // (logged when more are named); /usr/local/share and /usr/share when it is unset or
    // holds none.
    static std::vector<std::filesystem::path> dataDirs();

    // Replaces the account entry's home directory, for tests: an empty path stands for
    // an account that names none. clearAccountHomeOverride() restores the lookup.
    static void setAccountHomeOverride(std::filesystem::path home);
    static void clearAccountHomeOverride();
};

} // namespace tavik
