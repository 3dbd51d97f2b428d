// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the application delegate for screenshots. Without arguments, input access is
// denied so that the tray item, its menu with the permission item, and both permission
// dialogs appear. With "--settings TAB" (general, audio or about) the settings window
// opens on that tab instead, optionally in "--appearance light|dark" and "--language
// CODE", with "--hotkey TEXT" stored as the hotkey. Everything else is the real program: packs,
// settings, audio, tray and dialogs.
#include "app/AppDelegate.h"
#include "app/QtDesktopShell.h"
#include "platform/NotificationCenter.h"
#include "platform/ResourceLocator.h"
#include "platform/SingleInstance.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "services/AppSettings.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

namespace {

using tavik::SettingsView;

std::optional<SettingsView::SettingsTab> tabNamed(const QString& name) {
    if (name == "general")
        return SettingsView::SettingsTab::general;
    if (name == "audio")
        return SettingsView::SettingsTab::audio;
    if (name == "about")
        return SettingsView::SettingsTab::about;
    return std::nullopt;
}

// Applies the look the screenshot asks for before the window opens.
void applyChoices(const QCommandLineParser& options) {
    tavik::AppSettings& settings = tavik::AppSettings::shared();
    if (const auto appearance =
            tavik::appAppearanceFromRawValue(options.value("appearance").toStdString()))
        settings.setAppAppearance(*appearance);
    for (const auto language : tavik::allAppLanguages)
        if (tavik::code(language) == options.value("language").toStdString())
            settings.setAppLanguage(language);
    if (options.isSet("hotkey"))
        settings.setGlobalHotkey(options.value("hotkey").toStdString());
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({{"settings", "Open the settings window on TAB.", "TAB"},
                        {"appearance", "System, Light or Dark.", "APPEARANCE"},
                        {"language", "Interface language code.", "CODE"},
                        {"hotkey", "The stored hotkey, as in the preferences.", "TEXT"}});
    options.process(app);
    const auto settingsTab = tabNamed(options.value("settings"));

    // This program lives outside bin/, so it names the build's resources itself.
    tavik::ResourceLocator::setOverride(TAVIK_BUILD_SHARE_DIR);

    tavik::FakeKeyEventSource keys;
    tavik::FakeInputAccess access;
    if (!settingsTab)
        access.deny();
    // The stand-ins hear the application's notifications, as the real ones do.
    tavik::NotificationCenter& notifications = tavik::NotificationCenter::shared();
    tavik::KeyboardMonitor keyboard(keys, access, notifications);
    tavik::HotkeyManager hotkeys(keys, access, notifications,
                                 [] { return std::optional<std::string>(); });

    tavik::QtDesktopShell shell;
    tavik::SingleInstance instance(QDir::tempPath(), "tavik-screenshot-stage");
    tavik::AppComponents components = tavik::AppComponents::shared(shell, instance);
    components.keyboard = [&keyboard]() -> tavik::KeyboardMonitor& { return keyboard; };
    components.hotkeys = [&hotkeys]() -> tavik::HotkeyManager& { return hotkeys; };
    components.configureAnalytics = [] { return false; };
    tavik::AppDelegate delegate(components);
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (settingsTab) {
            applyChoices(options);
            // The appearance is applied from the event loop; the window opens after it.
            QTimer::singleShot(0, &delegate, [&] { delegate.showSettingsWindow(*settingsTab); });
        }
    });
    return QApplication::exec();
}
