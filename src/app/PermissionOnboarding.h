// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppComponents.h"
#include "app/KeyboardAccessSetup.h"
#include "platform/Clock.h"
#include "platform/DesktopShell.h"

#include <functional>
#include <memory>

namespace tavik {

// Leads the user to key-capture access: the welcome alert at launch, the request from
// the menu, and the poll that notices when access arrives. Main thread only.
class PermissionOnboarding {
public:
    explicit PermissionOnboarding(const AppComponents& components);

    // Runs once the poll has seen access granted, after the poll has stopped.
    std::function<void()> onGranted;

    // Registers with the system, starts the poll and shows the welcome alert shortly
    // after, once the launch has returned to the event loop.
    void runAtLaunch();
    // The menu's request: explains the steps, then polls.
    void requestFromMenu();
    bool isPollRunning() const { return poll_ != nullptr; }
    // "Allow keyboard access" and "Remove keyboard access", offered by the dialogs here
    // and by the menu.
    KeyboardAccessSetup& keyboardAccess() { return keyboardAccess_; }
    // Stops the poll and a welcome alert still to come.
    void stop();

    // The two dialogs, in the interface language; the first button shows the steps.
    DesktopShell::Alert welcomeAlert() const;
    DesktopShell::Alert requestAlert() const;

private:
    QString text(const char* key) const;
    void startPolling();
    void pollTick();
    void showWelcomeAlert();
    void openInstructions();
    // Runs `alert` with "Allow keyboard access" added as its first button where that is
    // offered. Returns kAllowKeyboardAccess for that button, else the index of the chosen
    // button among the alert's own (or -1).
    int runOfferingKeyboardAccess(DesktopShell::Alert alert);
    static constexpr int kAllowKeyboardAccess = -2;

    const AppComponents& c_;
    std::unique_ptr<Clock::Timer> poll_;
    std::unique_ptr<Clock::Timer> welcomeAlert_;
    KeyboardAccessSetup keyboardAccess_;
};

} // namespace tavik
