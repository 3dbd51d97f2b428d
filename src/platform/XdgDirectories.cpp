// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include "platform/Log.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tavik {

namespace {
namespace fs = std::filesystem;

// XDG asks for relative values to be ignored.
std::optional<fs::path> absoluteVariable(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !fs::path(value).is_absolute())
        return std::nullopt;
    return fs::path(value);
}

fs::path accountHome() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !fs::path(found->pw_dir).is_absolute())
        return {};
    return found->pw_dir;
}

fs::path baseDirectory(const char* variable, const char* fallbackUnderHome) {
    if (auto configured = absoluteVariable(variable))
        return *configured;
    const fs::path home = XdgDirectories::home();
    if (home.empty()) {
        logLine(std::string("❌ Cannot find the home directory: HOME is not set and the user "
                            "account names none; set HOME or ") +
                variable);
        return {};
    }
    return home / fallbackUnderHome;
}
} // namespace

fs::path XdgDirectories::home() {
    if (auto home = absoluteVariable("HOME"))
        return *home;
    return accountHome();
}

fs::path XdgDirectories::configHome() {
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

fs::path XdgDirectories::stateHome() {
    return baseDirectory("XDG_STATE_HOME", ".local/state");
}

fs::path XdgDirectories::dataHome() {
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

std::vector<fs::path> XdgDirectories::dataDirs() {
    std::vector<fs::path> directories;
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path directory(rest.substr(0, colon));
        if (directory.is_absolute())
            directories.push_back(directory);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (directories.empty())
        directories = {"/usr/local/share", "/usr/share"};
    return directories;
}

} // namespace tavik
