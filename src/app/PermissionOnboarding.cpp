// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PermissionOnboarding.h"

#include "analytics/AnalyticsService.h"
#include "platform/DesktopShell.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"
#include "services/KeyboardMonitor.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"

#include <QUrl>

namespace tavik {
namespace {

constexpr auto kPollInterval = std::chrono::seconds(1);
constexpr auto kWelcomeAlertDelay = std::chrono::milliseconds(500);

} // namespace

PermissionOnboarding::PermissionOnboarding(const AppComponents& components)
    : c_(components), keyboardAccess_(components) {}

void PermissionOnboarding::runAtLaunch() {
    logLine("⚠️ Input Monitoring permission not granted");
    logLine("📝 Triggering system registration (will show system dialog once)...");
    c_.analytics().trackPermissionRequest("launch");
    c_.keyboard().requestKeyboardMonitoringPermission();
    startPolling();
    welcomeAlert_ = c_.clock->once(kWelcomeAlertDelay, [this] { showWelcomeAlert(); });
}

void PermissionOnboarding::stop() {
    poll_.reset();
    welcomeAlert_.reset();
}

void PermissionOnboarding::startPolling() {
    poll_.reset();
    logLine("🔍 Starting Input Monitoring permission monitoring (checking every 1s, runs "
            "continuously)...");
    poll_ = c_.clock->repeating(kPollInterval, [this] { pollTick(); });
}

void PermissionOnboarding::pollTick() {
    if (!c_.keyboard().isKeyboardMonitoringPermissionGranted(false))
        return;
    logLine("✅ Permission granted! Refreshing menu and starting monitoring...");
    c_.analytics().trackPermissionGranted("polling");
    poll_.reset();
    if (onGranted)
        onGranted();
}

void PermissionOnboarding::showWelcomeAlert() {
    const DesktopShell::Alert welcome{
        DesktopShell::Alert::Style::informational,
        "Welcome to Tavik! 🎹",
        "Tavik uses Input Monitoring to provide optional local audio feedback while you type. "
        "Tavik does not read, store, or transmit typed content.\n\n"
        "Click below to open the steps that let Tavik hear the keyboard: join the \"input\" "
        "group, or install the udev rule that ships with Tavik, then log out and in again.",
        {"Open Settings", "Later"}};
    c_.shell->activateApplication();
    const int choice = runOfferingKeyboardAccess(welcome);
    if (choice == kAllowKeyboardAccess) {
        c_.analytics().trackPermissionRequest("welcome_dialog");
        keyboardAccess_.allow();
        return;
    }
    const std::string launchesAtLogin =
        c_.launchAtLogin().directStatus() == LaunchAtLoginManager::DirectStatus::enabled ? "true"
                                                                                         : "false";
    if (choice == 0) {
        logLine("🔓 User clicked 'Open Settings' from welcome dialog");
        logLine("   Launch at login: " + launchesAtLogin);
        c_.analytics().trackPermissionRequest("welcome_dialog");
        c_.keyboard().requestKeyboardMonitoringPermission();
        openInstructions();
    } else {
        logLine("⚠️ User chose 'Later', monitoring permission changes in background...");
        logLine("   Launch at login: " + launchesAtLogin);
        c_.analytics().trackPermissionDenied("welcome_dialog");
    }
}

void PermissionOnboarding::openInstructions() {
    const auto resources = ResourceLocator::directory();
    if (!resources)
        return;
    const auto page = *resources / "help" / "input-permission.html";
    c_.shell->openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

void PermissionOnboarding::requestFromMenu() {
    logLine("🔓 User requested Input Monitoring permission from menu");
    c_.analytics().trackPermissionRequest("menu");
    const DesktopShell::Alert request{
        DesktopShell::Alert::Style::informational,
        "Grant Input Monitoring Permission",
        "Enable Tavik in:\nthe \"input\" group (sudo usermod -aG input $USER), or with the udev "
        "rule that ships with Tavik, then log out and in again\n\n"
        "This permission lets Tavik provide local typing sound feedback while you type. Tavik "
        "does not read, store, or transmit typed content.",
        {"Open Settings", "OK"}};
    const int choice = runOfferingKeyboardAccess(request);
    if (choice == kAllowKeyboardAccess)
        keyboardAccess_.allow();
    else if (choice == 0)
        openInstructions();
    else
        c_.analytics().trackPermissionDenied("permission_menu");
    startPolling();
}

int PermissionOnboarding::runOfferingKeyboardAccess(DesktopShell::Alert alert) {
    if (!keyboardAccess_.isOffered())
        return c_.shell->runAlert(alert);
    alert.buttons.prepend(c_.language().localizedString("allow_keyboard_access"));
    const int choice = c_.shell->runAlert(alert);
    return choice == 0 ? kAllowKeyboardAccess : choice < 0 ? choice : choice - 1;
}

} // namespace tavik
