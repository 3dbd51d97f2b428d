// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavik {

// One running application. Several processes of the same application (helpers,
// renderers) appear once, under the first process found.
struct RunningApplication {
    int processIdentifier = 0;
    // The platform's own name for the application: a Flatpak application id, a Snap
    // name, or the executable name.
    std::string identity;
    // The bundle identifier the application is known by on the watchlist, when its
    // identity has one.
    std::optional<std::string> bundleIdentifier;
};

// The list of running applications. Main thread only.
class RunningApplicationsProvider {
public:
    virtual ~RunningApplicationsProvider() = default;

    // The applications running now, in a stable order. The reference stays valid until
    // the next call.
    virtual const std::vector<RunningApplication>& runningApplications() = 0;

    // The name the user knows the application by, or none when it has no known name.
    // Only asked for the few applications that matter, so it may read files.
    virtual std::optional<std::string> localizedName(const RunningApplication& application) = 0;
};

} // namespace tavik
