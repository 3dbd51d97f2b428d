// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopEntryNames.h"
#include "platform/RunningApplicationsProvider.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavik {

// Running applications of this user from a scan of /proc: other users' processes do not
// count. A process's identity is its Flatpak application id or Snap name when it has
// one, else its executable name; kernel threads and zombies are not applications. Main
// thread only.
//
// A scan lists /proc and reads each of the user's processes' one-line stat file. A
// process is known by its id and start time, so a reused id is a new process. Its other
// files are read on the first few scans that see it, while launchers still exec and move
// into their sandbox's control group; a later exec (its command name changes) starts
// that over.
class ProcRunningApplications final : public RunningApplicationsProvider {
public:
    // `procRoot` is /proc, or a tree of the same shape in tests.
    // `user` is the owner whose processes count, this process's by default.
    explicit ProcRunningApplications(std::filesystem::path procRoot = "/proc",
                                     DesktopEntryNames names = DesktopEntryNames(
                                         DesktopEntryNames::defaultApplicationDirectories()),
                                     uid_t user = ::getuid());

    // How many scans read a process's files before its identity is taken as settled.
    static constexpr int kSettlingScans = 4;

    const std::vector<RunningApplication>& runningApplications() override;
    std::optional<std::string> localizedName(const RunningApplication& application) override;

private:
    struct Process {
        std::string identity; // empty: not an application
        std::optional<std::string> bundleIdentifier;
        int settlingScans = kSettlingScans;
        std::uint64_t lastSeenScan = 0;
        std::uint64_t startTime = 0;
        std::string command;
    };

    std::string identityOf(int directoryFd, const std::string& pid,
                           const std::string& command) const;

    std::filesystem::path procRoot_;
    DesktopEntryNames names_;
    uid_t user_;
    std::unordered_map<int, Process> processes_;
    std::uint64_t scan_ = 0;
    bool reportedListingFailure_ = false;
    std::vector<RunningApplication> applications_;
    std::unordered_set<std::string> seenIdentities_;
};

// The identity a process's control-group membership gives it: the Flatpak application id
// of an "app-flatpak-<id>-<n>.scope" or the Snap name of a "snap.<name>.<app>..." unit,
// or an empty text. `cgroup` is the content of /proc/<pid>/cgroup.
std::string identityFromControlGroups(std::string_view cgroup);

} // namespace tavik
