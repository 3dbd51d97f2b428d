// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcRunningApplications.h"

#include "platform/FileDescriptor.h"
#include "platform/KeyFile.h"
#include "platform/LinuxApplicationIdentities.h"
#include "platform/Log.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

// The kernel truncates command names to 15 characters.
constexpr std::size_t kCommandNameLimit = 15;
// PF_KTHREAD in the flags field of the stat line.
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// Reads at most buffer.size() bytes of a file relative to `directoryFd`.
std::string_view readSmallFile(int directoryFd, const char* path, std::span<char> buffer) {
    const FileDescriptor fd(::openat(directoryFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {};
    std::size_t total = 0;
    while (total < buffer.size()) {
        const auto count = ::read(fd.get(), buffer.data() + total, buffer.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    return {buffer.data(), total};
}

struct StatLine {
    std::string_view command;
    char state = '?';
    unsigned long flags = 0;
    std::uint64_t startTime = 0; // clock ticks after boot
};

// "pid (command) state ppid pgrp session tty tpgid flags ...": the command may hold
// spaces and parentheses, so the fields start after the last ')'.
std::optional<StatLine> parseStatLine(std::string_view line) {
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        close + 2 >= line.size())
        return std::nullopt;
    StatLine stat;
    stat.command = line.substr(open + 1, close - open - 1);
    int field = 0; // counted from the state
    for (const std::string_view text : textFields(line.substr(close + 2), ' ')) {
        if (field == 0 && !text.empty())
            stat.state = text.front();
        if (field == 6 &&
            std::from_chars(text.data(), text.data() + text.size(), stat.flags).ec != std::errc())
            return std::nullopt;
        if (field == 19)
            return std::from_chars(text.data(), text.data() + text.size(), stat.startTime).ec ==
                           std::errc()
                       ? std::optional(stat)
                       : std::nullopt;
        ++field;
    }
    return std::nullopt;
}

std::optional<int> processIdFromName(const char* name) {
    int pid = 0;
    const auto end = name + std::strlen(name);
    const auto [rest, error] = std::from_chars(name, end, pid);
    if (error != std::errc() || rest != end || pid <= 0)
        return std::nullopt;
    return pid;
}

// "app-flatpak-com.spotify.Client-12345.scope" gives "com.spotify.Client".
std::string flatpakIdFromUnit(std::string_view unit) {
    constexpr std::string_view prefix = "app-flatpak-";
    constexpr std::string_view suffix = ".scope";
    if (!unit.starts_with(prefix) || !unit.ends_with(suffix))
        return {};
    auto rest = unit.substr(prefix.size(), unit.size() - prefix.size() - suffix.size());
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == rest.size() ||
        !std::ranges::all_of(rest.substr(dash + 1), [](char c) { return std::isdigit(c); }))
        return {};
    return std::string(rest.substr(0, dash));
}

// "snap.spotify.spotify-<uuid>.scope" gives "spotify"; a parallel instance
// "snap.spotify_beta.spotify..." gives "spotify" as well.
std::string snapNameFromUnit(std::string_view unit) {
    constexpr std::string_view prefix = "snap.";
    if (!unit.starts_with(prefix))
        return {};
    auto name = unit.substr(prefix.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    name = name.substr(0, dot);
    return std::string(name.substr(0, name.find('_')));
}

// The basename of `path` when it is what `command` was truncated from, else empty.
std::string untruncated(std::string_view path, std::string_view command) {
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.remove_suffix(deleted.size());
    const auto slash = path.rfind('/');
    const auto base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return base.size() > command.size() && base.starts_with(command) ? std::string(base)
                                                                     : std::string();
}

} // namespace

std::string identityFromControlGroups(std::string_view cgroup) {
    for (const std::string_view text : textFields(cgroup, '\n')) {
        // "hierarchy-id:controllers:path"
        const auto colon = text.find(':', text.find(':') + 1);
        if (colon == std::string_view::npos)
            continue;
        for (const std::string_view unit : textFields(text.substr(colon + 1), '/')) {
            if (auto id = flatpakIdFromUnit(unit); !id.empty())
                return id;
            if (auto name = snapNameFromUnit(unit); !name.empty())
                return name;
        }
    }
    return {};
}

ProcRunningApplications::ProcRunningApplications(fs::path procRoot, DesktopEntryNames names,
                                                 uid_t user)
    : procRoot_(std::move(procRoot)), names_(std::move(names)), user_(user) {}

const std::vector<RunningApplication>& ProcRunningApplications::runningApplications() {
    applications_.clear();
    seenIdentities_.clear();
    ++scan_;

    DIR* directory = ::opendir(procRoot_.c_str());
    if (!directory) {
        if (!reportedListingFailure_)
            logLine("⚠️ Cannot list running applications in " + logText(procRoot_.string()) +
                    ": " + std::generic_category().message(errno));
        reportedListingFailure_ = true;
        processes_.clear();
        return applications_;
    }
    reportedListingFailure_ = false;
    const int directoryFd = ::dirfd(directory);

    std::array<char, 32> path{};
    std::array<char, 2048> statBuffer{};
    while (const dirent* entry = ::readdir(directory)) {
        const auto pid = processIdFromName(entry->d_name);
        if (!pid)
            continue;
        struct stat owner {};
        if (::fstatat(directoryFd, entry->d_name, &owner, 0) != 0 || owner.st_uid != user_)
            continue;
        std::snprintf(path.data(), path.size(), "%d/stat", *pid);
        const auto stat = parseStatLine(readSmallFile(directoryFd, path.data(), statBuffer));
        if (!stat) {
            // It ended since the listing, or cannot be read; a later scan looks again.
            processes_.erase(*pid);
            continue;
        }
        auto& process = processes_[*pid];
        // Another process under a reused id, or this one after an exec: start afresh.
        if (process.startTime != stat->startTime || process.command != stat->command) {
            process = Process{};
            process.startTime = stat->startTime;
            process.command = stat->command;
        }
        process.lastSeenScan = scan_;
        if ((stat->flags & kKernelThreadFlag) || stat->state == 'Z' || stat->state == 'X') {
            // Kernel threads never become applications, and the dead never come back.
            process.identity.clear();
            process.bundleIdentifier.reset();
            process.settlingScans = 0;
            continue;
        }
        if (process.settlingScans > 0) {
            --process.settlingScans;
            process.identity = identityOf(directoryFd, entry->d_name, process.command);
            const auto bundleIdentifier = bundleIdentifierForLinuxIdentity(process.identity);
            process.bundleIdentifier =
                bundleIdentifier ? std::optional<std::string>(*bundleIdentifier) : std::nullopt;
        }
        if (process.identity.empty() || !seenIdentities_.insert(process.identity).second)
            continue;
        applications_.push_back({*pid, process.identity, process.bundleIdentifier});
    }
    ::closedir(directory);

    std::erase_if(processes_,
                  [this](const auto& item) { return item.second.lastSeenScan != scan_; });
    return applications_;
}

std::optional<std::string>
ProcRunningApplications::localizedName(const RunningApplication& application) {
    return names_.nameFor(application.identity);
}

std::string ProcRunningApplications::identityOf(int directoryFd, const std::string& pid,
                                                const std::string& command) const {
    std::array<char, 8192> buffer{};
    if (auto identity = identityFromControlGroups(
            readSmallFile(directoryFd, (pid + "/cgroup").c_str(), buffer));
        !identity.empty())
        return identity;

    // A Flatpak sandbox started without a systemd scope still carries its metadata file.
    const auto info = readKeyFileGroup(procRoot_ / pid / "root/.flatpak-info", "Application");
    if (const auto name = info.find("name"); name != info.end() && !name->second.empty())
        return name->second;

    if (command.size() < kCommandNameLimit)
        return command;
    // The command name may be cut short; the executable's path, or else the first
    // argument, says what it was cut from.
    std::array<char, 4096> target{};
    const auto length =
        ::readlinkat(directoryFd, (pid + "/exe").c_str(), target.data(), target.size());
    if (length > 0) {
        if (auto name = untruncated({target.data(), static_cast<std::size_t>(length)}, command);
            !name.empty())
            return name;
    }
    const auto arguments = readSmallFile(directoryFd, (pid + "/cmdline").c_str(), target);
    if (auto name = untruncated(arguments.substr(0, arguments.find('\0')), command); !name.empty())
        return name;
    return command;
}

} // namespace tavik
