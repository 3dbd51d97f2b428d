// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavik {

// Finds an application's name (the Name= of its desktop entry) from its identity: a
// Flatpak id or desktop-file id, a Snap name, or the program its entry runs. The
// directories are read once, on the first lookup; earlier directories win, as in the
// XDG search order. Main thread only.
class DesktopEntryNames {
public:
    explicit DesktopEntryNames(std::vector<std::filesystem::path> applicationDirectories);

    // $XDG_DATA_HOME and $XDG_DATA_DIRS (with their defaults), each with "applications",
    // followed by the Flatpak and Snap export directories that a session may not list.
    static std::vector<std::filesystem::path> defaultApplicationDirectories();

    std::optional<std::string> nameFor(const std::string& identity);

private:
    void buildIndex();

    std::vector<std::filesystem::path> directories_;
    std::optional<std::unordered_map<std::string, std::string>> namesByKey_;
};

} // namespace tavik
