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

QString PermissionOnboarding::text(const char* key) const {
    return c_.language().localizedString(key);
}

DesktopShell::Alert PermissionOnboarding::welcomeAlert() const {
    return {DesktopShell::Alert::Style::informational,
            text("welcome_title"),
            text("keyboard_access_why") + "\n\n" + text("keyboard_access_steps"),
            {text("show_me_how"), text("later")}};
}

DesktopShell::Alert PermissionOnboarding::requestAlert() const {
    return {DesktopShell::Alert::Style::informational,
            text("keyboard_access_title"),
            text("keyboard_access_steps") + "\n\n" + text("keyboard_access_why"),
            {text("show_me_how"), text("ok")}};
}

void PermissionOnboarding::showWelcomeAlert() {
    c_.shell->activateApplication();
    const int choice = runOfferingKeyboardAccess(welcomeAlert());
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
    QString page;
    if (resources) {
        page = QString::fromStdString((*resources / "help" / "input-permission.html").string());
        if (c_.shell->openUrl(QUrl::fromLocalFile(page)))
            return;
    }
    // No browser: the steps themselves, in a dialog, with where the full page is.
    QString message = text("keyboard_access_steps");
    if (!page.isEmpty())
        message += "\n\n" + text("page_unavailable") + '\n' + page;
    c_.shell->runAlert({DesktopShell::Alert::Style::informational,
                        text("keyboard_access_title"),
                        message,
                        {text("ok")}});
}

void PermissionOnboarding::requestFromMenu() {
    logLine("🔓 User requested Input Monitoring permission from menu");
    c_.analytics().trackPermissionRequest("menu");
    const int choice = runOfferingKeyboardAccess(requestAlert());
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
