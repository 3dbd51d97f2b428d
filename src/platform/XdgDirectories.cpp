// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgDirectories.h"

#include "platform/Log.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace tavik {

namespace {
namespace fs = std::filesystem;

std::mutex overrideMutex;
std::optional<fs::path> accountHomeOverride; // under overrideMutex

std::mutex cutMutex;
std::string lastCutDataDirs; // under cutMutex: the value whose cut was logged last

// XDG asks for relative values to be ignored.
std::optional<fs::path> absoluteVariable(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !fs::path(value).is_absolute())
        return std::nullopt;
    return fs::path(value);
}

fs::path accountHome() {
    {
        std::lock_guard lock(overrideMutex);
        if (accountHomeOverride)
            return *accountHomeOverride;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !fs::path(found->pw_dir).is_absolute())
        return {};
    return found->pw_dir;
}

std::optional<fs::path> baseDirectory(const char* variable, const char* fallbackUnderHome) {
    if (auto configured = absoluteVariable(variable))
        return configured;
    const fs::path home = XdgDirectories::home();
    if (home.empty()) {
        logLine(std::string("❌ Cannot find the home directory: HOME is not set and the user "
                            "account names none; set HOME or ") +
                variable);
        return std::nullopt;
    }
    return home / fallbackUnderHome;
}

// "/usr/share/" and "/usr/./share" are "/usr/share".
fs::path normalDirectory(const fs::path& directory) {
    fs::path normal = directory.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// Once per value, not at every call.
void logCut(std::string_view value) {
    std::lock_guard lock(cutMutex);
    if (value == lastCutDataDirs)
        return;
    lastCutDataDirs = value;
    logLine("⚠️ XDG_DATA_DIRS names more than " + std::to_string(XdgDirectories::kMaxDataDirs) +
            " different directories; using the first " +
            std::to_string(XdgDirectories::kMaxDataDirs));
}
} // namespace

fs::path XdgDirectories::home() {
    if (auto home = absoluteVariable("HOME"))
        return *home;
    return accountHome();
}

std::optional<fs::path> XdgDirectories::configHome() {
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> XdgDirectories::stateHome() {
    return baseDirectory("XDG_STATE_HOME", ".local/state");
}

std::optional<fs::path> XdgDirectories::dataHome() {
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

std::vector<fs::path> XdgDirectories::dataDirs() {
    std::vector<fs::path> directories;
    std::unordered_set<std::string> seen;
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path directory(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!directory.is_absolute())
            continue;
        fs::path normal = normalDirectory(directory);
        if (seen.contains(normal.string()))
            continue;
        if (directories.size() == kMaxDataDirs) {
            logCut(value);
            break;
        }
        seen.insert(normal.string());
        directories.push_back(std::move(normal));
    }
    if (directories.empty())
        directories = {"/usr/local/share", "/usr/share"};
    return directories;
}

void XdgDirectories::setAccountHomeOverride(fs::path home) {
    std::lock_guard lock(overrideMutex);
    accountHomeOverride = std::move(home);
}

void XdgDirectories::clearAccountHomeOverride() {
    std::lock_guard lock(overrideMutex);
    accountHomeOverride.reset();
}

} // namespace tavik
