// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KeyboardAccessSetup.h"

#include "platform/DesktopShell.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"
#include "services/LanguageManager.h"

#include <algorithm>

namespace tavik {
namespace {

using Change = KeyboardAccessHelper::Change;
using Outcome = KeyboardAccessHelper::Outcome;

constexpr const char* kInstalledRule = "/etc/udev/rules.d/70-tavik-input.rules";
constexpr const char* kApplyRules = "sudo udevadm control --reload\n"
                                    "sudo udevadm trigger --subsystem-match=input --action=change";

const char* outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::done:
        return "done";
    case Outcome::refused:
        return "authorization refused";
    case Outcome::unavailable:
        return "pkexec or the helper is missing";
    case Outcome::failed:
        return "the helper failed";
    }
    return "unknown";
}

// The path as a shell command takes it: as it is when it holds only safe characters, else
// in single quotes.
QString shellWord(const QString& path) {
    static const QString safe = "/._-+:,@%";
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || safe.contains(c);
    });
    if (plain && !path.isEmpty())
        return path;
    QString quoted = path;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

} // namespace

KeyboardAccessSetup::KeyboardAccessSetup(const AppComponents& components) : c_(components) {}

bool KeyboardAccessSetup::canRemove() const {
    return isOffered() && c_.keyboardAccess->isRuleInstalled();
}

void KeyboardAccessSetup::allow() {
    logLine("🔓 User chose 'Allow keyboard access'");
    const DesktopShell::Alert explanation{DesktopShell::Alert::Style::informational,
                                          text("allow_keyboard_access"),
                                          text("keyboard_access_allow_message"),
                                          {text("allow_keyboard_access"), text("cancel")}};
    if (c_.shell->runAlert(explanation) != 0) {
        logLine("   Keyboard access: cancelled before asking for a password");
        return;
    }
    run(Change::allow);
}

void KeyboardAccessSetup::remove() {
    logLine("🔓 User chose 'Remove keyboard access'");
    const DesktopShell::Alert explanation{DesktopShell::Alert::Style::informational,
                                          text("remove_keyboard_access"),
                                          text("keyboard_access_remove_message"),
                                          {text("remove_keyboard_access"), text("cancel")}};
    if (c_.shell->runAlert(explanation) != 0) {
        logLine("   Keyboard access: cancelled before asking for a password");
        return;
    }
    run(Change::remove);
}

void KeyboardAccessSetup::run(Change change) {
    const auto report = [this, change, alive = std::weak_ptr(alive_)](Outcome outcome) {
        if (!alive.expired())
            this->report(change, outcome);
    };
    if (!isOffered()) {
        report(Outcome::unavailable);
        return;
    }
    if (!c_.keyboardAccess->run(change, report))
        logLine("⚠️ Keyboard access is already being changed; waiting for that to finish");
}

void KeyboardAccessSetup::report(Change change, Outcome outcome) {
    const bool allowing = change == Change::allow;
    if (outcome == Outcome::done) {
        logLine(allowing ? "✅ Keyboard access allowed: Tavik moves to the keyboard devices"
                         : "✅ Keyboard access removed");
        if (onChanged)
            onChanged();
        return;
    }
    logLine(std::string("⚠️ Keyboard access not changed: ") + outcomeText(outcome));
    const char* reason = outcome == Outcome::refused       ? "keyboard_access_refused"
                         : outcome == Outcome::unavailable ? "keyboard_access_unavailable"
                                                           : "keyboard_access_failed";
    const DesktopShell::Alert steps{
        DesktopShell::Alert::Style::informational,
        text("keyboard_access_not_changed"),
        text(reason) + "\n\n" +
            text(allowing ? "keyboard_access_allow_steps" : "keyboard_access_remove_steps") +
            "\n\n" + manualSteps(change),
        {text("ok")}};
    c_.shell->runAlert(steps);
}

QString KeyboardAccessSetup::manualSteps(Change change) const {
    if (change == Change::remove)
        return QStringLiteral("sudo rm %1\n%2").arg(kInstalledRule, kApplyRules);
    const auto resources = ResourceLocator::directory();
    const std::string shipped = resources
                                    ? (*resources / "udev" / "70-tavik-input.rules").string()
                                    : std::string("/usr/share/tavik/udev/70-tavik-input.rules");
    return QStringLiteral("sudo cp %1 /etc/udev/rules.d/\n%2")
        .arg(shellWord(QString::fromStdString(shipped)), kApplyRules);
}

QString KeyboardAccessSetup::text(const char* key) const {
    return c_.language().localizedString(key);
}

} // namespace tavik
