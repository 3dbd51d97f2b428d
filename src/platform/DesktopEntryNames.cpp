// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopEntryNames.h"

#include "platform/KeyFile.h"
#include "platform/XdgDirectories.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace tavik {
namespace {

namespace fs = std::filesystem;

// The program an Exec= line runs, without its directory: "env A=1 /opt/x/app %U" gives "app".
std::string programOf(const std::string& exec) {
    std::istringstream words(exec);
    std::string word;
    while (words >> word) {
        std::erase(word, '"');
        if (word == "env" || word.find('=') != std::string::npos)
            continue;
        return fs::path(word).filename().string();
    }
    return {};
}

} // namespace

DesktopEntryNames::DesktopEntryNames(std::vector<fs::path> applicationDirectories)
    : directories_(std::move(applicationDirectories)) {}

std::vector<fs::path> DesktopEntryNames::defaultApplicationDirectories() {
    const auto dataHome = XdgDirectories::dataHome();
    std::vector<fs::path> directories;
    if (dataHome)
        directories.push_back(*dataHome / "applications");
    for (const fs::path& directory : XdgDirectories::dataDirs())
        directories.push_back(directory / "applications");
    if (dataHome)
        directories.push_back(*dataHome / "flatpak/exports/share/applications");
    directories.push_back("/var/lib/flatpak/exports/share/applications");
    directories.push_back("/var/lib/snapd/desktop/applications");

    std::vector<fs::path> unique;
    for (auto& directory : directories) {
        if (std::ranges::find(unique, directory) == unique.end())
            unique.push_back(std::move(directory));
    }
    return unique;
}

std::optional<std::string> DesktopEntryNames::nameFor(const std::string& identity) {
    if (!namesByKey_)
        buildIndex();
    const auto found = namesByKey_->find(identity);
    if (found == namesByKey_->end())
        return std::nullopt;
    return found->second;
}

void DesktopEntryNames::buildIndex() {
    namesByKey_.emplace();
    // Desktop-file ids and Snap names are looked up before program names, so that an
    // entry named after the application is preferred over another entry that merely
    // runs a program of the same name.
    std::vector<std::pair<std::string, std::string>> programNames;
    for (const auto& directory : directories_) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(directory, error)) {
            const auto& path = entry.path();
            if (path.extension() != ".desktop")
                continue;
            const auto values = readKeyFileGroup(path, "Desktop Entry");
            const auto name = values.find("Name");
            const auto hidden = values.find("Hidden");
            if (name == values.end() || name->second.empty() ||
                (hidden != values.end() && hidden->second == "true"))
                continue;
            const auto desktopId = path.stem().string();
            namesByKey_->try_emplace(desktopId, name->second);
            // Snap entries are named "<snap>_<app>.desktop"; Snap names hold no dots.
            if (const auto underscore = desktopId.find('_');
                underscore != std::string::npos && desktopId.find('.') == std::string::npos)
                namesByKey_->try_emplace(desktopId.substr(0, underscore), name->second);
            if (const auto exec = values.find("Exec"); exec != values.end())
                programNames.emplace_back(programOf(exec->second), name->second);
        }
    }
    for (auto& [program, name] : programNames) {
        if (!program.empty())
            namesByKey_->try_emplace(std::move(program), std::move(name));
    }
}

} // namespace tavik
