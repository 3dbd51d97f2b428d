// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace tavik {

// The per-user base directories that freedesktop.org desktops agree on, read from the
// environment on every call so that tests can point them at a temporary directory.
class XdgDirectories {
public:
    // $HOME when it names an absolute path, else the home directory of the user's
    // account entry; empty when neither exists.
    static std::filesystem::path home();
    // $XDG_CONFIG_HOME when it names an absolute path, else ~/.config.
    static std::filesystem::path configHome();
    // $XDG_STATE_HOME when it names an absolute path, else ~/.local/state.
    static std::filesystem::path stateHome();
    // $XDG_DATA_HOME when it names an absolute path, else ~/.local/share.
    static std::filesystem::path dataHome();
    // The absolute entries of $XDG_DATA_DIRS in order; /usr/local/share and /usr/share
    // when it is unset or holds none.
    static std::vector<std::filesystem::path> dataDirs();
};

} // namespace tavik
